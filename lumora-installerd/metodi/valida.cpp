#include "metodi.hpp"

namespace lumora::metodi {
Risultato<Json> valida(Stato&, const Json&) { return std::unexpected(ErroreMetodo::interno()); }
Risultato<Json> valuta_password(const Json&) { return std::unexpected(ErroreMetodo::interno()); }
}  // namespace lumora::metodi
