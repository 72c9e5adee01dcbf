#pragma once
// The inspection of the machine that `info_sistema` reports and `installa` checks against:
// runs lsblk and findmnt through the service's executor and hands what they said to the pure
// models of lumora-core.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/dischi.hpp"
#include "lumora/hardware.hpp"
#include "lumora/piano.hpp"
#include "stato.hpp"

namespace lumora {

// The argument vector whose output the block-device model reads.
extern const std::vector<std::string> argomenti_lsblk;

struct Macchina {
    std::vector<Disco> dischi;        // candidate targets, in lsblk order, boot medium left out
    Hardware hardware;                // read below radice_reale
    std::vector<Controllo> controlli; // uefi, ram, disco_adatto, alimentazione
};

// Runs lsblk once and reads its standard output into the block-device model: the executor's
// error when it cannot start, `interno` when it exits with a non-zero status; otherwise the
// reading, which each caller judges at its own step.
Risultato<Lettura<Elenco>> leggi_lsblk(const Stato& stato);

// The boot medium's whole-disk path, from the host files below radice_reale, that reading of
// lsblk and findmnt. Fails only in mode installer outside simulation.
Risultato<std::optional<std::string>> disco_avvio(const Stato& stato, const Lettura<Elenco>& lsblk);

// lsblk, boot medium, candidate disks, hardware facts and checks, repeated at every call.
Risultato<Macchina> ispeziona_macchina(const Stato& stato);

}  // namespace lumora
