// Strict parsing of Unicode language identifiers.

#include "fluent/lingua.hpp"

#include <algorithm>

namespace fluent {
namespace {

// Only ASCII letters and digits count; any other byte, UTF-8 included, fails every subtag test.
bool lettera(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool cifra(char c) { return c >= '0' && c <= '9'; }

bool tutte_lettere(std::string_view s) { return std::all_of(s.begin(), s.end(), lettera); }
bool tutte_cifre(std::string_view s) { return std::all_of(s.begin(), s.end(), cifra); }
bool alfanumerica(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return lettera(c) || cifra(c); });
}

// Changes ASCII case only and leaves other bytes as they are.
std::string minuscola(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string maiuscola(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Two, three, or five to eight letters: "it" and "ita" pass, while four letters such as "root"
// never do.
bool e_lingua(std::string_view s) {
    return tutte_lettere(s) && ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8));
}
bool e_script(std::string_view s) { return s.size() == 4 && tutte_lettere(s); }
// Either two letters, such as "IT", or three digits, such as "039".
bool e_regione(std::string_view s) {
    return (s.size() == 2 && tutte_lettere(s)) || (s.size() == 3 && tutte_cifre(s));
}
// Five to eight letters or digits, or four characters starting with a digit, e.g. "1996".
bool e_variante(std::string_view s) {
    if (!alfanumerica(s)) return false;
    return (s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && cifra(s[0]));
}

}  // namespace

// Joins the normalized subtags with hyphens, e.g. "sr-Latn-RS".
std::string IdLingua::testo() const {
    std::string r = lingua;
    if (!script.empty()) r += "-" + script;
    if (!regione.empty()) r += "-" + regione;
    for (const auto& v : varianti) r += "-" + v;
    return r;
}

// Accepts hyphen or underscore separators and normalizes case, so "SR_latn_rs" becomes sr, Latn,
// RS. Script and region are optional but must come in that order, and everything after them must
// be a variant, so "en-US-Latn" is rejected.
std::optional<IdLingua> analizza_id_lingua(std::string_view testo) {
    std::vector<std::string_view> parti;
    std::size_t inizio = 0;
    for (std::size_t i = 0; i <= testo.size(); ++i) {
        if (i == testo.size() || testo[i] == '-' || testo[i] == '_') {
            // An empty subtag (leading, trailing or doubled separator) is never valid.
            if (i == inizio) return std::nullopt;
            parti.push_back(testo.substr(inizio, i - inizio));
            inizio = i + 1;
        }
    }
    // parti is never empty here, since empty input already failed at the first separator check.
    IdLingua id;
    std::size_t k = 0;
    // The identifier always starts with its language subtag: a bare script ("Latn") or the
    // four letters "root" name no language here.
    if (!e_lingua(parti[0])) return std::nullopt;
    id.lingua = minuscola(parti[k++]);
    if (k < parti.size() && e_script(parti[k])) {
        std::string s = minuscola(parti[k++]);
        // Title case: "LATN" or "latn" becomes "Latn".
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
        id.script = s;
    }
    if (k < parti.size() && e_regione(parti[k])) id.regione = maiuscola(parti[k++]);
    for (; k < parti.size(); ++k) {
        if (!e_variante(parti[k])) return std::nullopt;
        std::string v = minuscola(parti[k]);
        // A variant written twice makes the identifier ill-formed.
        if (std::find(id.varianti.begin(), id.varianti.end(), v) != id.varianti.end())
            return std::nullopt;
        id.varianti.push_back(std::move(v));
    }
    return id;
}

}  // namespace fluent
