#include "base/decimale.hpp"

namespace base {

std::optional<std::uint64_t> decimale(std::string_view testo, std::uint64_t massimo, Segno segno) {
    if (segno == Segno::piu_ammesso && testo.starts_with('+')) testo.remove_prefix(1);
    if (testo.empty()) return std::nullopt;
    std::uint64_t valore = 0;
    for (const char c : testo) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto cifra = static_cast<std::uint64_t>(c - '0');
        if (cifra > massimo || valore > (massimo - cifra) / 10) return std::nullopt;
        valore = valore * 10 + cifra;
    }
    return valore;
}

}  // namespace base
