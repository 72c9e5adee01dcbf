#include "metodi/metodi.hpp"

namespace lumora::metodi {

namespace {
using S = const std::shared_ptr<Stato>&;
using P = const Json&;
}  // namespace

const std::array<Metodo, 13> tabella_metodi{{
    {"versione", Modi::entrambi, [](S s, P) { return versione(*s); }},
    {"info_sistema", Modi::entrambi, [](S s, P) { return info_sistema(*s); }},
    {"valida", Modi::entrambi, [](S s, P p) { return valida(*s, p); }},
    {"valuta_password", Modi::entrambi, [](S, P p) { return valuta_password(p); }},
    {"riavvia", Modi::entrambi, [](S s, P) { return riavvia(*s); }},
    {"reti", Modi::installer, [](S s, P) { return reti(*s); }},
    {"stato_rete", Modi::installer, [](S s, P) { return stato_rete(*s); }},
    {"connetti", Modi::installer, [](S s, P p) { return connetti(*s, p); }},
    {"installa", Modi::installer, [](S s, P p) { return installa(s, p); }},
    {"salva_log", Modi::installer, [](S s, P) { return salva_log(*s); }},
    {"crea_account", Modi::primo_avvio, [](S s, P p) { return crea_account(*s, p); }},
    {"applica_preferenze", Modi::primo_avvio, [](S s, P p) { return applica_preferenze(*s, p); }},
    {"concludi", Modi::primo_avvio, [](S s, P) { return concludi(*s); }},
}};

const Metodo* trova_metodo(std::string_view nome) {
    for (const auto& metodo : tabella_metodi)
        if (metodo.nome == nome) return &metodo;
    return nullptr;
}

}  // namespace lumora::metodi
