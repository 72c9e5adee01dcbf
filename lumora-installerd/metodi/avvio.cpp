#include "metodi.hpp"

namespace lumora::metodi {
Risultato<Json> crea_account(Stato&, const Json&) { return std::unexpected(ErroreMetodo::interno()); }
Risultato<Json> applica_preferenze(Stato&, const Json&) { return std::unexpected(ErroreMetodo::interno()); }
Risultato<Json> concludi(Stato&) { return std::unexpected(ErroreMetodo::interno()); }
Risultato<Json> riavvia(Stato&) { return std::unexpected(ErroreMetodo::interno()); }
}  // namespace lumora::metodi
