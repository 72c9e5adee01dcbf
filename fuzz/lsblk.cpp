// The block-device model over arbitrary command output: the kernel command line, findmnt's
// answer and lsblk's JSON all come from the input. Every candidate disk must be a top-level
// whole disk of the input that is at least the minimum size and is not the boot disk.

#include <filesystem>
#include <fstream>
#include <string>

#include "comune.hpp"
#include "lumora/dischi.hpp"
#include "lumora/disco_avvio.hpp"

namespace {

const std::filesystem::path& radice() {
    static const std::filesystem::path& r = [&]() -> const std::filesystem::path& {
        std::filesystem::create_directories(fuzz::cartella_temporanea() / "proc");
        return fuzz::cartella_temporanea();
    }();
    return r;
}

}  // namespace

// Input: flags byte, then "cmdline \x01 findmnt output \x01 lsblk JSON".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n) {
    if (n < 1) return 0;
    const std::uint8_t opzioni = dati[0];
    std::string_view resto(reinterpret_cast<const char*>(dati) + 1, n - 1);
    auto [cmdline, dopo] = fuzz::dividi(resto, "\x01");
    auto [findmnt, lsblk] = fuzz::dividi(dopo, "\x01");

    std::error_code ec;
    if (opzioni & 4) std::filesystem::create_directories(radice() / "run/archiso", ec);
    else std::filesystem::remove_all(radice() / "run", ec);
    {
        std::ofstream file(radice() / "proc/cmdline", std::ios::binary | std::ios::trunc);
        file.write(cmdline.data(), static_cast<std::streamsize>(cmdline.size()));
    }

    const auto modalita = opzioni & 1 ? lumora::Modalita::primo_avvio : lumora::Modalita::installer;
    const bool simulazione = opzioni & 2;
    const std::string uscita_findmnt(findmnt);
    const int codice = (opzioni >> 3) & 3;
    auto avvio = lumora::disco_avvio(radice(), modalita, simulazione, lsblk, [&]() -> lumora::Risultato<lumora::Montaggio> {
        if (opzioni & 0x80) return std::unexpected(lumora::ErroreMetodo::interno());
        return lumora::Montaggio{codice, uscita_findmnt};
    });
    if (!avvio && (simulazione || modalita == lumora::Modalita::primo_avvio))
        fuzz::violazione("boot disk detection failed outside the live installer");
    std::optional<std::string> disco = avvio ? *avvio : std::nullopt;

    auto dischi = lumora::dischi_da_lsblk(lsblk, disco);
    if (!dischi) return 0;
    auto elenco = lumora::elenco_da_lsblk(lsblk);
    if (!elenco) fuzz::violazione("disks drawn from a tree that does not read");
    for (const auto& d : *dischi) {
        if (d.dimensione < lumora::dimensione_minima_disco) fuzz::violazione("disk below the minimum size");
        if (disco && d.percorso == *disco) fuzz::violazione("boot disk offered");
        bool trovato = false;
        for (const auto& nodo : elenco->blockdevices)
            if (nodo.path == d.percorso && nodo.type == std::optional<std::string>("disk")) trovato = true;
        if (!trovato) fuzz::violazione("disk not a top-level whole disk of the input");
    }
    return 0;
}
