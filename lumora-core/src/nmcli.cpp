#include "lumora/nmcli.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "base/decimale.hpp"
#include "base/parole.hpp"
#include "base/utf8.hpp"

namespace lumora {

namespace {

std::vector<std::string> campi_di(std::string_view riga) {
    std::vector<std::string> campi(1);
    for (std::size_t i = 0; i < riga.size(); ++i) {
        char c = riga[i];
        if (c == '\\' && i + 1 < riga.size()) {
            campi.back().push_back(riga[++i]);
        } else if (c == ':') {
            campi.emplace_back();
        } else {
            campi.back().push_back(c);
        }
    }
    return campi;
}

}  // namespace

std::vector<std::vector<std::string>> leggi_terse(std::string_view testo) {
    std::vector<std::vector<std::string>> fuori;
    for (auto riga : base::righe(testo)) fuori.push_back(campi_di(riga));
    return fuori;
}

unsigned segnale_da_campo(std::string_view campo) {
    const auto valore = base::decimale(campo, 255, base::Segno::piu_ammesso);
    if (!valore) return 0;
    return *valore > 100 ? 100 : static_cast<unsigned>(*valore);
}

bool ssid_valido(std::string_view ssid) {
    return !ssid.empty() && ssid.size() <= massimo_byte_ssid && base::utf8_valido(ssid) && !base::ha_controlli(ssid);
}

std::vector<ReteWifi> reti_da_nmcli(std::string_view testo) {
    std::map<std::string, ReteWifi> per_ssid;
    bool resto_di_un_nome = false;  // the previous line was a piece of a name cut by a line feed
    for (auto& campi : leggi_terse(testo)) {
        if (campi.size() == 1) {
            resto_di_un_nome = true;
            continue;
        }
        if (std::exchange(resto_di_un_nome, false)) continue;
        if (campi.size() != 4 || !ssid_valido(campi[0])) continue;
        ReteWifi rete{campi[0], segnale_da_campo(campi[1]), !(campi[2].empty() || campi[2] == "--"),
                      campi[3] == "yes" || campi[3] == "sì" || campi[3] == "true"};
        auto [voce, nuova] = per_ssid.try_emplace(rete.ssid, rete);
        if (!nuova && rete.segnale > voce->second.segnale) voce->second = std::move(rete);
    }
    std::vector<ReteWifi> reti;
    reti.reserve(per_ssid.size());
    for (auto& [ssid, rete] : per_ssid) reti.push_back(std::move(rete));
    if (reti.size() > massimo_reti) {
        // Stable, so that among equal signals the names keep their byte order.
        std::stable_sort(reti.begin(), reti.end(), [](const ReteWifi& a, const ReteWifi& b) { return a.segnale > b.segnale; });
        reti.resize(massimo_reti);
        std::sort(reti.begin(), reti.end(), [](const ReteWifi& a, const ReteWifi& b) { return a.ssid < b.ssid; });
    }
    return reti;
}

namespace {

// The pieces of a line left once every quoted name is cut out, the longest name first where
// two would start at one place.
std::vector<std::string_view> parole_proprie(std::string_view riga, const std::vector<std::string>& citati) {
    std::vector<std::string_view> pezzi;
    std::size_t inizio = 0, i = 0;
    while (i < riga.size()) {
        std::size_t lungo = 0;
        for (const auto& citato : citati)
            if (citato.size() > lungo && riga.substr(i).starts_with(citato)) lungo = citato.size();
        if (lungo == 0) {
            ++i;
            continue;
        }
        pezzi.push_back(riga.substr(inizio, i - inizio));
        i += lungo;
        inizio = i;
    }
    pezzi.push_back(riga.substr(inizio));
    return pezzi;
}

}  // namespace

FallimentoAttivazione fallimento_attivazione(std::string_view uscita, std::string_view errore,
                                             std::initializer_list<std::string_view> nomi) {
    std::vector<std::string> citati;
    for (auto nome : nomi) citati.push_back("'" + std::string(nome) + "'");
    std::vector<std::string_view> parole;
    for (auto testo : {uscita, errore})
        for (auto riga : base::righe(testo))
            for (auto pezzo : parole_proprie(riga, citati)) parole.push_back(pezzo);
    const auto dice = [&](std::string_view frase) {
        return std::any_of(parole.begin(), parole.end(),
                           [&](std::string_view pezzo) { return pezzo.find(frase) != std::string_view::npos; });
    };
    if (dice("Secrets were required") || dice("802-11-wireless-security.psk: property is invalid"))
        return FallimentoAttivazione::password_errata;
    if (dice("No network with SSID")) return FallimentoAttivazione::rete_non_trovata;
    return FallimentoAttivazione::altro;
}

bool connessa_da_nmcli(std::string_view testo) {
    for (const auto& campi : leggi_terse(testo)) {
        std::string_view valore = base::rifila_spazi(campi.front());
        if (!valore.empty()) return valore.starts_with("connected");
    }
    return false;
}

}  // namespace lumora
