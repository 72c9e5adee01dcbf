// The pattern matchers. Each finds every occurrence of its kind and prices it at once. The
// order of their reports matters for one span only (the search sorts them by span, stably):
// words before reversed words before l33t words, and so on, each list and each keyboard in a
// fixed order.

#include "corrispondenze.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "dati.hpp"

namespace zxcvbn {

namespace {

constexpr int anno_di_riferimento = 2017;
constexpr int spazio_minimo_anni = 20;

bool maiuscola_ascii(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool minuscola_ascii(char32_t c) { return c >= U'a' && c <= U'z'; }
bool cifra(char32_t c) { return c >= U'0' && c <= U'9'; }

// The lower case that matters for matching the (ASCII) word lists: A-Z, and the Kelvin sign,
// which lower-cases to k. Every other character is left as it is and matches no word; so is
// the dotted capital I, which full lower-casing turns into two characters (i and a combining
// dot) and which therefore matches no word either.
char32_t minuscola(char32_t c) {
    if (maiuscola_ascii(c)) return c + (U'a' - U'A');
    if (c == 0x212A) return U'k';
    return c;
}

// ---------------------------------------------------------------------------------------------
// Words

// How many ways of capitalising a word an attacker tries before this one: none for a word
// in lower case, one more for the common shapes (first letter, last letter, all capitals),
// otherwise every choice of up to min(upper, lower) capitals.
double varianti_maiuscole(std::u32string_view parola) {
    if (std::none_of(parola.begin(), parola.end(), maiuscola_ascii)) return 1;
    const bool resto_minuscolo = std::none_of(parola.begin() + 1, parola.end(), maiuscola_ascii);
    const bool inizio_minuscolo = std::none_of(parola.begin(), parola.end() - 1, maiuscola_ascii);
    if (parola.size() >= 2 && maiuscola_ascii(parola.front()) && resto_minuscolo) return 2;
    if (parola.size() >= 2 && maiuscola_ascii(parola.back()) && inizio_minuscolo) return 2;
    if (std::none_of(parola.begin(), parola.end(), minuscola_ascii)) return 2;
    double maiuscole = 0, minuscole = 0;
    for (char32_t c : parola) {
        if (maiuscola_ascii(c) || c == 0x212A) ++maiuscole;
        else if (minuscola_ascii(c)) ++minuscole;
    }
    double varianti = 0;
    for (double i = 1; i <= std::min(maiuscole, minuscole); ++i) varianti += combinazioni(maiuscole + minuscole, i);
    return varianti;
}

using Ranghi = std::array<std::uint16_t, dati::numero_liste>;

// The child of `nodo` for the character `c`, if the tree has one.
const dati::Nodo* figlio(const dati::Nodo& nodo, char32_t c) {
    if (c >= 0x80) return nullptr;
    const dati::Nodo* primo = dati::nodi + nodo.figli;
    const dati::Nodo* fine = primo + nodo.quanti;
    const char cercata = static_cast<char>(c);
    const dati::Nodo* trovato = std::lower_bound(primo, fine, cercata, [](const dati::Nodo& n, char x) { return n.lettera < x; });
    return trovato != fine && trovato->lettera == cercata ? trovato : nullptr;
}

// Calls `trovata(j, ranghi)` for every word equal to the lower-cased code points [inizio, j].
template <typename F>
void parole_da(std::u32string_view testo, std::size_t inizio, F&& trovata) {
    const dati::Nodo* nodo = &dati::nodi[0];
    for (std::size_t j = inizio; j < testo.size(); ++j) {
        nodo = figlio(*nodo, minuscola(testo[j]));
        if (nodo == nullptr) return;
        if (nodo->parola >= 0) trovata(j, dati::ranghi[nodo->parola]);
    }
}

// One match per list that holds the word, in the lists' order.
void aggiungi_parola(std::vector<Corrispondenza>& fuori, std::size_t i, std::size_t j, const Ranghi& ranghi,
                     double varianti) {
    for (auto rango : ranghi)
        if (rango != 0) fuori.push_back({i, j, rango * varianti});
}

void parole(std::u32string_view password, std::vector<Corrispondenza>& fuori) {
    for (std::size_t i = 0; i < password.size(); ++i)
        parole_da(password, i, [&](std::size_t j, const Ranghi& ranghi) {
            aggiungi_parola(fuori, i, j, ranghi, varianti_maiuscole(password.substr(i, j - i + 1)));
        });
}

void parole_rovesciate(std::u32string_view password, std::vector<Corrispondenza>& fuori) {
    const std::u32string rovescio(password.rbegin(), password.rend());
    const std::size_t n = password.size();
    for (std::size_t i = 0; i < n; ++i)
        parole_da(rovescio, i, [&](std::size_t j, const Ranghi& ranghi) {
            // Capitals are judged in the order the user typed them.
            const std::size_t a = n - 1 - j, b = n - 1 - i;
            aggiungi_parola(fuori, a, b, ranghi, 2 * varianti_maiuscole(password.substr(a, b - a + 1)));
        });
}

// ---------------------------------------------------------------------------------------------
// L33t words

struct VoceL33t {
    char lettera;
    std::string_view simboli;
};
constexpr std::array<VoceL33t, 12> tabella_l33t{{
    {'a', "4@"}, {'b', "8"}, {'c', "({[<"}, {'e', "3"}, {'g', "69"}, {'i', "1!|"},
    {'l', "1|7"}, {'o', "0"}, {'s', "$5"}, {'t', "+7"}, {'x', "%"}, {'z', "2"},
}};

// The table by symbol: each symbol's place (from 1) and the letters it may stand for (from 1).
struct Simboli {
    static constexpr std::size_t massimo = 24;
    std::array<std::uint8_t, 128> posto{};
    std::array<std::array<char, 4>, massimo> lettere{};
};
constexpr Simboli simboli_l33t = [] {
    Simboli t;
    std::uint8_t posti = 0;
    for (const auto& voce : tabella_l33t)
        for (char s : voce.simboli) {
            auto& posto = t.posto[static_cast<unsigned char>(s)];
            if (posto == 0) posto = ++posti;
            auto& lettere = t.lettere[posto];
            std::size_t v = 1;
            while (lettere[v] != 0) ++v;
            lettere[v] = voce.lettera;
        }
    return t;
}();

std::uint8_t posto_simbolo(char32_t c) { return c < 0x80 ? simboli_l33t.posto[c] : 0; }

// One way of reading the password's l33t symbols: for each symbol of the table, in 2 bits, the
// letter it stands for (none, or the first to third of its letters).
class Lettura {
public:
    // The letter `simbolo` stands for, 0 where it stands for itself.
    char lettera(char32_t simbolo) const {
        const auto p = posto_simbolo(simbolo);
        return p == 0 ? 0 : simboli_l33t.lettere[p][(bit_ >> (2 * p)) & 3];
    }
    Lettura con(char32_t simbolo, char lettera) const {
        const auto p = posto_simbolo(simbolo);
        std::uint64_t v = 1;
        while (simboli_l33t.lettere[p][v] != lettera) ++v;
        Lettura altra = *this;
        altra.bit_ = (bit_ & ~(std::uint64_t{3} << (2 * p))) | (v << (2 * p));
        return altra;
    }
    bool vuota() const { return bit_ == 0; }
    std::uint64_t bit() const { return bit_; }

private:
    std::uint64_t bit_ = 0;
};

// Every way of reading the symbols at once: each letter of the table takes one of its symbols
// present in the password, and a symbol that can stand for two letters (1 for i or l) gives a
// reading for each. The first of equal readings is kept, so the order is the table's.
std::vector<Lettura> letture_l33t(std::u32string_view password) {
    std::vector<Lettura> letture{Lettura{}};
    for (const auto& voce : tabella_l33t) {
        std::vector<Lettura> nuove;
        for (char simbolo : voce.simboli) {
            if (password.find(static_cast<char32_t>(simbolo)) == std::u32string_view::npos) continue;
            for (const auto& lettura : letture) {
                if (lettura.lettera(static_cast<char32_t>(simbolo)) != 0) nuove.push_back(lettura);  // as it was, and also
                nuove.push_back(lettura.con(static_cast<char32_t>(simbolo), voce.lettera));         // read this way
            }
        }
        if (nuove.empty()) continue;
        // Equal readings: the first one stays, in place.
        std::vector<std::size_t> ordine(nuove.size());
        for (std::size_t k = 0; k < ordine.size(); ++k) ordine[k] = k;
        std::stable_sort(ordine.begin(), ordine.end(), [&](std::size_t a, std::size_t b) { return nuove[a].bit() < nuove[b].bit(); });
        std::vector<bool> doppia(nuove.size());
        for (std::size_t k = 1; k < ordine.size(); ++k) doppia[ordine[k]] = nuove[ordine[k]].bit() == nuove[ordine[k - 1]].bit();
        letture.clear();
        for (std::size_t k = 0; k < nuove.size(); ++k)
            if (!doppia[k]) letture.push_back(nuove[k]);
    }
    return letture;
}

// The letter that `lettura` reads `c` as: its substitution, or `c` itself lower-cased.
char32_t letta(char32_t c, const Lettura& lettura) {
    const char l = lettura.lettera(c);
    return l != 0 ? static_cast<char32_t>(l) : minuscola(c);
}

// The extra guesses for substitutions: for each symbol used, all its places or none doubles
// the space, otherwise every choice of up to min(symbols, letters) places.
double varianti_l33t(std::u32string_view parola, const Lettura& lettura) {
    double varianti = 1;
    std::array<bool, Simboli::massimo> contato{};
    for (char32_t simbolo : parola) {
        const char lettera = lettura.lettera(simbolo);
        if (lettera == 0 || contato[posto_simbolo(simbolo)]) continue;
        contato[posto_simbolo(simbolo)] = true;
        double simboli = 0, lettere = 0;
        for (char32_t c : parola) {
            c = minuscola(c);
            if (c == simbolo) ++simboli;
            if (c == static_cast<char32_t>(lettera)) ++lettere;
        }
        if (simboli == 0 || lettere == 0) {
            varianti *= 2;
        } else {
            double possibili = 0;
            for (double i = 1; i <= std::min(simboli, lettere); ++i) possibili += combinazioni(simboli + lettere, i);
            varianti *= possibili;
        }
    }
    return varianti;
}

// The words of every reading, found in one walk of the word tree instead of one per reading
// (a password full of symbols has hundreds of readings): at a symbol the walk follows every
// letter it may stand for, and a word found is credited to the first reading that gives it.
// Only that first one counts: any later reading that gives the same word over the same span
// uses the same substitutions there, so it prices the word the same way.
void parole_l33t(std::u32string_view password, std::vector<Corrispondenza>& fuori) {
    const auto letture = letture_l33t(password);
    if (letture.front().vuota()) return;
    // For each symbol and each way of reading it (itself, or one of 26 letters), the readings
    // that read it so, as bits.
    const std::size_t parole_bit = (letture.size() + 63) / 64;
    auto insieme = [](std::uint8_t posto, char32_t letto) {
        return posto * 27 + (letto >= U'a' && letto <= U'z' ? letto - U'a' + 1 : 0);
    };
    std::vector<std::uint64_t> bit(Simboli::massimo * 27 * parole_bit);
    std::vector<char> presente(Simboli::massimo * 27);
    std::array<bool, Simboli::massimo> fatto{};
    for (char32_t c : password) {
        const auto p = posto_simbolo(c);
        if (p == 0 || fatto[p]) continue;
        fatto[p] = true;
        for (std::size_t r = 0; r < letture.size(); ++r) {
            const auto k = insieme(p, letta(c, letture[r]));
            presente[k] = 1;
            bit[k * parole_bit + r / 64] |= std::uint64_t{1} << (r % 64);
        }
    }
    // What each character may be read as.
    std::vector<std::u32string> possibili(password.size());
    for (std::size_t k = 0; k < password.size(); ++k) {
        const char32_t c = password[k];
        possibili[k].push_back(minuscola(c));
        if (const auto p = posto_simbolo(c); p != 0)
            for (char32_t lettera = U'a'; lettera <= U'z'; ++lettera)
                if (presente[insieme(p, lettera)]) possibili[k].push_back(lettera);
    }

    struct Trovata {
        std::size_t i, j, lettura;
        const Ranghi* ranghi;
    };
    std::vector<Trovata> trovate;
    std::u32string lettere;  // the letters of the walk so far
    std::vector<std::uint64_t> comuni(parole_bit);
    auto prova = [&](std::size_t i, std::size_t j, const Ranghi& ranghi) {
        // A single character read as l33t is too weak a sign: the reference ignores it.
        if (j == i) return;
        const auto token = password.substr(i, j - i + 1);
        bool semplice = true;  // no substitution in use: a plain word, found already
        for (std::size_t k = 0; k < token.size(); ++k) semplice = semplice && minuscola(token[k]) == lettere[k];
        if (semplice) return;
        std::fill(comuni.begin(), comuni.end(), ~std::uint64_t{0});
        for (std::size_t k = 0; k < token.size(); ++k) {
            const auto p = posto_simbolo(token[k]);
            if (p == 0) continue;
            const auto insieme_k = insieme(p, lettere[k]);
            if (!presente[insieme_k]) return;  // no reading reads this symbol so
            for (std::size_t w = 0; w < parole_bit; ++w) comuni[w] &= bit[insieme_k * parole_bit + w];
        }
        for (std::size_t w = 0; w < parole_bit; ++w)
            if (comuni[w] != 0) {
                const std::size_t r = w * 64 + static_cast<std::size_t>(std::countr_zero(comuni[w]));
                if (r < letture.size()) trovate.push_back({i, j, r, &ranghi});
                return;
            }
    };
    auto cammina = [&](auto& se_stessa, const dati::Nodo& nodo, std::size_t i, std::size_t j) -> void {
        if (j == password.size()) return;
        for (char32_t c : possibili[j]) {
            const dati::Nodo* dopo = figlio(nodo, c);
            if (dopo == nullptr) continue;
            lettere.push_back(c);
            if (dopo->parola >= 0) prova(i, j, dati::ranghi[dopo->parola]);
            se_stessa(se_stessa, *dopo, i, j + 1);
            lettere.pop_back();
        }
    };
    for (std::size_t i = 0; i < password.size(); ++i) cammina(cammina, dati::nodi[0], i, i);
    // Over one span, the words in the order of their readings.
    std::sort(trovate.begin(), trovate.end(),
              [](const Trovata& a, const Trovata& b) { return std::tie(a.i, a.j, a.lettura) < std::tie(b.i, b.j, b.lettura); });
    for (const auto& t : trovate) {
        const auto token = password.substr(t.i, t.j - t.i + 1);
        aggiungi_parola(fuori, t.i, t.j, *t.ranghi, varianti_maiuscole(token) * varianti_l33t(token, letture[t.lettura]));
    }
}

// ---------------------------------------------------------------------------------------------
// Keyboard walks

struct Grafo {
    const dati::Grafo* dati;
    std::array<const dati::Tasto*, 128> tasti{};
    double posizioni = 0;   // keys to start from
    double grado = 0;       // average number of neighbours
};

std::array<Grafo, dati::numero_grafi> costruisci_grafi() {
    std::array<Grafo, dati::numero_grafi> grafi;
    for (std::size_t g = 0; g < dati::numero_grafi; ++g) {
        const auto& d = dati::grafi[g];
        grafi[g].dati = &d;
        double vicini = 0;
        for (std::size_t t = 0; t < d.numero_tasti; ++t) {
            grafi[g].tasti[static_cast<unsigned char>(d.tasti[t].carattere) & 0x7F] = &d.tasti[t];
            for (std::size_t v = 0; v < d.direzioni; ++v) vicini += *d.tasti[t].vicini[v] != '\0';
        }
        grafi[g].posizioni = static_cast<double>(d.numero_tasti);
        grafi[g].grado = vicini / static_cast<double>(d.numero_tasti);
    }
    return grafi;
}

const std::array<Grafo, dati::numero_grafi>& grafi() {
    static const auto costruiti = costruisci_grafi();
    return costruiti;
}

// The characters typed with shift on a full keyboard.
bool con_maiuscolo(char32_t c) {
    return c < 0x80 && std::u32string_view(U"~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?").find(c) != std::u32string_view::npos;
}

double tentativi_cammino(const Grafo& riferimento, double lunghezza, double svolte, double maiuscoli) {
    double tentativi = 0;
    // Walks of length up to L with up to t turns, from any key.
    for (double i = 2; i <= lunghezza; ++i) {
        const double svolte_possibili = std::min(svolte, i - 1) + 1;
        for (double j = 1; j < svolte_possibili; ++j)
            tentativi += combinazioni(i - 1, j - 1) * riferimento.posizioni * std::pow(riferimento.grado, j);
    }
    if (maiuscoli > 0) {
        const double normali = lunghezza - maiuscoli;
        if (normali == 0) {
            tentativi *= 2;
        } else {
            double varianti = 0;
            for (double i = 1; i <= std::min(maiuscoli, normali); ++i) varianti += combinazioni(maiuscoli + normali, i);
            tentativi *= varianti;
        }
    }
    return tentativi;
}

void cammini(std::u32string_view password, std::vector<Corrispondenza>& fuori) {
    const auto& tutti = grafi();
    // Full keyboards are priced on the qwerty layout, keypads on the plain keypad.
    const Grafo& tastiera = tutti[0];
    const Grafo& tastierino = tutti[2];
    for (const auto& grafo : tutti) {
        const Grafo& riferimento = grafo.dati->tastiera ? tastiera : tastierino;
        std::size_t i = 0;
        while (i + 1 < password.size()) {
            std::size_t j = i + 1;
            std::optional<std::size_t> ultima_direzione;
            double svolte = 0;
            double maiuscoli = grafo.dati->tastiera && con_maiuscolo(password[i]) ? 1 : 0;
            while (true) {
                const char32_t prima = password[j - 1];
                const dati::Tasto* tasto = prima < 0x80 ? grafo.tasti[prima] : nullptr;
                bool trovato = false;
                if (j < password.size() && tasto != nullptr) {
                    const char32_t ora = password[j];
                    for (std::size_t direzione = 0; direzione < grafo.dati->direzioni && !trovato; ++direzione) {
                        std::string_view vicino = tasto->vicini[direzione];
                        auto posto = ora < 0x80 ? vicino.find(static_cast<char>(ora)) : std::string_view::npos;
                        if (posto == std::string_view::npos) continue;
                        trovato = true;
                        if (posto == 1) ++maiuscoli;  // the shifted character of that key
                        if (ultima_direzione != direzione) {
                            ++svolte;  // every walk starts with a turn
                            ultima_direzione = direzione;
                        }
                    }
                }
                if (trovato) {
                    ++j;
                    continue;
                }
                if (j - i > 2)
                    fuori.push_back({i, j - 1, tentativi_cammino(riferimento, static_cast<double>(j - i), svolte, maiuscoli)});
                i = j;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Repeats

bool uguali(std::u32string_view s, std::size_t a, std::size_t b, std::size_t lunghezza) {
    return s.compare(a, lunghezza, s, b, lunghezza) == 0;
}

// How many characters from `inizio` the group of a repeat may span: up to a line feed, which
// the reference's pattern does not let a group cross.
std::size_t spazio_gruppo(std::u32string_view s, std::size_t inizio) {
    auto a_capo = s.find(U'\n', inizio);
    return (a_capo == std::u32string_view::npos ? s.size() : a_capo) - inizio;
}

// The length of `gruppo` characters from `inizio` followed by as many copies as there are.
std::size_t lunghezza_ripetizione(std::u32string_view s, std::size_t inizio, std::size_t gruppo) {
    std::size_t fine = inizio + gruppo;
    while (fine + gruppo <= s.size() && uguali(s, inizio, fine, gruppo)) fine += gruppo;
    return fine - inizio;
}

// A repeated group found the two ways a pattern would: the longest group that repeats at the
// first place where any does ("greedy") and the shortest one ("lazy"). The longer whole match
// wins; its unit is the shortest group the whole is made of.
void ripetizioni(std::u32string_view password, std::vector<Corrispondenza>& fuori) {
    std::size_t da = 0;
    while (da < password.size()) {
        std::size_t inizio = da, corto = 0, lungo = 0;
        for (; inizio < password.size(); ++inizio) {
            const std::size_t massimo = std::min(spazio_gruppo(password, inizio), (password.size() - inizio) / 2);
            for (std::size_t g = 1; g <= massimo && corto == 0; ++g)
                if (uguali(password, inizio, inizio + g, g)) corto = g;
            if (corto == 0) continue;
            for (std::size_t g = massimo; g >= 1 && lungo == 0; --g)
                if (uguali(password, inizio, inizio + g, g)) lungo = g;
            break;
        }
        if (corto == 0) break;
        const std::size_t tutto_lungo = lunghezza_ripetizione(password, inizio, lungo);
        const std::size_t tutto_corto = lunghezza_ripetizione(password, inizio, corto);
        std::size_t lunghezza = tutto_corto, unita = corto;
        if (tutto_lungo > tutto_corto) {
            lunghezza = tutto_lungo;
            for (unita = 1; unita < lunghezza; ++unita)
                if (lunghezza % unita == 0 && lunghezza_ripetizione(password.substr(inizio, lunghezza), 0, unita) == lunghezza) break;
        }
        const double base = stima(password.substr(inizio, unita));
        fuori.push_back({inizio, inizio + lunghezza - 1, base * static_cast<double>(lunghezza / unita)});
        da = inizio + lunghezza;
    }
}

// ---------------------------------------------------------------------------------------------
// Sequences

// Runs of characters whose code points step by the same amount, up to 5 either way (abcd,
// 9753, ZYX, also Greek or Cyrillic letters). Runs of two count only for a step of one.
void sequenze(std::u32string_view password, std::vector<Corrispondenza>& fuori) {
    if (password.size() <= 1) return;
    auto aggiungi = [&](std::size_t i, std::size_t j, std::int64_t passo) {
        if (!(j - i > 1 || std::llabs(passo) == 1)) return;
        if (passo == 0 || std::llabs(passo) > 5) return;
        const char32_t primo = password[i];
        double base = std::u32string_view(U"aAzZ019").find(primo) != std::u32string_view::npos ? 4 : cifra(primo) ? 10 : 26;
        if (passo < 0) base *= 2;
        fuori.push_back({i, j, base * static_cast<double>(j - i + 1)});
    };
    std::size_t i = 0;
    std::optional<std::int64_t> ultimo;
    for (std::size_t k = 1; k < password.size(); ++k) {
        const std::int64_t passo = static_cast<std::int64_t>(password[k]) - static_cast<std::int64_t>(password[k - 1]);
        if (!ultimo) ultimo = passo;
        if (passo == *ultimo) continue;
        aggiungi(i, k - 1, *ultimo);
        i = k - 1;
        ultimo = passo;
    }
    aggiungi(i, password.size() - 1, *ultimo);
}

// ---------------------------------------------------------------------------------------------
// Recent years and dates

double spazio_anni(int anno) { return std::max(std::abs(anno - anno_di_riferimento), spazio_minimo_anni); }

// 1900-2019, four digits, left to right without overlap.
void anni_recenti(std::u32string_view password, std::vector<Corrispondenza>& fuori) {
    for (std::size_t p = 0; p + 4 <= password.size();) {
        const auto s = password.substr(p, 4);
        const bool anno = cifra(s[2]) && cifra(s[3]) &&
                          ((s[0] == U'1' && s[1] == U'9') || (s[0] == U'2' && s[1] == U'0' && (s[2] == U'0' || s[2] == U'1')));
        if (!anno) {
            ++p;
            continue;
        }
        const int valore = static_cast<int>((s[0] - U'0') * 1000 + (s[1] - U'0') * 100 + (s[2] - U'0') * 10 + (s[3] - U'0'));
        fuori.push_back({p, p + 3, spazio_anni(valore)});
        p += 4;
    }
}

constexpr int anno_minimo = 1000;
constexpr int anno_massimo = 2050;

std::optional<std::pair<int, int>> giorno_mese(int a, int b) {
    if (a >= 1 && a <= 31 && b >= 1 && b <= 12) return std::pair(a, b);
    if (b >= 1 && b <= 31 && a >= 1 && a <= 12) return std::pair(b, a);
    return std::nullopt;
}

// The year of three numbers read as a day, a month and a year in some order, if they can be:
// the year first or last, four digits (1000-2050) or two (51-99 -> 19xx, else 20xx).
std::optional<int> anno_della_data(std::array<int, 3> n) {
    if (n[1] > 31 || n[1] <= 0) return std::nullopt;
    int sopra_12 = 0, sopra_31 = 0, sotto_1 = 0;
    for (int x : n) {
        if ((x > 99 && x < anno_minimo) || x > anno_massimo) return std::nullopt;
        sopra_31 += x > 31;
        sopra_12 += x > 12;
        sotto_1 += x <= 0;
    }
    if (sopra_31 >= 2 || sopra_12 == 3 || sotto_1 >= 2) return std::nullopt;
    const std::array<std::array<int, 3>, 2> divisioni{{{n[2], n[0], n[1]}, {n[0], n[1], n[2]}}};
    for (const auto& [anno, a, b] : divisioni)
        if (anno >= anno_minimo && anno <= anno_massimo) {
            if (!giorno_mese(a, b)) return std::nullopt;  // a four-digit year leaves no other reading
            return anno;
        }
    for (const auto& [anno, a, b] : divisioni)
        if (giorno_mese(a, b)) return anno > 99 ? anno : anno > 50 ? anno + 1900 : anno + 2000;
    return std::nullopt;
}

int numero(std::u32string_view cifre) {
    int v = 0;
    for (char32_t c : cifre) v = v * 10 + static_cast<int>(c - U'0');
    return v;
}

// Python's (and Unicode's) white space, which a date may use as its separator.
bool spazio(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool separatore(char32_t c) { return spazio(c) || c == U'/' || c == U'\\' || c == U'_' || c == U'.' || c == U'-'; }

struct Data {
    std::size_t i, j;
    int anno;
    bool separata;
};

void date(std::u32string_view password, std::vector<Corrispondenza>& fuori) {
    // Where the second and third numbers start, for a run of 4 to 8 digits.
    static const std::array<std::vector<std::pair<std::size_t, std::size_t>>, 9> tagli{{
        {}, {}, {}, {},
        {{1, 2}, {2, 3}},
        {{1, 3}, {2, 3}},
        {{1, 2}, {2, 4}, {4, 5}},
        {{1, 3}, {2, 3}, {4, 5}, {4, 6}},
        {{2, 4}, {4, 6}},
    }};
    const std::size_t n = password.size();
    std::vector<Data> trovate;
    for (std::size_t i = 0; i + 3 < n; ++i)
        for (std::size_t j = i + 3; j < i + 8 && j < n; ++j) {
            const auto token = password.substr(i, j - i + 1);
            if (!std::all_of(token.begin(), token.end(), cifra)) continue;
            std::optional<int> migliore;
            // Of the readings, the year nearest the reference year, the first on a tie.
            for (const auto& [k, l] : tagli[token.size()]) {
                auto anno = anno_della_data({numero(token.substr(0, k)), numero(token.substr(k, l - k)), numero(token.substr(l))});
                if (anno && (!migliore || std::abs(*anno - anno_di_riferimento) < std::abs(*migliore - anno_di_riferimento)))
                    migliore = anno;
            }
            if (migliore) trovate.push_back({i, j, *migliore, false});
        }
    for (std::size_t i = 0; i + 5 < n; ++i)
        for (std::size_t j = i + 5; j < i + 10 && j < n; ++j) {
            // 1-4 digits, a separator, 1-2 digits, the same separator, 1-4 digits.
            const auto token = password.substr(i, j - i + 1);
            std::size_t p = 0;
            while (p < token.size() && cifra(token[p])) ++p;
            const std::size_t primo = p;
            if (primo < 1 || primo > 4 || p >= token.size() || !separatore(token[p])) continue;
            const char32_t sep = token[p++];
            const std::size_t inizio_secondo = p;
            while (p < token.size() && cifra(token[p])) ++p;
            const std::size_t secondo = p - inizio_secondo;
            if (secondo < 1 || secondo > 2 || p >= token.size() || token[p] != sep) continue;
            const std::size_t inizio_terzo = ++p;
            while (p < token.size() && cifra(token[p])) ++p;
            const std::size_t terzo = p - inizio_terzo;
            if (p != token.size() || terzo < 1 || terzo > 4) continue;
            auto anno = anno_della_data({numero(token.substr(0, primo)), numero(token.substr(inizio_secondo, secondo)),
                                         numero(token.substr(inizio_terzo))});
            if (anno) trovate.push_back({i, j, *anno, true});
        }
    // A date inside a longer one is noise ("2015_06_04" also holds 15_06_04 and more).
    std::vector<Data> tenute;
    for (const auto& d : trovate) {
        const bool dentro = std::any_of(trovate.begin(), trovate.end(), [&](const Data& altra) {
            return (altra.i != d.i || altra.j != d.j) && altra.i <= d.i && altra.j >= d.j;
        });
        if (!dentro) tenute.push_back(d);
    }
    for (const auto& d : tenute) fuori.push_back({d.i, d.j, spazio_anni(d.anno) * 365 * (d.separata ? 4 : 1)});
}

}  // namespace

double combinazioni(double n, double k) {
    if (k > n) return 0;
    if (k == 0) return 1;
    double r = 1;
    for (double d = 1; d <= k; ++d) {
        r *= n;
        r /= d;
        n -= 1;
    }
    return r;
}

std::vector<Corrispondenza> tutte_le_corrispondenze(std::u32string_view password) {
    std::vector<Corrispondenza> tutte;
    parole(password, tutte);
    parole_rovesciate(password, tutte);
    parole_l33t(password, tutte);
    cammini(password, tutte);
    ripetizioni(password, tutte);
    sequenze(password, tutte);
    anni_recenti(password, tutte);
    date(password, tutte);
    return tutte;
}

}  // namespace zxcvbn
