#include "metodi.hpp"

namespace lumora::metodi {
Risultato<Json> reti(Stato&) { return std::unexpected(ErroreMetodo::interno()); }
Risultato<Json> stato_rete(Stato&) { return std::unexpected(ErroreMetodo::interno()); }
Risultato<Json> connetti(Stato&, const Json&) { return std::unexpected(ErroreMetodo::interno()); }
}  // namespace lumora::metodi
