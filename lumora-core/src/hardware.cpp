#include "lumora/hardware.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/decimale.hpp"
#include "base/descrittore.hpp"
#include "base/parole.hpp"
#include "lumora/dischi.hpp"
#include "base/utf8.hpp"

namespace lumora {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t ram_minima_mib = 4'096;

// A file's whole text; missing, unreadable, not a regular file or not UTF-8 counts as empty.
std::string leggi(const fs::path& percorso) {
    auto testo = base::leggi_file_regolare(percorso);
    if (!testo || !base::utf8_valido(*testo)) return {};
    return std::move(*testo);
}

std::string leggi_rifilato(const fs::path& percorso) { return std::string(base::rifila_spazi(leggi(percorso))); }

// Decimal digits with an optional leading "+", within the type's range.
template <typename T>
std::optional<T> decimale(std::string_view s) {
    const auto valore = base::decimale(s, std::numeric_limits<T>::max(), base::Segno::piu_ammesso);
    if (!valore) return std::nullopt;
    return static_cast<T>(*valore);
}

// The names of a directory's entries, in the directory's order; what cannot be read is skipped.
std::vector<std::string> voci(const fs::path& cartella) {
    std::vector<std::string> nomi;
    std::error_code ec;
    fs::directory_iterator it(cartella, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) nomi.push_back(it->path().filename().string());
    return nomi;
}

// The fields of a /proc line: runs of bytes between ASCII white space.
std::vector<std::string_view> campi(std::string_view riga) { return base::parole(riga, base::spazi_ascii); }

std::uint64_t ram_da_meminfo(std::string_view testo) {
    for (auto riga : base::righe(testo)) {
        auto c = campi(riga);
        if (c.size() < 3 || c[0] != "MemTotal:" || c[2] != "kB") continue;
        if (auto kib = decimale<std::uint64_t>(c[1])) return *kib / 1024;
    }
    return 0;
}

}  // namespace

Hardware sonda_hardware(const fs::path& radice) {
    Hardware hw;

    const auto telaio = decimale<std::uint32_t>(leggi_rifilato(radice / "sys/class/dmi/id/chassis_type"));

    bool batteria = false;
    bool rete_elettrica = false;
    const auto alimentatori = radice / "sys/class/power_supply";
    for (const auto& nome : voci(alimentatori)) {
        if (nome.starts_with("BAT")) batteria = true;
        if (!rete_elettrica && leggi_rifilato(alimentatori / nome / "type") == "Mains" &&
            leggi_rifilato(alimentatori / nome / "online") == "1")
            rete_elettrica = true;
    }

    hw.ram_mib = ram_da_meminfo(leggi(radice / "proc/meminfo"));

    const auto pci = radice / "sys/bus/pci/devices";
    for (const auto& nome : voci(pci)) {
        if (leggi_rifilato(pci / nome / "vendor") != "0x10de") continue;
        const auto classe = leggi_rifilato(pci / nome / "class");
        if (classe.starts_with("0x0300") || classe.starts_with("0x0302")) {
            hw.nvidia = true;
            break;
        }
    }

    std::error_code ec;
    hw.uefi = fs::exists(radice / "sys/firmware/efi", ec);

    // SMBIOS chassis types Portable, Laptop, Notebook, Sub Notebook, Convertible, Detachable.
    constexpr std::array<std::uint32_t, 6> portatili{8, 9, 10, 14, 31, 32};
    hw.portatile = batteria || (telaio && std::find(portatili.begin(), portatili.end(), *telaio) != portatili.end());
    hw.a_batteria = batteria && !rete_elettrica;
    return hw;
}

std::vector<Controllo> valuta_controlli(const Hardware& hw, const std::vector<Disco>& dischi) {
    const bool disco_adatto = std::any_of(dischi.begin(), dischi.end(),
                                          [](const Disco& d) { return d.dimensione >= dimensione_minima_disco; });
    return {
        {"uefi", hw.uefi ? Esito::ok : Esito::blocca},
        {"ram", hw.ram_mib < ram_minima_mib ? Esito::blocca : Esito::ok},
        {"disco_adatto", disco_adatto ? Esito::ok : Esito::blocca},
        {"alimentazione", hw.portatile && hw.a_batteria ? Esito::avviso : Esito::ok},
    };
}

bool controllo_blocca(const std::vector<Controllo>& controlli, std::string_view id) {
    return std::any_of(controlli.begin(), controlli.end(),
                       [&](const Controllo& c) { return c.id == id && c.esito == Esito::blocca; });
}

}  // namespace lumora
