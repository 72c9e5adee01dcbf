#pragma once
// The pure side of installation progress: the five phases, the percentage each stands for,
// the installer-log lines that move the phase, and the count of packages in the target.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace lumora {

// In order; a phase's index is its position here.
inline constexpr std::array<std::string_view, 5> fasi_installazione = {
    "preparazione", "partizioni", "pacchetti", "configurazione", "fine"};

// The number of packages a full installation puts into the target.
inline constexpr std::uint64_t pacchetti_attesi = 717;

// 0 for preparazione and for any name that is not a phase.
std::size_t indice_fase(std::string_view fase);

// The percentage of a phase with n of the expected packages already installed; never above 95.
std::uint8_t percento_fase(std::string_view fase, std::uint64_t installati, std::uint64_t attesi);

// The phase that an installer-log line announces, or nothing for a line that announces none.
std::optional<std::string_view> fase_di_riga(std::string_view riga);

// Subdirectories of var/lib/pacman/local under `cartella`; 0 when it cannot be listed.
std::uint64_t conta_pacchetti(const std::filesystem::path& cartella);

// Adds to `conteggio` the entries of the listing that are directories themselves (links not
// followed); entries that cannot be read are skipped.
std::uint64_t conta_cartelle(std::uint64_t conteggio, std::filesystem::directory_iterator elenco);

}  // namespace lumora
