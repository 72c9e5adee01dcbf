#pragma once
// What first boot writes on the installed system, as pure text: the account lines of the
// simulated account database, the desktop shells' files, the display manager's files. The
// service's handlers only read, write and run; every byte of content is decided here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumora/database_account.hpp"
#include "lumora/errore.hpp"
#include "lumora/piano.hpp"

namespace lumora {

// --- Account database -------------------------------------------------------------------
// Its lines are read by database_account.hpp: uid_account, membro_wheel.

// The account database with the line of a new ordinary account appended. A text whose last
// line has no line feed gets one first, so the new line never runs into it.
std::string passwd_con_account(std::string_view passwd, const Account& account);

// The group file with `nome` a member of wheel: appended to every four-field wheel line that
// lacks it, or a line "wheel:x:998:<nome>" added when there is none. Ends with one line feed.
std::string group_con_wheel(std::string_view group, std::string_view nome);

// Why an account cannot be used, as the dettaglio of `parametri`, checked without any account
// database: the user-name rule, the password length, a password with NUL or a line end, a full
// name with a control character or ":" or above 256 bytes. Success when it may be used.
Verdetto verifica_account(const Account& account);

// --- Desktop preferences ----------------------------------------------------------------

// Paths of the user's and the system's files, relative to the root.
std::string percorso_impostazioni_dms(std::string_view utente);
std::string percorso_sessione_dms(std::string_view utente);
std::string percorso_noctalia(std::string_view utente);
inline constexpr std::string_view percorso_preset_dms = "etc/lumora/dms-preset.json";
inline constexpr std::string_view percorso_connettivita = "etc/NetworkManager/conf.d/lumora-connettivita.conf";

// The connectivity-check drop-in that turns NetworkManager's portal probe off.
inline constexpr std::string_view testo_connettivita = "[connectivity]\nenabled=false\n";

// An existing JSON object (or none) with `chiavi` set, in the pretty form: two-space indent,
// keys sorted by bytes, no line feed at the end. An existing text that is not a JSON object
// fails with `parametri` / `preferenze_esistenti_non_valide`.
Risultato<std::string> unisci_json(const std::optional<std::string>& esistente, const nlohmann::json& chiavi);

// The DankMaterialShell settings and state files merged with the preferences.
Risultato<std::string> impostazioni_dms(const std::optional<std::string>& esistente, const Preferenze& preferenze);
Risultato<std::string> sessione_dms(const std::optional<std::string>& esistente, const Preferenze& preferenze);

// The lock-screen preset, always whole.
std::string preset_dms(const Preferenze& preferenze);

// Noctalia's user file, always whole.
std::string toml_noctalia(const Preferenze& preferenze);

// --- Conclusion -------------------------------------------------------------------------

inline constexpr std::string_view percorso_stato_sddm = "var/lib/sddm/state.conf";
inline constexpr std::string_view percorso_autologin_sddm = "etc/sddm.conf.d/20-lumora-autologin.conf";
inline constexpr std::string_view percorso_primo_avvio_sddm = "etc/sddm.conf.d/10-lumora-primo-avvio.conf";

// The session file name of a desktop.
std::string_view sessione_desktop(Desktop desktop);

// The display manager's remembered user and session.
std::string stato_sddm(std::string_view utente, Desktop desktop);

// The display manager's automatic-login drop-in.
std::string autologin_sddm(std::string_view utente, Desktop desktop);

}  // namespace lumora
