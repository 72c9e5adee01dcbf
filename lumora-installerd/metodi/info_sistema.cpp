#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "lumora/piano_json.hpp"
#include "metodi.hpp"

namespace lumora::metodi {

namespace {

struct Lingua {
    std::string_view codice;
    std::string_view nome;
};

// The languages the installed system can be set up in, in the order the page shows them.
constexpr std::array<Lingua, 5> lingue_installazione{{
    {"it_IT", "Italiano"},
    {"en_US", "English"},
    {"de_DE", "Deutsch"},
    {"fr_FR", "Français"},
    {"es_ES", "Español"},
}};

}  // namespace

Risultato<InfoSistema> leggi_info_sistema(Stato& stato) {
    InfoSistema info;
    info.macchina = TRY(ispeziona_macchina(stato));
    info.tastiere = TRY(righe_comando(stato, {"localectl", "list-x11-keymap-layouts"}));
    info.fusi = TRY(righe_comando(stato, {"timedatectl", "list-timezones"}));
    return info;
}

bool lingua_offerta(std::string_view codice) {
    return std::any_of(lingue_installazione.begin(), lingue_installazione.end(),
                       [&](const Lingua& l) { return l.codice == codice; });
}

Risultato<Json> info_sistema(Stato& stato) {
    const auto letta = TRY(leggi_info_sistema(stato));
    const auto& macchina = letta.macchina;
    const auto& hw = macchina.hardware;

    Json info = Json::object();
    info["dischi"] = dischi_in_valore(macchina.dischi);
    info["portatile"] = hw.portatile;
    info["uefi"] = hw.uefi;
    info["ram_mib"] = hw.ram_mib;
    info["a_batteria"] = hw.a_batteria;
    info["nvidia"] = hw.nvidia;
    info["controlli"] = controlli_in_valore(macchina.controlli);
    Json lingue = Json::array();
    for (const auto& l : lingue_installazione)
        lingue.push_back(Json{{"codice", std::string(l.codice)}, {"nome", std::string(l.nome)}});
    info["lingue"] = std::move(lingue);
    info["tastiere"] = testi_in_valore(letta.tastiere);
    info["fusi"] = testi_in_valore(letta.fusi);
    return info;
}

}  // namespace lumora::metodi
