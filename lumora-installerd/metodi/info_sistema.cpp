#include <array>
#include <string_view>
#include <utility>

#include "installazione/macchina.hpp"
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

Risultato<Json> info_sistema(Stato& stato) {
    const auto macchina = TRY(ispeziona_macchina(stato));
    return info_sistema(stato, macchina);
}

Risultato<Json> info_sistema(Stato& stato, const Macchina& macchina) {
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

    info["tastiere"] = testi_in_valore(TRY(righe_comando(stato, {"localectl", "list-x11-keymap-layouts"})));
    info["fusi"] = testi_in_valore(TRY(righe_comando(stato, {"timedatectl", "list-timezones"})));
    return info;
}

}  // namespace lumora::metodi
