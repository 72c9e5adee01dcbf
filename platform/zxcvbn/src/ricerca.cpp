// The search for the cheapest way to guess the whole password: a dynamic programme over the
// prefixes, keeping for each prefix and each number of parts l the best sequence found so far.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "corrispondenze.hpp"

namespace zxcvbn {

namespace {

// An attacker tries sequences of fewer parts first: at least this many guesses per part more.
constexpr double tentativi_per_parte = 1e4;
// The least a part of the password may cost, so that a short pattern never looks cheaper than
// the unguessable characters around it.
constexpr double minimo_un_carattere = 10;
constexpr double minimo_piu_caratteri = 50;

// The best sequence of `parti` parts found so far for one prefix.
struct Voce {
    std::size_t parti;
    double totale;      // parti! * prodotto + 10^4^(parti - 1)
    double prodotto;    // the product of the parts' guesses
    bool forza_bruta;   // its last part is an unguessable stretch
};

double fattoriale(std::size_t n) {
    double f = 1;
    for (std::size_t i = 2; i <= n && std::isfinite(f); ++i) f *= static_cast<double>(i);
    return f;
}

}  // namespace

double tentativi_minimi(std::u32string_view password, const std::vector<Corrispondenza>& corrispondenze) {
    const std::size_t n = password.size();
    if (n == 0) return 1;

    std::vector<const Corrispondenza*> per_fine;
    per_fine.reserve(corrispondenze.size());
    for (const auto& c : corrispondenze) per_fine.push_back(&c);
    std::stable_sort(per_fine.begin(), per_fine.end(), [](const Corrispondenza* a, const Corrispondenza* b) {
        return a->j != b->j ? a->j < b->j : a->i < b->i;
    });

    // Factorials and powers of 10^4 for up to n parts, and 10^k for a stretch of k characters;
    // past the range of a double they are infinite, which compares as it should.
    std::vector<double> fattoriali(n + 2), potenze(n + 2), dieci(n + 2);
    for (std::size_t l = 0; l < n + 2; ++l) {
        fattoriali[l] = fattoriale(l);
        potenze[l] = std::pow(tentativi_per_parte, static_cast<double>(l));
        dieci[l] = std::pow(10.0, static_cast<double>(l));
    }
    auto minimo = [n](std::size_t lunghezza) {
        return lunghezza == n ? 1 : lunghezza == 1 ? minimo_un_carattere : minimo_piu_caratteri;
    };

    std::vector<std::vector<Voce>> migliori(n);
    // A sequence of `parti` parts ending with a part of `stima` guesses over [.., k], after a
    // sequence whose product is `prima`. Kept when no sequence of as many parts or fewer over
    // the same prefix costs as little; it then replaces the one of the same length. The kept
    // entries stay in the order they were first made, as the search depends on it.
    auto considera = [&](std::size_t k, double stima, bool forza_bruta, std::size_t parti, double prima) {
        const double prodotto = parti > 1 ? stima * prima : stima;
        const double totale = fattoriali[parti] * prodotto + potenze[parti - 1];
        auto& voci = migliori[k];
        for (const auto& v : voci)
            if (v.parti <= parti && v.totale <= totale) return;
        const Voce nuova{parti, totale, prodotto, forza_bruta};
        for (auto& v : voci)
            if (v.parti == parti) {
                v = nuova;
                return;
            }
        voci.push_back(nuova);
    };
    auto forza_bruta = [&](std::size_t lunghezza) {
        const double propria = std::max(dieci[lunghezza], lunghezza == 1 ? minimo_un_carattere + 1 : minimo_piu_caratteri + 1);
        return std::max(propria, minimo(lunghezza));
    };

    auto prossima = per_fine.begin();
    for (std::size_t k = 0; k < n; ++k) {
        for (; prossima != per_fine.end() && (*prossima)->j == k; ++prossima) {
            const Corrispondenza& c = **prossima;
            const double stima = std::max(c.tentativi, minimo(c.j - c.i + 1));
            if (c.i == 0) {
                considera(k, stima, false, 1, 1);
                continue;
            }
            for (const auto& v : migliori[c.i - 1]) considera(k, stima, false, v.parti + 1, v.prodotto);
        }
        // Unguessable stretches ending here: the whole prefix, or after a sequence that does
        // not already end with one (two stretches side by side are one stretch, cheaper).
        considera(k, forza_bruta(k + 1), true, 1, 1);
        for (std::size_t i = 1; i <= k; ++i) {
            const double stima = forza_bruta(k - i + 1);
            for (const auto& v : migliori[i - 1])
                if (!v.forza_bruta) considera(k, stima, true, v.parti + 1, v.prodotto);
        }
    }

    double migliore = std::numeric_limits<double>::infinity();
    for (const auto& v : migliori[n - 1]) migliore = std::min(migliore, v.totale);
    return migliore;
}

double stima(std::u32string_view password) { return tentativi_minimi(password, tutte_le_corrispondenze(password)); }

}  // namespace zxcvbn
