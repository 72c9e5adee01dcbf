#include "lumora/disco_avvio.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "base/descrittore.hpp"
#include "base/parole.hpp"
#include "base/utf8.hpp"

namespace lumora {

namespace {

constexpr std::size_t lunghezza_massima_cmdline = 16'384;

std::unexpected<ErroreMetodo> non_identificato() {
    return std::unexpected(ErroreMetodo::di("parametri", "disco_avvio_non_identificato"));
}

// The kernel command line, or nothing when it is missing, unreadable, not a regular file, not
// UTF-8 or too long.
std::optional<std::string> leggi_cmdline(const std::filesystem::path& percorso) {
    auto testo = base::leggi_file_regolare(percorso, lunghezza_massima_cmdline);
    if (!testo || !base::utf8_valido(*testo)) return std::nullopt;
    return testo;
}

// The kernel splits its command line at these bytes (no vertical tab).
constexpr std::string_view spazi_cmdline = " \t\n\f\r";

// Which field of a node an identifier names.
enum class Chiave { uuid, path };

bool ha_valore(const Nodo& nodo, Chiave chiave, std::string_view valore) {
    if (chiave == Chiave::path) return nodo.path == valore;
    return nodo.uuid && *nodo.uuid == valore;
}

// The one whole disk or rom device that holds the identifier, or the error.
Risultato<std::string> corrispondenza(const Elenco& elenco, Chiave chiave, std::string_view valore) {
    std::set<std::string> trovati;
    for (const auto& voce : elenco.blockdevices) {
        if (!voce.type || (*voce.type != "disk" && *voce.type != "rom")) continue;
        if (primo_in_preordine(voce, [&](const Nodo& n) { return ha_valore(n, chiave, valore); }) != nullptr)
            trovati.insert(voce.path);
    }
    if (trovati.size() != 1) return non_identificato();
    return *trovati.begin();
}

Risultato<std::optional<std::string>> rileva(const std::filesystem::path& radice_reale, Modalita modalita,
                                             bool simulazione, const Lettura<Elenco>& lsblk,
                                             const LeggiMontaggio& findmnt) {
    std::error_code ec;
    const bool archiso = std::filesystem::exists(radice_reale / "run/archiso", ec);

    std::string cmdline;
    if (auto letta = leggi_cmdline(radice_reale / "proc/cmdline")) {
        cmdline = std::move(*letta);
    } else if (archiso && modalita == Modalita::installer && !simulazione) {
        return non_identificato();
    }

    const auto token = base::parole(cmdline, spazi_cmdline);
    const bool medium_live = archiso || std::any_of(token.begin(), token.end(), [](std::string_view t) {
        return t.size() >= 7 && t.starts_with("archiso");
    });
    const bool risposta_necessaria = medium_live && modalita == Modalita::installer && !simulazione;

    if (!lsblk) return std::unexpected(ErroreMetodo::interno());
    const Elenco& dispositivi = *lsblk;

    std::set<std::string> candidati;
    std::set<std::string_view> viste;
    for (auto t : token) {
        auto uguale = t.find('=');
        if (uguale == std::string_view::npos) {
            if (t == "archisodevice" || t == "archisosearchuuid") return non_identificato();
            continue;
        }
        auto chiave = t.substr(0, uguale);
        auto valore = t.substr(uguale + 1);
        if (chiave != "archisodevice" && chiave != "archisosearchuuid") continue;
        if (!viste.insert(chiave).second) return non_identificato();
        if (valore.empty()) return non_identificato();

        Risultato<std::string> trovato;
        if (chiave == "archisosearchuuid") {
            trovato = corrispondenza(dispositivi, Chiave::uuid, valore);
        } else if (valore.starts_with("UUID=")) {
            trovato = corrispondenza(dispositivi, Chiave::uuid, valore.substr(5));
        } else if (valore.size() >= 18 && valore.starts_with("/dev/disk/by-uuid/")) {
            trovato = corrispondenza(dispositivi, Chiave::uuid, valore.substr(18));
        } else {
            trovato = corrispondenza(dispositivi, Chiave::path, valore);
        }
        candidati.insert(TRY(std::move(trovato)));
    }

    auto montaggio = TRY(findmnt());
    if (montaggio.codice_uscita == 0) {
        auto sorgente = base::rifila_spazi(montaggio.uscita);
        if (!sorgente.empty()) candidati.insert(TRY(corrispondenza(dispositivi, Chiave::path, sorgente)));
    }

    if (candidati.size() > 1) return non_identificato();
    if (candidati.empty()) {
        if (risposta_necessaria) return non_identificato();
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{*candidati.begin()};
}

}  // namespace

Risultato<std::optional<std::string>> disco_avvio(const std::filesystem::path& radice_reale, Modalita modalita,
                                                  Esecuzione esecuzione, const Lettura<Elenco>& lsblk,
                                                  const LeggiMontaggio& findmnt) {
    const bool simulazione = esecuzione == Esecuzione::simulata;
    auto risultato = rileva(radice_reale, modalita, simulazione, lsblk, findmnt);
    // Outside the live installer the boot disk only hides a target; never fail for it.
    if (!risultato && (simulazione || modalita == Modalita::primo_avvio)) return std::optional<std::string>{};
    return risultato;
}

}  // namespace lumora
