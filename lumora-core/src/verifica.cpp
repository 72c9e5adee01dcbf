#include "lumora/verifica.hpp"

#include <system_error>
#include <utility>

#include "base/parole.hpp"

namespace lumora {

namespace fs = std::filesystem;

namespace {

using base::rifila;
using base::righe;
using base::spazi_ascii;

std::vector<std::string_view> parole(std::string_view s) { return base::parole(s, spazi_ascii); }

bool commento(std::string_view riga) { return rifila(riga).starts_with('#'); }

// Component-wise: "/a/bc" does not lie inside "/a/b".
bool dentro(const fs::path& figlio, const fs::path& padre) {
    auto f = figlio.begin();
    for (auto p = padre.begin(); p != padre.end(); ++p, ++f) {
        if (p->empty()) continue;  // the trailing empty component of "dir/"
        if (f == figlio.end() || *f != *p) return false;
    }
    return true;
}

bool voce_valida(const VoceAvvio& voce, std::string_view kernel, const fs::path& boot) {
    if (!voce.kernel || *voce.kernel != kernel) return false;
    if (!voce.immagine || !file_avvio_valido(boot, *voce.immagine)) return false;
    if (voce.moduli.empty()) return false;
    for (const auto& modulo : voce.moduli)
        if (!file_avvio_valido(boot, modulo)) return false;
    return true;
}

bool luks_presente(std::string_view cmdline) {
    constexpr std::string_view prefisso = "rd.luks.name=";
    for (auto riga : righe(cmdline)) {
        if (commento(riga)) continue;
        for (auto parola : parole(riga))
            if (parola.starts_with(prefisso) && parola.size() > prefisso.size()) return true;
    }
    return false;
}

bool radice_per_uuid(std::string_view fstab) {
    constexpr std::string_view prefisso = "UUID=";
    for (auto riga : righe(fstab)) {
        if (commento(riga)) continue;
        const auto campi = parole(riga);
        if (campi.size() < 2 || campi[1] != "/") continue;
        return campi[0].starts_with(prefisso) && campi[0].size() > prefisso.size();
    }
    return false;
}

}  // namespace

MenuAvvio leggi_menu_avvio(std::string_view testo) {
    MenuAvvio menu;
    bool in_sezione = false;
    bool raccolta = false;
    VoceAvvio voce;
    auto chiudi_voce = [&] {
        if (raccolta) menu.voci.push_back(std::exchange(voce, {}));
    };
    for (auto grezza : righe(testo)) {
        const std::string_view riga = rifila(grezza);
        if (riga.starts_with('/')) {
            chiudi_voce();
            const auto barre = riga.find_first_not_of('/');
            const std::size_t n = barre == std::string_view::npos ? riga.size() : barre;
            if (n == 1) {
                std::string_view titolo = riga.substr(1);
                const auto piu = titolo.find_first_not_of('+');
                titolo = piu == std::string_view::npos ? std::string_view{} : titolo.substr(piu);
                in_sezione = titolo == "Lumora";
                if (in_sezione) menu.sezione_vista = true;
                raccolta = false;
            } else if (in_sezione) {
                raccolta = n == 2;
                if (riga.starts_with("///1 ")) menu.snapshot_visto = true;
            } else {
                raccolta = false;
            }
            continue;
        }
        if (!raccolta) continue;
        const auto due_punti = riga.find(':');
        if (due_punti == std::string_view::npos) continue;
        const auto chiave = rifila(riga.substr(0, due_punti));
        const auto valore = rifila(riga.substr(due_punti + 1));
        if (chiave == "path") {
            voce.immagine = std::string(valore);
        } else if (chiave == "module_path") {
            voce.moduli.emplace_back(valore);
        } else if (chiave == "comment") {
            for (auto parola : parole(valore))
                if (parola.starts_with("kernel-id=")) {
                    voce.kernel = std::string(parola.substr(10));
                    break;
                }
        }
    }
    chiudi_voce();
    return menu;
}

bool file_avvio_valido(const fs::path& cartella_boot, std::string_view percorso) {
    constexpr std::string_view prefisso = "boot():/";
    if (!percorso.starts_with(prefisso)) return false;
    std::string_view resto = percorso.substr(prefisso.size());
    if (const auto hash = resto.find('#'); hash != std::string_view::npos) resto = resto.substr(0, hash);
    if (resto.empty()) return false;
    const fs::path relativo(resto);
    if (relativo.is_absolute() || relativo.has_root_name() || relativo.has_root_directory()) return false;
    for (const auto& parte : relativo)
        if (parte == ".." || parte == ".") return false;
    std::error_code errore;
    const fs::path canonico = fs::canonical(cartella_boot / relativo, errore);
    if (errore || !dentro(canonico, cartella_boot)) return false;
    const auto stato = fs::status(canonico, errore);
    if (errore || !fs::is_regular_file(stato)) return false;
    const auto dimensione = fs::file_size(canonico, errore);
    return !errore && dimensione > 0;
}

Verdetto verifica_installazione(const fs::path& punto, bool cifratura, const LeggiBersaglio& leggi) {
    // A file that cannot be read counts as empty: the checks then fail with their own code.
    const MenuAvvio menu = leggi_menu_avvio(leggi("boot/limine.conf"));
    if (!menu.sezione_vista) return respinto("limine_senza_voce");

    std::error_code errore_boot, errore_mnt;
    const fs::path boot = fs::canonical(punto / "boot", errore_boot);
    const fs::path mnt = fs::canonical(punto, errore_mnt);
    if (errore_boot || errore_mnt || !dentro(boot, mnt)) return respinto("kernel_mancante");
    for (std::string_view kernel : {"linux", "linux-lts"}) {
        bool trovata = false;
        for (const auto& voce : menu.voci)
            if (voce_valida(voce, kernel, boot)) {
                trovata = true;
                break;
            }
        if (!trovata) return respinto("kernel_mancante");
    }

    if (cifratura && !luks_presente(leggi("etc/kernel/cmdline"))) return respinto("luks_mancante");
    if (!radice_per_uuid(leggi("etc/fstab"))) return respinto("fstab_senza_uuid");

    std::error_code errore;
    if (!fs::is_regular_file(fs::status(punto / "etc/snapper/configs/root", errore))) return respinto("snapper_mancante");
    if (!menu.snapshot_visto) return respinto("snapshot_installazione_senza_voce");
    return {};
}

}  // namespace lumora
