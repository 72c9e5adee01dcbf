#include "base/utf8.hpp"

namespace base {

namespace {

// The sequence that starts at byte `i`: its length and whether it is one well-formed code
// point. An ill-formed one is its maximal subpart: the longest prefix that could still begin a
// well-formed sequence (at least one byte), so that a lossy reader replaces it whole and goes
// on right after it.
struct Sequenza {
    std::size_t lunghezza;
    bool completa;
};

Sequenza sequenza(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return {1, true};
    // The second byte's range rules out overlong forms, surrogates and code points above U+10FFFF.
    std::size_t attesa = 0;
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) attesa = 2;
    else if (c == 0xE0) { attesa = 3; min2 = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) attesa = 3;
    else if (c == 0xED) { attesa = 3; max2 = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) attesa = 3;
    else if (c == 0xF0) { attesa = 4; min2 = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) attesa = 4;
    else if (c == 0xF4) { attesa = 4; max2 = 0x8F; }
    if (attesa == 0) return {1, false};
    std::size_t k = 1;
    for (; k < attesa && i + k < s.size(); ++k) {
        const unsigned char d = b(i + k);
        if (d < (k == 1 ? min2 : 0x80) || d > (k == 1 ? max2 : 0xBF)) break;
    }
    return {k, k == attesa};
}

}  // namespace

bool spazio_unicode(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::pair<char32_t, std::size_t> decodifica_utf8(std::string_view s, std::size_t i) {
    const auto [lunghezza, completa] = sequenza(s, i);
    if (!completa) return {0xFFFD, lunghezza};
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t c = lunghezza == 1 ? b : lunghezza == 2 ? (b & 0x1F) : lunghezza == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < lunghezza; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {c, lunghezza};
}

bool utf8_valido(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto [lunghezza, completa] = sequenza(s, i);
        if (!completa) return false;
        i += lunghezza;
    }
    return true;
}

std::string utf8_con_sostituzione(std::string_view byte) {
    static constexpr std::string_view sostituto = "\xEF\xBF\xBD";
    std::string fuori;
    fuori.reserve(byte.size());
    for (std::size_t i = 0; i < byte.size();) {
        const auto [lunghezza, completa] = sequenza(byte, i);
        if (completa)
            fuori.append(byte.substr(i, lunghezza));
        else
            fuori += sostituto;
        i += lunghezza;
    }
    return fuori;
}

std::size_t lunghezza_con_sostituzione(std::string_view byte) {
    std::size_t totale = 0;
    for (std::size_t i = 0; i < byte.size();) {
        const auto [lunghezza, completa] = sequenza(byte, i);
        totale += completa ? lunghezza : 3;
        i += lunghezza;
    }
    return totale;
}

std::string_view rifila_spazi(std::string_view s) {
    std::size_t inizio = 0;
    while (inizio < s.size()) {
        auto [c, n] = decodifica_utf8(s, inizio);
        if (!spazio_unicode(c)) break;
        inizio += n;
    }
    // Walk forward remembering where the last code point that is not white space ends.
    std::size_t fine = inizio;
    for (std::size_t i = inizio; i < s.size();) {
        auto [c, n] = decodifica_utf8(s, i);
        i += n;
        if (!spazio_unicode(c)) fine = i;
    }
    return s.substr(inizio, fine - inizio);
}

std::vector<std::string_view> parole_unicode(std::string_view testo) {
    std::vector<std::string_view> fuori;
    std::size_t inizio = 0;
    bool in_parola = false;
    for (std::size_t i = 0; i < testo.size();) {
        const auto [c, n] = decodifica_utf8(testo, i);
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

bool ha_controlli(std::string_view testo) {
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const auto c = static_cast<unsigned char>(testo[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < testo.size()) {
            const auto d = static_cast<unsigned char>(testo[i + 1]);
            if (d >= 0x80 && d <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace base
