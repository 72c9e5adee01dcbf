// The first-boot methods (crea_account, applica_preferenze, concludi) and riavvia. The file
// contents come from lumora/primo_avvio.hpp; here they are only read, written and run.

#include <mutex>

#include "file.hpp"
#include "lumora/database_account.hpp"
#include "lumora/piano_json.hpp"
#include "lumora/primo_avvio.hpp"
#include "base/utf8.hpp"
#include "lumora/valida.hpp"
#include "metodi.hpp"

namespace lumora::metodi {

namespace {

// The installed system's configuration, readable by the accounts and services that use it.
constexpr OpzioniScrittura leggibile{.modo_file = 0644, .modo_cartelle = 0755};

// The unit that started this process on the installed system, retired once first boot is done.
constexpr const char* unita_primo_avvio = "lumora-installerd@primo-avvio.service";
constexpr const char* unita_pulizia = "lumora-pulizia-primo-avvio.service";

ErroreMetodo parametri(std::string dettaglio) { return ErroreMetodo::di("parametri", std::move(dettaglio)); }

// A file that cannot be read counts as empty.
std::string leggi_o_vuoto(const Stato& stato, std::string_view relativo) {
    auto letto = leggi_file(stato.radice, relativo);
    return letto ? std::move(*letto) : std::string();
}

Risultato<void> scrivi(const Stato& stato, std::string_view relativo, std::string_view dati) {
    if (!scrivi_file(stato.radice, relativo, dati, leggibile))
        return std::unexpected(ErroreMetodo::interno());
    return {};
}

Risultato<void> rimuovi(const Stato& stato, std::string_view relativo) {
    if (!rimuovi_file(stato.radice, relativo)) return std::unexpected(ErroreMetodo::interno());
    return {};
}

Risultato<void> esegui(const Stato& stato, const std::vector<std::string>& argomenti,
                       const std::optional<std::string>& ingresso = std::nullopt) {
    TRY(esegui_comando_ok(stato, argomenti, ingresso));
    return {};
}

// An existing shell file, or none. Invalid UTF-8 is not "no file": replacing it would lose
// what the user had, so it is refused like invalid JSON.
Risultato<std::optional<std::string>> file_esistente(const Stato& stato, std::string_view relativo) {
    auto letto = leggi_file(stato.radice, relativo);
    if (letto) return std::optional<std::string>(std::move(*letto));
    if (letto.error() == testo_non_utf8())
        return std::unexpected(parametri("preferenze_esistenti_non_valide"));
    return std::optional<std::string>();
}

// The absolute path handed to a command; it must be text.
Risultato<std::string> percorso_completo(const Stato& stato, std::string_view relativo) {
    std::string percorso = (stato.radice / relativo).string();
    if (!base::utf8_valido(percorso)) return std::unexpected(ErroreMetodo::interno());
    return percorso;
}

}  // namespace

Risultato<Json> crea_account(Stato& stato, const Json& parametri_json) {
    std::lock_guard operazione(stato.operazione);

    auto letto = account_da_valore(parametri_json);
    if (!letto) return std::unexpected(parametri("account_non_valido"));
    const Account account = std::move(*letto);
    if (auto esito = verifica_account(account); !esito) return std::unexpected(parametri(esito.error()));

    const std::string passwd = leggi_o_vuoto(stato, "etc/passwd");
    const auto uid = uid_account(passwd, account.nome_utente);
    if (uid && *uid < primo_uid_ordinario) return std::unexpected(parametri("nome_utente_riservato"));
    const bool esistente = uid.has_value();
    if (!esistente) {
        if (auto esito = verifica_nome_utente(account.nome_utente, passwd); !esito)
            return std::unexpected(parametri(esito.error()));
        TRY(esegui(stato, {"useradd", "-m", "-G", "wheel", "-c", account.nome_completo, account.nome_utente}));
    }
    TRY(esegui(stato, {"chpasswd"}, account.nome_utente + ":" + account.password + "\n"));

    if (stato.simulazione && !esistente) {
        TRY(scrivi(stato, "etc/passwd", passwd_con_account(passwd, account)));
        TRY(scrivi(stato, "etc/group", group_con_wheel(leggi_o_vuoto(stato, "etc/group"), account.nome_utente)));
    }

    {
        std::lock_guard blocco(stato.mutex_situazione);
        stato.situazione.utente = account.nome_utente;
        stato.situazione.accesso_automatico = account.accesso_automatico;
        stato.situazione.concluso = false;
        stato.situazione.preferenze.reset();
    }
    if (esistente) return Json{{"esistente", true}};
    return Json::object();
}

Risultato<Json> applica_preferenze(Stato& stato, const Json& parametri_json) {
    std::lock_guard operazione(stato.operazione);

    auto letto = preferenze_da_valore(parametri_json);
    if (!letto) return std::unexpected(parametri("preferenze_non_valide"));
    const Preferenze preferenze = *letto;

    std::optional<std::string> utente;
    {
        std::lock_guard blocco(stato.mutex_situazione);
        utente = stato.situazione.utente;
    }
    if (!utente) return std::unexpected(parametri("account_mancante"));
    if (auto esito = verifica_nome_utente(*utente, {}); !esito) return std::unexpected(parametri(esito.error()));

    // Both merges happen before anything is written, so a refused file leaves every file as it was.
    const std::string percorso_impostazioni = percorso_impostazioni_dms(*utente);
    const std::string percorso_sessione = percorso_sessione_dms(*utente);
    auto impostazioni_prima = TRY(file_esistente(stato, percorso_impostazioni));
    auto sessione_prima = TRY(file_esistente(stato, percorso_sessione));
    const std::string impostazioni = TRY(impostazioni_dms(impostazioni_prima, preferenze));
    const std::string sessione = TRY(sessione_dms(sessione_prima, preferenze));

    TRY(scrivi(stato, percorso_preset_dms, preset_dms(preferenze)));
    TRY(scrivi(stato, percorso_impostazioni, impostazioni));
    TRY(scrivi(stato, percorso_sessione, sessione));
    TRY(scrivi(stato, percorso_noctalia(*utente), toml_noctalia(preferenze)));

    if (preferenze.rilevamento_portali)
        TRY(rimuovi(stato, percorso_connettivita));
    else
        TRY(scrivi(stato, percorso_connettivita, testo_connettivita));

    const std::string casa = "home/" + *utente;
    const std::string config = TRY(percorso_completo(stato, casa + "/.config"));
    const std::string local = TRY(percorso_completo(stato, casa + "/.local"));
    TRY(esegui(stato, {"chown", "-R", "-P", "--no-dereference", *utente + ":" + *utente, config, local}));
    TRY(esegui(stato, {"systemctl", "--global", preferenze.controllo_aggiornamenti ? "enable" : "disable",
                            "arch-update.timer"}));

    {
        std::lock_guard blocco(stato.mutex_situazione);
        stato.situazione.preferenze = preferenze;
    }
    return Json::object();
}

Risultato<Json> concludi(Stato& stato) {
    std::lock_guard operazione(stato.operazione);

    std::string utente;
    Desktop desktop = Desktop::dms;
    bool accesso_automatico = false;
    bool concluso = false;
    {
        std::lock_guard blocco(stato.mutex_situazione);
        const Situazione& s = stato.situazione;
        if (!s.utente) return std::unexpected(parametri("account_mancante"));
        if (!s.preferenze) return std::unexpected(parametri("preferenze_mancanti"));
        utente = *s.utente;
        desktop = s.preferenze->desktop;
        accesso_automatico = s.accesso_automatico;
        concluso = s.concluso;
    }

    const std::string passwd = leggi_o_vuoto(stato, "etc/passwd");
    const std::string group = leggi_o_vuoto(stato, "etc/group");
    const auto uid = uid_account(passwd, utente);
    if (!uid || *uid < primo_uid_ordinario || !membro_wheel(group, utente))
        return std::unexpected(parametri("account_mancante"));

    if (concluso) return Json::object();

    TRY(scrivi(stato, percorso_stato_sddm, stato_sddm(utente, desktop)));
    if (accesso_automatico)
        TRY(scrivi(stato, percorso_autologin_sddm, autologin_sddm(utente, desktop)));
    else
        TRY(rimuovi(stato, percorso_autologin_sddm));
    TRY(esegui(stato, {"passwd", "-l", "root"}));
    TRY(rimuovi(stato, percorso_primo_avvio_sddm));
    TRY(esegui(stato, {"systemctl", "disable", unita_primo_avvio}));
    TRY(esegui(stato, {"systemctl", "enable", unita_pulizia}));

    {
        std::lock_guard blocco(stato.mutex_situazione);
        stato.situazione.concluso = true;
    }
    return Json::object();
}

Risultato<Json> riavvia(Stato& stato) {
    bool occupato = false;
    {
        // An installa still checking its plan counts as running: it may start the job at any
        // moment, and the reboot would land on the partitioning.
        std::lock_guard blocco(stato.mutex_situazione);
        occupato = stato.situazione.installazione == StatoInstallazione::in_corso ||
                   stato.situazione.installa_in_controllo;
        // Marked in the same moment as the check, so that an installa either came first and is
        // refused here, or comes later and is refused itself. It stays marked when the command
        // fails: a reboot that systemctl reported as failed may still be under way.
        if (!occupato) stato.situazione.riavvio_accettato = true;
    }
    if (occupato) return std::unexpected(ErroreMetodo::di("occupato"));
    TRY(esegui(stato, {"systemctl", "reboot"}));
    return Json::object();
}

}  // namespace lumora::metodi
