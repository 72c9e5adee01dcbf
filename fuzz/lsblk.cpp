// The block-device model over arbitrary command output: the kernel command line, findmnt's
// answer and lsblk's JSON all come from the input. lsblk's text is read once, as the service
// reads it, and every user of the model takes that reading: the boot-medium lookup, the
// candidate disks, the support medium of a log export and the encrypted devices a job closes.
// Each must keep its promise however the tree is shaped.

#include <cstddef>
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

std::size_t conta(const lumora::Nodo& nodo, bool (*prova)(const lumora::Nodo&)) {
    std::size_t n = 0;
    lumora::primo_in_preordine(nodo, [&](const lumora::Nodo& x) {
        if (prova(x)) ++n;
        return false;
    });
    return n;
}

bool cifrato(const lumora::Nodo& n) { return n.type == std::optional<std::string>("crypt"); }

bool partizione_dati(const lumora::Nodo& n) {
    return n.type == std::optional<std::string>("part") && n.fstype &&
           (*n.fstype == "vfat" || *n.fstype == "ext4" || *n.fstype == "exfat");
}

void controlla_supporto(const lumora::Elenco& elenco, const std::optional<std::string>& avvio) {
    for (const auto& nodo : elenco.blockdevices) {
        const auto partizione = lumora::supporto_candidato(nodo, avvio);
        if (!partizione) continue;
        if (nodo.type != std::optional<std::string>("disk")) fuzz::violazione("support medium not a whole disk");
        if (!(nodo.rm && nodo.rm->uno()) && nodo.tran != std::optional<std::string>("usb"))
            fuzz::violazione("support medium neither removable nor on USB");
        if (avvio && lumora::contiene_percorso(nodo, *avvio)) fuzz::violazione("support medium holds the boot disk");
        const auto* trovata = lumora::primo_in_preordine(
            nodo, [&](const lumora::Nodo& n) { return partizione_dati(n) && n.path == *partizione; });
        if (trovata == nullptr) fuzz::violazione("support partition not a data partition of its disk");
    }
}

void controlla_cifrati(const lumora::Elenco& elenco) {
    for (const auto& nodo : elenco.blockdevices) {
        const auto nomi = lumora::cifrati_da_chiudere(elenco, nodo.path);
        // The first top-level node of that path is the one whose devices are closed.
        const lumora::Nodo* primo = nullptr;
        for (const auto& n : elenco.blockdevices)
            if (n.path == nodo.path) {
                primo = &n;
                break;
            }
        if (nomi.size() != conta(*primo, cifrato)) fuzz::violazione("encrypted devices missed or invented");
        for (const auto& nome : nomi)
            if (!lumora::primo_in_preordine(*primo,
                                            [&](const lumora::Nodo& n) { return cifrato(n) && n.name == nome; }))
                fuzz::violazione("a closed device is not an encrypted device of the disk");
    }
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

    const auto elenco = lumora::elenco_da_lsblk(lsblk);
    const auto modalita = opzioni & 1 ? lumora::Modalita::primo_avvio : lumora::Modalita::installer;
    const bool simulazione = opzioni & 2;
    const std::string uscita_findmnt(findmnt);
    const int codice = (opzioni >> 3) & 3;
    auto findmnt_simulato = [&]() -> lumora::Risultato<lumora::Montaggio> {
        if (opzioni & 0x80) return std::unexpected(lumora::ErroreMetodo::interno());
        return lumora::Montaggio{codice, uscita_findmnt};
    };
    auto avvio = lumora::disco_avvio(radice(), modalita,
                                     simulazione ? lumora::Esecuzione::simulata : lumora::Esecuzione::reale, elenco,
                                     findmnt_simulato);
    if (!avvio && (simulazione || modalita == lumora::Modalita::primo_avvio))
        fuzz::violazione("boot disk detection failed outside the live installer");
    std::optional<std::string> disco = avvio ? *avvio : std::nullopt;

    if (lumora::dischi_da_lsblk(lsblk, disco).has_value() != elenco.has_value())
        fuzz::violazione("the disk list and the model read the text differently");
    if (!elenco) return 0;
    if (disco) {
        bool intero = false;
        for (const auto& nodo : elenco->blockdevices)
            if (nodo.path == *disco && (nodo.type == std::optional<std::string>("disk") ||
                                        nodo.type == std::optional<std::string>("rom")))
                intero = true;
        if (!intero) fuzz::violazione("boot disk not a top-level whole disk of the input");
    }

    for (const auto& d : lumora::dischi_da_elenco(*elenco, disco)) {
        if (d.dimensione < lumora::dimensione_minima_disco) fuzz::violazione("disk below the minimum size");
        if (disco && d.percorso == *disco) fuzz::violazione("boot disk offered");
        bool trovato = false;
        for (const auto& nodo : elenco->blockdevices)
            if (nodo.path == d.percorso && nodo.type == std::optional<std::string>("disk")) trovato = true;
        if (!trovato) fuzz::violazione("disk not a top-level whole disk of the input");
    }
    controlla_supporto(*elenco, disco);
    controlla_cifrati(*elenco);
    return 0;
}
