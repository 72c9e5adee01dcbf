#include "metodi/rete.hpp"

#include "file.hpp"
#include "lumora/nmcli.hpp"
#include "metodi.hpp"
#include "base/parole.hpp"
#include "base/utf8.hpp"

namespace lumora::metodi {

namespace {

constexpr std::string_view prefisso_psk = "802-11-wireless-security.psk:";

Risultato<std::string> uuid_casuale() {
    auto casuali = byte_casuali(16);
    if (!casuali) return std::unexpected(ErroreMetodo::interno());
    std::string& byte = *casuali;
    byte[6] = static_cast<char>((static_cast<unsigned char>(byte[6]) & 0x0F) | 0x40);
    byte[8] = static_cast<char>((static_cast<unsigned char>(byte[8]) & 0x3F) | 0x80);
    std::string cifre = esadecimale(byte);
    return cifre.substr(0, 8) + "-" + cifre.substr(8, 4) + "-" + cifre.substr(12, 4) + "-" + cifre.substr(16, 4) +
           "-" + cifre.substr(20, 12);
}

// nmcli takes any argument that is a non-empty prefix of "help" (bare, or after "-" or "--")
// in the SSID's place as a request for its usage text, which it prints with status 0, and it
// reads any prefix of "ask" or "show-secrets" after "-" or "--" as one of its global options,
// wherever it stands. It has no "--" to end its options, so an SSID spelled like one of these
// would change what the command does (or pass for a joined network): it is refused instead.
bool parola_di_nmcli(std::string_view ssid) {
    const auto prefisso_di = [](std::string_view t, std::string_view parola) {
        return !t.empty() && parola.starts_with(t);
    };
    if (prefisso_di(ssid, "help")) return true;
    if (!ssid.starts_with('-')) return false;
    ssid.remove_prefix(ssid.starts_with("--") ? 2 : 1);
    return prefisso_di(ssid, "help") || prefisso_di(ssid, "ask") || prefisso_di(ssid, "show-secrets");
}

// The NetworkManager profile that connetti makes for a protected network.
std::string nome_profilo(std::string_view ssid) { return "lumora-" + std::string(ssid); }

std::string senza_barre_finali(std::string_view url) {
    while (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url) + "/";
}

bool raggiungibile(Stato& stato, const std::string& url) {
    auto uscita = esegui_comando(stato, {"curl", "-sfI", "--max-time", "5", "-o", "/dev/null", "--", url});
    return uscita && uscita->codice_uscita == 0;
}

}  // namespace

std::optional<std::string> mirror_da_elenco(std::string_view testo) {
    for (auto riga : base::righe(testo)) {
        riga = base::rifila(riga);
        auto uguale = riga.find('=');
        if (uguale == std::string_view::npos || base::rifila(riga.substr(0, uguale)) != "Server") continue;
        std::string url(base::rifila(riga.substr(uguale + 1)));
        constexpr std::string_view segnaposto = "$repo/os/$arch";
        for (auto p = url.find(segnaposto); p != std::string::npos; p = url.find(segnaposto))
            url.erase(p, segnaposto.size());
        return url;
    }
    return std::nullopt;
}

Risultato<Json> esito_connessione(const Uscita& uscita, std::string_view ssid) {
    if (uscita.codice_uscita == 0) return Json::object();
    if (uscita.codice_uscita == 3) return std::unexpected(ErroreMetodo::di("parametri", "connessione_scaduta"));
    switch (fallimento_attivazione(uscita.stdout_, uscita.stderr_, {ssid, nome_profilo(ssid)})) {
        case FallimentoAttivazione::password_errata:
            return std::unexpected(ErroreMetodo::di("parametri", "password_errata"));
        case FallimentoAttivazione::rete_non_trovata:
            return std::unexpected(ErroreMetodo::di("parametri", "rete_non_trovata"));
        case FallimentoAttivazione::altro: break;
    }
    return std::unexpected(ErroreMetodo::interno());
}

Risultato<Json> reti(Stato& stato) {
    const std::string elenco = TRY(esegui_comando_ok(
        stato, {"nmcli", "-t", "-f", "SSID,SIGNAL,SECURITY,ACTIVE", "dev", "wifi", "list", "--rescan", "auto"}));
    Json risposta = Json::array();
    for (auto& rete : reti_da_nmcli(elenco))
        risposta.push_back(
            {{"ssid", std::move(rete.ssid)}, {"segnale", rete.segnale}, {"protetta", rete.protetta}, {"attiva", rete.attiva}});
    return risposta;
}

Risultato<Json> stato_rete(Stato& stato) {
    const std::string generale = TRY(esegui_comando_ok(stato, {"nmcli", "-t", "-f", "STATE", "general"}));
    const bool connessa = connessa_da_nmcli(generale);

    Json risposta{{"connessa", connessa}};
    bool pronta = false;
    if (!raggiungibile(stato, senza_barre_finali(stato.repo.server))) {
        risposta["dettaglio"] = "repository_irraggiungibile";
    } else {
        auto letto = leggi_file(stato.radice, "etc/pacman.d/mirrorlist");
        auto mirror = mirror_da_elenco(letto ? std::string_view(*letto) : std::string_view());
        if (!mirror || !raggiungibile(stato, *mirror))
            risposta["dettaglio"] = "mirror_irraggiungibile";
        else
            pronta = connessa;
    }
    risposta["pronta"] = pronta;
    return risposta;
}

Risultato<Json> connetti(Stato& stato, const Json& parametri) {
    if (!parametri.is_object()) return std::unexpected(ErroreMetodo::di("parametri", "campo_mancante"));
    auto voce_ssid = parametri.find("ssid");
    if (voce_ssid == parametri.end() || !voce_ssid->is_string())
        return std::unexpected(ErroreMetodo::di("parametri", "campo_mancante"));
    const std::string ssid = voce_ssid->get<std::string>();
    if (!ssid_valido(ssid) || parola_di_nmcli(ssid))
        return std::unexpected(ErroreMetodo::di("parametri", "ssid_non_valido"));

    std::string password;
    if (auto voce = parametri.find("password"); voce != parametri.end() && voce->is_string())
        password = voce->get<std::string>();
    if (password.empty()) {
        auto uscita = TRY(esegui_comando(stato, {"nmcli", "--wait", "90", "device", "wifi", "connect", ssid}));
        return esito_connessione(uscita, ssid);
    }
    if (password.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        return std::unexpected(ErroreMetodo::di("parametri", "password_non_valida"));

    const std::string nome = nome_profilo(ssid);
    const std::string uuid = TRY(uuid_casuale());
    // The key reaches NetworkManager only through this file, never on a command line; the
    // record removes the file when it goes out of scope, after the last command below.
    auto segreto = crea_file_segreto(stato.radice, "wifi", std::string(prefisso_psk) + password + "\n");
    if (!segreto) return std::unexpected(ErroreMetodo::interno());
    const std::string percorso = segreto->percorso().string();
    if (!base::utf8_valido(percorso)) return std::unexpected(ErroreMetodo::interno());

    TRY(esegui_comando_ok(stato, {"nmcli", "connection", "add", "type", "wifi", "con-name", nome, "connection.uuid",
                                  uuid, "ssid", ssid, "wifi-sec.key-mgmt", "wpa-psk"}));
    auto uscita = esegui_comando(stato, {"nmcli", "--wait", "90", "connection", "up", "uuid", uuid, "passwd-file", percorso});
    // An activation that could not even start leaves the profile behind just the same.
    auto esito = uscita ? esito_connessione(*uscita, ssid) : Risultato<Json>(std::unexpected(uscita.error()));
    if (!esito) TRY(esegui_comando_ok(stato, {"nmcli", "connection", "delete", "uuid", uuid}));
    return esito;
}

}  // namespace lumora::metodi
