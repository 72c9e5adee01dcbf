#include "zxcvbn/zxcvbn.hpp"

#include <algorithm>
#include <cstdint>

#include "corrispondenze.hpp"

namespace zxcvbn {

int punteggio(double tentativi) {
    // Just above each power a little slack, so that exact powers of ten fall below it.
    constexpr double margine = 5;
    if (tentativi < 1e3 + margine) return 0;   // too guessable
    if (tentativi < 1e6 + margine) return 1;   // survives a throttled online attack
    if (tentativi < 1e8 + margine) return 2;   // survives an unthrottled online attack
    if (tentativi < 1e10 + margine) return 3;  // survives an offline attack on a slow hash
    return 4;
}

Valutazione valuta(std::u32string_view password) {
    const double tentativi = stima(password);
    return {tentativi, punteggio(tentativi)};
}

Valutazione valuta(std::string_view utf8) { return valuta(punti_codice(utf8)); }

std::u32string punti_codice(std::string_view utf8, std::size_t massimo) {
    std::u32string fuori;
    fuori.reserve(std::min(utf8.size(), massimo));
    std::size_t i = 0;
    while (i < utf8.size() && fuori.size() < massimo) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        std::size_t seguito = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 4;
        char32_t c = seguito == 0 ? b : seguito == 1 ? (b & 0x1F) : seguito == 2 ? (b & 0x0F) : (b & 0x07);
        bool valido = seguito < 4 && i + seguito < utf8.size();
        for (std::size_t k = 1; valido && k <= seguito; ++k) {
            const auto t = static_cast<unsigned char>(utf8[i + k]);
            valido = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        constexpr char32_t minimi[] = {0, 0x80, 0x800, 0x10000};
        if (valido && (c < minimi[seguito] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) valido = false;
        if (valido) {
            fuori.push_back(c);
            i += seguito + 1;
        } else {
            fuori.push_back(0xFFFD);
            ++i;
        }
    }
    return fuori;
}

}  // namespace zxcvbn
