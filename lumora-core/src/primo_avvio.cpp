#include "lumora/primo_avvio.hpp"

#include <exception>

#include "base/json.hpp"
#include "base/parole.hpp"
#include "base/utf8.hpp"
#include "lumora/valida.hpp"

namespace lumora {

namespace {

bool riga_wheel(const std::optional<VoceGroup>& voce) { return voce && voce->nome == "wheel"; }

// Nesting bound of an existing shell file: deeper documents are refused rather than risking
// the writer's recursion on something no shell ever wrote.
constexpr std::size_t profondita_massima = 256;

ErroreMetodo esistente_non_valido() { return ErroreMetodo::di("parametri", "preferenze_esistenti_non_valide"); }

const char* parola(bool vero) { return vero ? "true" : "false"; }

}  // namespace

std::string passwd_con_account(std::string_view passwd, const Account& account) {
    std::string testo(passwd);
    if (!testo.empty() && !testo.ends_with('\n')) testo += '\n';
    testo += account.nome_utente + ":x:1000:1000:" + account.nome_completo + ":/home/" + account.nome_utente +
             ":/bin/bash\n";
    return testo;
}

std::string group_con_wheel(std::string_view group, std::string_view nome) {
    std::string testo;
    bool wheel = false;
    for (auto grezza : base::righe(group, {.ritorno = base::RitornoCarrello::tenuto})) {
        auto riga = grezza.ends_with('\r') ? grezza.substr(0, grezza.size() - 1) : grezza;
        const auto voce = voce_group(riga);
        if (riga_wheel(voce)) {
            wheel = true;
            if (!tra_i_membri(voce->membri, nome)) {
                testo.append(riga);
                if (!voce->membri.empty()) testo += ',';
                testo.append(nome);
                testo += '\n';
                continue;
            }
        }
        testo.append(grezza);
        testo += '\n';
    }
    if (!wheel) {
        testo += "wheel:x:998:";
        testo.append(nome);
        testo += '\n';
    }
    return testo;
}

Verdetto verifica_account(const Account& account) {
    TRY(verifica_nome_utente(account.nome_utente, {}));
    TRY(verifica_password(account.password, account.password));
    if (account.password.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
        return respinto("account_non_valido");
    if (account.nome_completo.size() > 256 || account.nome_completo.find(':') != std::string::npos ||
        base::ha_controlli(account.nome_completo))
        return respinto("account_non_valido");
    return {};
}

std::string percorso_impostazioni_dms(std::string_view utente) {
    return "home/" + std::string(utente) + "/.config/DankMaterialShell/settings.json";
}
std::string percorso_sessione_dms(std::string_view utente) {
    return "home/" + std::string(utente) + "/.local/state/DankMaterialShell/session.json";
}
std::string percorso_noctalia(std::string_view utente) {
    return "home/" + std::string(utente) + "/.config/noctalia/10-utente.toml";
}

Risultato<std::string> unisci_json(const std::optional<std::string>& esistente, const nlohmann::json& chiavi) {
    // Up to 257 levels, the last one empty: nothing may stand deeper than `profondita_massima`.
    static constexpr base::RegoleJson regole{.profondita_massima = profondita_massima + 1,
                                             .ultimo_livello_vuoto = true};
    try {
        nlohmann::json oggetto = nlohmann::json::object();
        if (esistente) {
            auto letto = base::albero_json(*esistente, regole);
            if (!letto || !letto->is_object()) return std::unexpected(esistente_non_valido());
            oggetto = std::move(*letto);
        }
        for (const auto& [chiave, valore] : chiavi.items()) oggetto[chiave] = valore;
        return oggetto.dump(2);
    } catch (const std::exception&) {
        return std::unexpected(esistente_non_valido());
    }
}

Risultato<std::string> impostazioni_dms(const std::optional<std::string>& esistente, const Preferenze& p) {
    return unisci_json(esistente, {{"weatherEnabled", p.meteo}, {"useAutoLocation", p.posizione_automatica}});
}

Risultato<std::string> sessione_dms(const std::optional<std::string>& esistente, const Preferenze& p) {
    return unisci_json(esistente, {{"isLightMode", p.tema == Tema::chiaro}});
}

std::string preset_dms(const Preferenze& p) {
    return std::string("{\n  \"lockScreenShowPowerActions\": ") + parola(p.blocco_spegnimento) + "\n}\n";
}

std::string toml_noctalia(const Preferenze& p) {
    return std::string("[theme]\nmode = \"") + (p.tema == Tema::chiaro ? "light" : "dark") +
           "\"\n\n[weather]\nenabled = " + parola(p.meteo) + "\n\n[location]\nauto_locate = " +
           parola(p.posizione_automatica) + "\n";
}

std::string_view sessione_desktop(Desktop desktop) {
    return desktop == Desktop::noctalia ? "lumora-niri-noctalia.desktop" : "lumora-niri-dms.desktop";
}

std::string stato_sddm(std::string_view utente, Desktop desktop) {
    return "[Last]\nUser=" + std::string(utente) + "\nSession=/usr/share/wayland-sessions/" +
           std::string(sessione_desktop(desktop)) + "\n";
}

std::string autologin_sddm(std::string_view utente, Desktop desktop) {
    return "[Autologin]\nUser=" + std::string(utente) + "\nSession=" + std::string(sessione_desktop(desktop)) +
           "\nRelogin=false\n";
}

}  // namespace lumora
