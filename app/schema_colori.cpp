#include "schema_colori.hpp"

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/parole.hpp"
#include "lumora/template/file_tema.hpp"

namespace lumora::app {

namespace {

std::string minuscolo(std::string_view testo) {
    std::string r(testo);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

// CSS white space, which has no vertical tab.
std::string_view spoglia(std::string_view testo) { return base::rifila(testo, " \t\r\n\f"); }

// The sheet without its comments; strings are kept whole, so a "/*" inside one stays.
std::string senza_commenti(std::string_view foglio) {
    std::string r;
    for (std::size_t i = 0; i < foglio.size();) {
        char c = foglio[i];
        if (c == '/' && i + 1 < foglio.size() && foglio[i + 1] == '*') {
            auto fine = foglio.find("*/", i + 2);
            i = fine == std::string_view::npos ? foglio.size() : fine + 2;
            r.push_back(' ');
            continue;
        }
        r.push_back(c);
        ++i;
        if (c == '"' || c == '\'') {
            while (i < foglio.size() && foglio[i] != c) {
                if (foglio[i] == '\\' && i + 1 < foglio.size()) r.push_back(foglio[i++]);
                r.push_back(foglio[i++]);
            }
            if (i < foglio.size()) r.push_back(foglio[i++]);
        }
    }
    return r;
}

// The first of `fermate` at or after `i` outside strings, brackets and parentheses, or the end.
std::size_t trova(std::string_view testo, std::size_t i, std::string_view fermate) {
    int annidamento = 0;
    for (; i < testo.size(); ++i) {
        char c = testo[i];
        if (annidamento == 0 && fermate.find(c) != std::string_view::npos) return i;
        if (c == '"' || c == '\'') {
            for (++i; i < testo.size() && testo[i] != c; ++i)
                if (testo[i] == '\\') ++i;
        } else if (c == '(' || c == '[') {
            ++annidamento;
        } else if ((c == ')' || c == ']') && annidamento > 0) {
            --annidamento;
        }
    }
    return testo.size();
}

// The end of the block opened at `apertura` (the index of its closing brace, or the end).
std::size_t fine_blocco(std::string_view testo, std::size_t apertura) {
    int livello = 0;
    for (std::size_t i = apertura;;) {
        i = trova(testo, i, "{}");
        if (i == testo.size()) return i;
        livello += testo[i] == '{' ? 1 : -1;
        if (livello == 0) return i;
        ++i;
    }
}

// How a selector list reaches the root element: 2 for `:root`, 1 for `html`, 0 not at all.
int peso_radice(std::string_view selettori) {
    int peso = 0;
    for (std::size_t i = 0; i <= selettori.size();) {
        auto virgola = trova(selettori, i, ",");
        auto uno = minuscolo(spoglia(selettori.substr(i, virgola - i)));
        if (uno == ":root") peso = std::max(peso, 2);
        if (uno == "html") peso = std::max(peso, 1);
        i = virgola + 1;
    }
    return peso;
}

}  // namespace

bool foglio_scuro(std::string_view originale) {
    const std::string foglio = senza_commenti(originale);
    const std::string_view testo = foglio;
    // The winning declaration so far: (important, root weight, order) and its value.
    std::tuple<bool, int, std::size_t> migliore{false, 0, 0};
    std::string valore;
    bool trovato = false;
    std::size_t ordine = 0;
    for (std::size_t i = 0; i < testo.size();) {
        auto segno = trova(testo, i, "{;");
        if (segno == testo.size()) break;
        auto preambolo = spoglia(testo.substr(i, segno - i));
        if (testo[segno] == ';') {  // a statement such as @import
            i = segno + 1;
            continue;
        }
        auto fine = fine_blocco(testo, segno);
        int peso = preambolo.starts_with('@') ? 0 : peso_radice(preambolo);
        if (peso > 0) {
            auto blocco = testo.substr(segno + 1, fine - segno - 1);
            for (std::size_t j = 0; j < blocco.size();) {
                auto punto_e_virgola = trova(blocco, j, ";{");
                if (punto_e_virgola < blocco.size() && blocco[punto_e_virgola] == '{') {
                    // A nested rule: not a declaration of this one.
                    j = fine_blocco(blocco, punto_e_virgola) + 1;
                    continue;
                }
                auto dichiarazione = blocco.substr(j, punto_e_virgola - j);
                j = punto_e_virgola + 1;
                auto due_punti = trova(dichiarazione, 0, ":");
                if (due_punti == dichiarazione.size()) continue;
                if (minuscolo(spoglia(dichiarazione.substr(0, due_punti))) != "color-scheme") continue;
                std::string v = minuscolo(spoglia(dichiarazione.substr(due_punti + 1)));
                bool importante = false;
                if (auto esclamativo = v.rfind('!'); esclamativo != std::string::npos) {
                    auto parola = spoglia(std::string_view(v).substr(esclamativo + 1));
                    if (parola != "important") continue;  // not a valid declaration
                    importante = true;
                    v.resize(esclamativo);
                }
                std::tuple<bool, int, std::size_t> chiave{importante, peso, ++ordine};
                if (!trovato || chiave > migliore) {
                    migliore = chiave;
                    valore = v;
                    trovato = true;
                }
            }
        }
        i = fine + 1;
    }
    if (!trovato) return false;
    bool scuro = false, chiaro = false;
    std::istringstream parole(valore);
    for (std::string parola; parole >> parola;) {
        scuro = scuro || parola == "dark";
        chiaro = chiaro || parola == "light";
    }
    return scuro && !chiaro;
}

bool tema_scuro(const tema::TemaCaricato& tema) {
    auto foglio = tema::leggi_file_tema(tema.cartella, "stile.css");
    return foglio && foglio_scuro(*foglio);
}

}  // namespace lumora::app
