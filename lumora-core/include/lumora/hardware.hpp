#pragma once
// The machine facts read from kernel files, and the readiness checks drawn from them. Reading
// never fails: what cannot be read counts as empty.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "lumora/piano.hpp"

namespace lumora {

struct Hardware {
    std::uint64_t ram_mib = 0;  // MemTotal in MiB, 0 when unknown
    bool portatile = false;
    bool uefi = false;
    bool a_batteria = false;  // portable and running on its battery now
    bool nvidia = false;      // an NVIDIA display or 3D controller is present
    bool operator==(const Hardware&) const = default;
};

// Below `radice_reale`: sys/class/dmi/id/chassis_type, sys/class/power_supply, proc/meminfo,
// sys/bus/pci/devices, sys/firmware/efi.
Hardware sonda_hardware(const std::filesystem::path& radice_reale);

// The four checks, always in the order uefi, ram, disco_adatto, alimentazione.
std::vector<Controllo> valuta_controlli(const Hardware& hardware, const std::vector<Disco>& dischi);

// Whether the check named `id` among `controlli` blocks an installation; a check that is not
// there blocks nothing.
bool controllo_blocca(const std::vector<Controllo>& controlli, std::string_view id);

}  // namespace lumora
