#pragma once
// Reading logs without their secrets: the installer log and the service journal are copied
// out only through these filters, and a failed installation's tail is taken from here too.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumora/errore.hpp"

namespace lumora {

// The bounds of a failed `esito`'s log tail: at most this many lines, each cut to at most
// `limite_riga_coda` bytes (at a character boundary), and the newest lines kept while their
// bytes add up to at most `limite_byte_coda`. Even fully escaped (six bytes per byte) the
// tail stays far below the wizard's 1 MiB line limit.
inline constexpr std::size_t righe_coda = 20;
inline constexpr std::size_t limite_riga_coda = 4096;
inline constexpr std::size_t limite_byte_coda = 32 * 1024;

// True when the line must be left out: it holds a non-empty secret, plainly or as the body of
// a JSON string, a key of the credentials document, or a crypt-hash prefix.
bool contiene_segreto(std::string_view riga, const std::vector<std::string>& segreti);

// The installer log's kept lines, each with its line feed; empty when the log cannot be opened.
// Lines longer than 64 KiB are left out whole.
std::string leggi_registro(const std::filesystem::path& radice, const std::vector<std::string>& segreti);

// The newest kept lines of the installer log, oldest first, within the bounds above.
std::vector<std::string> coda_registro(const std::filesystem::path& radice, const std::vector<std::string>& segreti);

// The kept lines of a text, joined with line feeds (no final one).
std::string filtra_righe(std::string_view testo, const std::vector<std::string>& segreti);

struct Stato;

// The service journal of the installer, as both log copies read it.
extern const std::vector<std::string> argomenti_giornale;

// Where a support export lands, below radice; the medium is mounted there only while copying.
inline constexpr std::string_view cartella_supporto = "run/lumora/supporto";

// What a copy of the logs does when the installer configuration (run/lumora/cfg.json) cannot be
// read: an export for a support request carries what there is, while the installed system's
// copy must hold the configuration it was made from.
enum class SenzaConfigurazione { copia_vuota, errore };

// The copy of the logs, in this order: the installer log without its secret lines as
// install.log, the installer configuration unchanged as cfg.json, and the service journal
// without its secret lines as demone.log, private files in `cartella` below radice that replace
// any there. An unreadable installer log makes an empty copy; a failed write, journalctl not
// starting or not exiting 0, or a missing configuration under `errore` stops at that file and
// gives `interno`.
Risultato<void> scrivi_copie_registri(Stato& stato, const std::filesystem::path& cartella,
                                      const std::vector<std::string>& segreti, SenzaConfigurazione senza);

// The support export: scrivi_copie_registri into run/lumora/supporto, filtered by every secret
// the service has held, with an empty copy for a missing configuration. Gives
// {"percorso": punto}.
Risultato<nlohmann::json> copia_registri(Stato& stato, const std::string& punto);

}  // namespace lumora
