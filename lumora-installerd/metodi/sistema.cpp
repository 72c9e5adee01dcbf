#include "metodi.hpp"

namespace lumora::metodi {
Risultato<Json> info_sistema(Stato&) { return std::unexpected(ErroreMetodo::interno()); }
}  // namespace lumora::metodi
