#include "lumora/modalita.hpp"

namespace lumora {

std::string_view nome_modalita(Modalita m) {
    return m == Modalita::installer ? "installer" : "primo-avvio";
}

std::optional<Modalita> modalita_da_nome(std::string_view nome) {
    if (nome == "installer") return Modalita::installer;
    if (nome == "primo-avvio") return Modalita::primo_avvio;
    return std::nullopt;
}

}  // namespace lumora
