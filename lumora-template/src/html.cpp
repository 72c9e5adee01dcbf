#include "lumora/template/html.hpp"

namespace lumora::tema {
namespace {

bool spazio(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string minuscolo(std::string_view s) {
    std::string fuori(s);
    for (char& c : fuori)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return fuori;
}

// The attributes of the tag content `c`, starting at `i` (just after the name).
std::vector<Attributo> attributi(std::string_view c, std::size_t i) {
    std::vector<Attributo> fuori;
    const std::size_t n = c.size();
    for (;;) {
        while (i < n && (spazio(c[i]) || c[i] == '/')) ++i;
        if (i >= n) break;
        const std::size_t inizio_nome = i;
        while (i < n && !spazio(c[i]) && c[i] != '/' && c[i] != '=') ++i;
        if (i == inizio_nome) break;  // the next character is '=': nothing more to read here
        Attributo a{minuscolo(c.substr(inizio_nome, i - inizio_nome)), {}};
        std::size_t j = i;
        while (j < n && spazio(c[j])) ++j;
        if (j < n && c[j] == '=') {
            ++j;
            while (j < n && spazio(c[j])) ++j;
            if (j < n && (c[j] == '"' || c[j] == '\'')) {
                const char virgoletta = c[j];
                const std::size_t chiusa = c.find(virgoletta, j + 1);
                if (chiusa == std::string_view::npos) {
                    a.valore = std::string(c.substr(j + 1));
                    j = n;
                } else {
                    a.valore = std::string(c.substr(j + 1, chiusa - j - 1));
                    j = chiusa + 1;
                }
            } else {
                const std::size_t inizio = j;
                while (j < n && !spazio(c[j])) ++j;
                a.valore = std::string(c.substr(inizio, j - inizio));
            }
            i = j;
        } else {
            // A bare attribute: the next one starts at the next non-blank character.
            i = j;
        }
        fuori.push_back(std::move(a));
    }
    return fuori;
}

}  // namespace

std::vector<Elemento> elementi_html(std::string_view testo) {
    std::vector<Elemento> elementi;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t apre = testo.find('<', pos);
        if (apre == std::string_view::npos) break;
        const std::string_view t = testo.substr(apre + 1);
        if (t.empty()) break;
        if (t.starts_with("!--")) {
            const std::size_t chiude = t.find("-->");
            if (chiude == std::string_view::npos) break;
            pos = apre + 1 + chiude + 3;
            continue;
        }
        char virgoletta = 0;
        std::size_t fine = std::string_view::npos;
        for (std::size_t k = 0; k < t.size(); ++k) {
            const char ch = t[k];
            if (virgoletta) {
                if (ch == virgoletta) virgoletta = 0;
            } else if (ch == '"' || ch == '\'') {
                virgoletta = ch;
            } else if (ch == '>') {
                fine = k;
                break;
            }
        }
        if (fine == std::string_view::npos) break;
        const std::string_view c = t.substr(0, fine);
        pos = apre + 1 + fine + 1;
        if (!c.empty() && (c.front() == '!' || c.front() == '/' || c.front() == '?')) continue;
        std::size_t i = 0;
        while (i < c.size() && !spazio(c[i]) && c[i] != '/') ++i;
        elementi.push_back({minuscolo(c.substr(0, i)), attributi(c, i)});
    }
    return elementi;
}

}  // namespace lumora::tema
