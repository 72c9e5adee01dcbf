#pragma once
// The configuration document that archinstall reads with --config, and the helpers beside it.
// Everything here is a pure function of its inputs: no file, no lock, no failure.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumora/piano.hpp"
#include "lumora/repo.hpp"

namespace lumora {

struct Hardware;

// Object ids that tie the encryption entry to the root partition.
inline constexpr std::string_view id_partizione_efi = "6f1c8a51-4c1e-4f6e-9f1e-0a7b2c3d4e01";
inline constexpr std::string_view id_partizione_radice = "6f1c8a51-4c1e-4f6e-9f1e-0a7b2c3d4e02";

// The whole document for the plan (host name already filled in), the chosen disk, the
// repository and the machine's facts. The plan is expected to be the one `installa` accepted:
// nothing is validated here, values that would break the shell are quoted.
nlohmann::json configurazione_archinstall(const PianoInstallazione& piano, const Disco& disco, const Repo& repo,
                                          const Hardware& hardware);

// "lumora-" and the two bytes as four lowercase hex digits, first byte first.
std::string nome_host_casuale(std::uint8_t primo, std::uint8_t secondo);

// The text as one single-quoted POSIX shell word; every other character stays as it is.
std::string virgolette_shell(std::string_view testo);

// A size of n mebibytes in archinstall's size object (512-byte sectors).
nlohmann::json misura_mib(std::uint64_t n);

// The eight btrfs subvolumes of the root partition, in mount order.
nlohmann::json sottovolumi_btrfs();

}  // namespace lumora
