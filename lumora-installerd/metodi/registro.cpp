#include "metodi.hpp"

namespace lumora::metodi {
Risultato<Json> salva_log(Stato&) { return std::unexpected(ErroreMetodo::interno()); }
}  // namespace lumora::metodi
