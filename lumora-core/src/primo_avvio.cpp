#include "lumora/primo_avvio.hpp"

#include <exception>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "lumora/valida.hpp"

namespace lumora {

namespace {

// Lines split at line feeds, each line's trailing carriage return dropped (the last line's too,
// when the text does not end with a line feed); such a text has no empty last line.
// With `grezze` the carriage returns stay, for lines that are written back unchanged.
std::vector<std::string_view> righe(std::string_view testo, bool grezze = false) {
    std::vector<std::string_view> fuori;
    while (!testo.empty()) {
        auto fine = testo.find('\n');
        std::string_view riga = testo.substr(0, fine);
        if (!grezze && riga.ends_with('\r')) riga.remove_suffix(1);
        fuori.push_back(riga);
        if (fine == std::string_view::npos) break;
        testo.remove_prefix(fine + 1);
    }
    return fuori;
}

std::vector<std::string_view> campi(std::string_view testo, char separatore) {
    std::vector<std::string_view> fuori;
    while (true) {
        auto p = testo.find(separatore);
        fuori.push_back(testo.substr(0, p));
        if (p == std::string_view::npos) return fuori;
        testo.remove_prefix(p + 1);
    }
}

std::optional<std::uint32_t> numero_uid(std::string_view testo) {
    if (testo.starts_with('+')) testo.remove_prefix(1);
    if (testo.empty()) return std::nullopt;
    std::uint64_t valore = 0;
    for (char c : testo) {
        if (c < '0' || c > '9') return std::nullopt;
        valore = valore * 10 + static_cast<unsigned>(c - '0');
        if (valore > 0xFFFF'FFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(valore);
}

bool tra_i_membri(std::string_view membri, std::string_view nome) {
    if (membri.empty()) return false;
    for (auto m : campi(membri, ','))
        if (m == nome) return true;
    return false;
}

bool riga_wheel(const std::vector<std::string_view>& c) { return c.size() == 4 && c[0] == "wheel"; }

// Nesting bound of an existing shell file: deeper documents are refused rather than risking
// the writer's recursion on something no shell ever wrote.
constexpr std::size_t profondita_massima = 256;

ErroreMetodo esistente_non_valido() { return ErroreMetodo::di("parametri", "preferenze_esistenti_non_valide"); }

const char* parola(bool vero) { return vero ? "true" : "false"; }

}  // namespace

std::optional<std::uint32_t> uid_account(std::string_view passwd, std::string_view nome) {
    for (auto riga : righe(passwd)) {
        auto c = campi(riga, ':');
        if (c.size() != 7 || c[0] != nome) continue;
        if (auto uid = numero_uid(c[2])) return uid;
    }
    return std::nullopt;
}

bool membro_wheel(std::string_view group, std::string_view nome) {
    for (auto riga : righe(group)) {
        auto c = campi(riga, ':');
        if (riga_wheel(c) && tra_i_membri(c[3], nome)) return true;
    }
    return false;
}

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
    for (auto grezza : righe(group, true)) {
        auto riga = grezza.ends_with('\r') ? grezza.substr(0, grezza.size() - 1) : grezza;
        auto c = campi(riga, ':');
        if (riga_wheel(c)) {
            wheel = true;
            if (!tra_i_membri(c[3], nome)) {
                testo.append(riga);
                if (!c[3].empty()) testo += ',';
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
