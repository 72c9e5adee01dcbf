#include "lumora/modalita.hpp"

namespace lumora {

namespace {
struct VoceMetodo {
    std::string_view nome;
    bool installer;
    bool primo_avvio;
};

constexpr std::array<VoceMetodo, 13> tabella{{
    {"versione", true, true},
    {"info_sistema", true, true},
    {"valida", true, true},
    {"valuta_password", true, true},
    {"riavvia", true, true},
    {"reti", true, false},
    {"stato_rete", true, false},
    {"connetti", true, false},
    {"installa", true, false},
    {"salva_log", true, false},
    {"crea_account", false, true},
    {"applica_preferenze", false, true},
    {"concludi", false, true},
}};
}  // namespace

const std::array<std::string_view, 13> nomi_metodi = [] {
    std::array<std::string_view, 13> nomi{};
    for (std::size_t i = 0; i < tabella.size(); ++i) nomi[i] = tabella[i].nome;
    return nomi;
}();

std::string_view nome_modalita(Modalita m) {
    return m == Modalita::installer ? "installer" : "primo-avvio";
}

std::optional<Modalita> modalita_da_nome(std::string_view nome) {
    if (nome == "installer") return Modalita::installer;
    if (nome == "primo-avvio") return Modalita::primo_avvio;
    return std::nullopt;
}

bool permesso(Modalita m, std::string_view metodo) {
    for (const auto& voce : tabella)
        if (voce.nome == metodo) return m == Modalita::installer ? voce.installer : voce.primo_avvio;
    return false;
}

}  // namespace lumora
