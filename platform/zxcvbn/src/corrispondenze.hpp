#pragma once
// The patterns found in a password, each with the guesses an attacker needs for it.

#include <cstddef>
#include <string_view>
#include <vector>

namespace zxcvbn {

// One pattern over the code points [i, j] of the password, both ends included.
struct Corrispondenza {
    std::size_t i = 0;
    std::size_t j = 0;
    // The pattern's own guesses, before the search applies its minimum for a part of the password.
    double tentativi = 1;
};

// Every pattern of every kind, in the order of their (i, j) and, for one span, in a fixed order
// of kinds (words, reversed words, l33t words, keyboard walks, repeats, sequences, years, dates).
// The search below is sensitive to that order when two candidates tie.
std::vector<Corrispondenza> tutte_le_corrispondenze(std::u32string_view password);

// The fewest guesses over all sequences of patterns and unguessable stretches that cover the
// password: l! * (the product of the parts' guesses) + 10^(4(l - 1)) for a sequence of l parts.
double tentativi_minimi(std::u32string_view password, const std::vector<Corrispondenza>& corrispondenze);

// `tentativi_minimi` over the password's own patterns.
double stima(std::u32string_view password);

// n choose k, as a real number.
double combinazioni(double n, double k);

}  // namespace zxcvbn
