#include "lumora/avanzamento.hpp"

#include <algorithm>
#include <system_error>

namespace lumora {

namespace {
__extension__ typedef unsigned __int128 intero128;
}

std::size_t indice_fase(std::string_view fase) {
    for (std::size_t i = 0; i < fasi_installazione.size(); ++i)
        if (fasi_installazione[i] == fase) return i;
    return 0;
}

std::uint8_t percento_fase(std::string_view fase, std::uint64_t installati, std::uint64_t attesi) {
    if (fase == "partizioni") return 5;
    if (fase == "pacchetti") {
        // 128 bits: 60 × n cannot overflow whatever the count.
        const intero128 quota = static_cast<intero128>(installati) * 60 / std::max<std::uint64_t>(attesi, 1);
        return static_cast<std::uint8_t>(15 + std::min<intero128>(59, quota));
    }
    if (fase == "configurazione") return 75;
    if (fase == "fine") return 95;
    return 0;
}

std::optional<std::string_view> fase_di_riga(std::string_view riga) {
    static constexpr std::pair<std::string_view, std::string_view> segni[] = {
        {"Creating partitions:", "partizioni"},
        {"Formatting filesystem: mkfs.", "partizioni"},
        {"Installing packages: ['base'", "pacchetti"},
        {"Adding bootloader Limine", "configurazione"},
        {"Executing custom command", "configurazione"},
    };
    for (const auto& [testo, fase] : segni)
        if (riga.find(testo) != std::string_view::npos) return fase;
    return std::nullopt;
}

std::uint64_t conta_pacchetti(const std::filesystem::path& cartella) {
    std::error_code errore;
    std::filesystem::directory_iterator elenco(cartella / "var/lib/pacman/local", errore);
    if (errore) return 0;
    return conta_cartelle(0, std::move(elenco));
}

std::uint64_t conta_cartelle(std::uint64_t conteggio, std::filesystem::directory_iterator elenco) {
    std::error_code errore;
    for (auto fine = std::filesystem::directory_iterator(); elenco != fine; elenco.increment(errore)) {
        if (errore) break;
        std::error_code errore_voce;
        const auto stato = elenco->symlink_status(errore_voce);
        if (!errore_voce && std::filesystem::is_directory(stato)) ++conteggio;
    }
    return conteggio;
}

}  // namespace lumora
