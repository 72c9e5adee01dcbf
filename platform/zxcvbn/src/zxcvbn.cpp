#include "zxcvbn/zxcvbn.hpp"

#include <algorithm>
#include <cstdint>

#include "base/utf8.hpp"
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
    for (std::size_t i = 0; i < utf8.size() && fuori.size() < massimo;) {
        const auto [c, n] = base::decodifica_utf8(utf8, i);
        fuori.push_back(c);
        i += n;
    }
    return fuori;
}

}  // namespace zxcvbn
