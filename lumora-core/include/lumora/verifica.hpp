#pragma once
// Checks on an installed target before it is handed over: the boot menu has the distribution's
// entries for both kernels, the encrypted root is unlocked at boot, the root is mounted by
// UUID, snapshots are configured and the first snapshot is already in the boot menu.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/errore.hpp"

namespace lumora {

// One entry of the distribution's section of limine.conf.
struct VoceAvvio {
    std::optional<std::string> kernel;    // the value of the comment's "kernel-id=" word
    std::optional<std::string> immagine;  // the "path" key
    std::vector<std::string> moduli;      // every "module_path" key, in order
    bool operator==(const VoceAvvio&) const = default;
};

struct MenuAvvio {
    bool sezione_vista = false;
    bool snapshot_visto = false;
    std::vector<VoceAvvio> voci;
};

// Reads the text of limine.conf: only entries two slashes deep inside the "Lumora" section.
MenuAvvio leggi_menu_avvio(std::string_view testo);

// True when the boot-loader path "boot():/..." names a non-empty regular file that, with links
// resolved, lies inside the canonical boot directory.
bool file_avvio_valido(const std::filesystem::path& cartella_boot, std::string_view percorso);

// Gives the text of a file of the target, named by its path below the mount point; a file that
// cannot be read gives the empty text. The reader decides how the target is walked.
using LeggiBersaglio = std::function<std::string(std::string_view relativo)>;

// Success when the target mounted at `punto` passes every check; otherwise the first failing
// check's code: limine_senza_voce, kernel_mancante, luks_mancante, fstab_senza_uuid,
// snapper_mancante, snapshot_installazione_senza_voce. The menu, the command line and fstab are
// read through `leggi`.
Verdetto verifica_installazione(const std::filesystem::path& punto, bool cifratura, const LeggiBersaglio& leggi);

}  // namespace lumora
