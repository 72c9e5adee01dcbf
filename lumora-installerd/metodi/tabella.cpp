#include "metodi/metodi.hpp"

#include <cstddef>

namespace lumora::metodi {

namespace {
using S = const std::shared_ptr<Stato>&;
using P = const Json&;

struct Gestito {
    std::string_view nome;
    Gestore gestore;
};

// The handler of each method that lumora-core describes, by name; names, modes and time-outs
// live in the description alone.
constexpr Gestito gestori[] = {
    {"versione", [](S s, P) { return versione(*s); }},
    {"info_sistema", [](S s, P) { return info_sistema(*s); }},
    {"valida", [](S s, P p) { return valida(*s, p); }},
    {"valuta_password", [](S, P p) { return valuta_password(p); }},
    {"riavvia", [](S s, P) { return riavvia(*s); }},
    {"reti", [](S s, P) { return reti(*s); }},
    {"stato_rete", [](S s, P) { return stato_rete(*s); }},
    {"connetti", [](S s, P p) { return connetti(*s, p); }},
    {"installa", [](S s, P p) { return installa(s, p); }},
    {"salva_log", [](S s, P) { return salva_log(*s); }},
    {"crea_account", [](S s, P p) { return crea_account(*s, p); }},
    {"applica_preferenze", [](S s, P p) { return applica_preferenze(*s, p); }},
    {"concludi", [](S s, P) { return concludi(*s); }},
};

constexpr bool descritto(std::string_view nome) {
    for (const auto& descrizione : metodi_servizio)
        if (descrizione.nome == nome) return true;
    return false;
}

constexpr Gestore gestore_di(std::string_view nome) {
    for (const auto& gestito : gestori)
        if (gestito.nome == nome) return gestito.gestore;
    return nullptr;
}

// Every described method has a handler, and every handler a description, once.
static_assert([] {
    for (const auto& descrizione : metodi_servizio)
        if (gestore_di(descrizione.nome) == nullptr) return false;
    for (const auto& gestito : gestori)
        if (!descritto(gestito.nome)) return false;
    return std::size(gestori) == metodi_servizio.size();
}());

constexpr std::array<Metodo, metodi_servizio.size()> costruisci_tabella() {
    std::array<Metodo, metodi_servizio.size()> tabella{};
    for (std::size_t i = 0; i < metodi_servizio.size(); ++i)
        tabella[i] = Metodo{metodi_servizio[i], gestore_di(metodi_servizio[i].nome)};
    return tabella;
}
}  // namespace

constinit const std::array<Metodo, metodi_servizio.size()> tabella_metodi = costruisci_tabella();

const Metodo* trova_metodo(std::string_view nome) {
    for (const auto& metodo : tabella_metodi)
        if (metodo.nome() == nome) return &metodo;
    return nullptr;
}

}  // namespace lumora::metodi
