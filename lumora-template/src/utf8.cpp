#include "utf8.hpp"

#include <cstddef>

namespace lumora::tema {
namespace {

// Length of the well-formed sequence starting at `i`, or 0 when it is ill-formed.
std::size_t sequenza(std::string_view t, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char min = 0x80, max = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) min = 0xA0;
        if (c == 0xED) max = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) min = 0x90;
        if (c == 0xF4) max = 0x8F;
    } else
        return 0;
    if (i + n > t.size()) return 0;
    if (b(i + 1) < min || b(i + 1) > max) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

}  // namespace

bool utf8_valido(std::string_view testo) {
    for (std::size_t i = 0; i < testo.size();) {
        const std::size_t n = sequenza(testo, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_con_sostituzione(std::string_view testo) {
    std::string fuori;
    fuori.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size();) {
        const std::size_t n = sequenza(testo, i);
        if (n == 0) {
            fuori += "\xEF\xBF\xBD";
            ++i;
        } else {
            fuori.append(testo.substr(i, n));
            i += n;
        }
    }
    return fuori;
}

}  // namespace lumora::tema
