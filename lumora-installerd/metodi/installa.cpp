#include "metodi.hpp"

namespace lumora::metodi {
Risultato<Json> installa(const std::shared_ptr<Stato>&, const Json&) { return std::unexpected(ErroreMetodo::interno()); }
}  // namespace lumora::metodi
