#pragma once
// Which whole disk the live medium was booted from, so that it is never offered as a target.
// Pure over its inputs: the caller runs lsblk and findmnt and passes what they said.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/dischi.hpp"
#include "lumora/errore.hpp"
#include "lumora/modalita.hpp"

namespace lumora {

// What `findmnt -no SOURCE /run/archiso/bootmnt` answered.
struct Montaggio {
    int codice_uscita = 0;
    std::string uscita;  // standard output
};

// Runs findmnt when the detection gets that far; an error means it could not be started.
using LeggiMontaggio = std::function<Risultato<Montaggio>()>;

// Whether the service runs on the machine or simulates one, where the boot disk only hides a
// target and its detection never fails.
enum class Esecuzione { reale, simulata };

// The boot disk's device path (a disk or rom device), or none. Host files (proc/cmdline,
// run/archiso) are read below `radice_reale`. `lsblk` is what elenco_da_lsblk made of the
// command's text: a text that did not read is `interno` when the detection comes to the tree,
// after the command line's own checks. Only in mode installer on a real machine can it fail:
// everywhere else every failure gives none.
Risultato<std::optional<std::string>> disco_avvio(const std::filesystem::path& radice_reale, Modalita modalita,
                                                  Esecuzione esecuzione, const Lettura<Elenco>& lsblk,
                                                  const LeggiMontaggio& findmnt);

}  // namespace lumora
