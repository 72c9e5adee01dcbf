#include "lumora/utf8.hpp"

#include <cstddef>
#include <utility>

namespace lumora {

namespace {

bool spazio_unicode(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point that starts at byte `i` and its length in bytes.
std::pair<char32_t, std::size_t> decodifica(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t lunghezza = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + lunghezza > s.size()) return {0xFFFD, 1};
    char32_t c = lunghezza == 1 ? b : lunghezza == 2 ? (b & 0x1F) : lunghezza == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < lunghezza; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {c, lunghezza};
}

}  // namespace

bool testo_utf8_valido(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t c;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            c = b & 0x07;
        } else {
            return false;
        }
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

std::string_view rifila_spazi(std::string_view s) {
    std::size_t inizio = 0;
    while (inizio < s.size()) {
        auto [c, n] = decodifica(s, inizio);
        if (!spazio_unicode(c)) break;
        inizio += n;
    }
    // Walk forward remembering where the last code point that is not white space ends.
    std::size_t fine = inizio;
    for (std::size_t i = inizio; i < s.size();) {
        auto [c, n] = decodifica(s, i);
        i += n;
        if (!spazio_unicode(c)) fine = i;
    }
    return s.substr(inizio, fine - inizio);
}

}  // namespace lumora
