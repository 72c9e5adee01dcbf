#include "utf8.hpp"

#include <cstddef>
#include <utility>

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

namespace lumora::tema {
namespace {

// The code point at `i` and its length; ill-formed bytes give U+FFFD with length 1.
std::pair<char32_t, std::size_t> decodifica(std::string_view t, std::size_t i) {
    const std::size_t n = sequenza(t, i);
    if (n == 0) return {U'\uFFFD', 1};
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(t[i + k])); };
    switch (n) {
        case 1: return {b(0), 1};
        case 2: return {((b(0) & 0x1F) << 6) | (b(1) & 0x3F), 2};
        case 3: return {((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
        default: return {((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F), 4};
    }
}

}  // namespace

bool spazio_unicode(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::vector<std::string_view> parole(std::string_view testo) {
    std::vector<std::string_view> fuori;
    std::size_t inizio = 0;
    bool in_parola = false;
    for (std::size_t i = 0; i < testo.size();) {
        const auto [c, n] = decodifica(testo, i);
        if (spazio_unicode(c)) {
            if (in_parola) fuori.push_back(testo.substr(inizio, i - inizio));
            in_parola = false;
        } else if (!in_parola) {
            in_parola = true;
            inizio = i;
        }
        i += n;
    }
    if (in_parola) fuori.push_back(testo.substr(inizio));
    return fuori;
}

std::string_view senza_spazi(std::string_view testo) {
    std::size_t inizio = 0;
    std::size_t fine = 0;  // one past the last non-space character
    bool trovato = false;
    for (std::size_t i = 0; i < testo.size();) {
        const auto [c, n] = decodifica(testo, i);
        if (!spazio_unicode(c)) {
            if (!trovato) inizio = i;
            trovato = true;
            fine = i + n;
        }
        i += n;
    }
    return trovato ? testo.substr(inizio, fine - inizio) : std::string_view{};
}

}  // namespace lumora::tema
