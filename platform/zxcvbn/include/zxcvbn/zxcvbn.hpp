#pragma once
// Password strength as the zxcvbn algorithm estimates it (Wheeler, "zxcvbn: Low-Budget Password
// Strength Estimation", USENIX Security 2016): the password is split into the sequence of known
// patterns (ranked words, also reversed or with l33t substitutions, keyboard walks, repeats,
// sequences, recent years, dates) and unguessable stretches that an attacker would need the
// fewest guesses for, and the guesses give a score from 0 to 4.
//
// Everything counts Unicode code points: one accented letter or one emoji is one character.
// (The JavaScript original counts UTF-16 units, so it sees a character outside the Basic
// Multilingual Plane, such as most emoji, as two unknown characters; its Python port, like this
// library, sees one.)

#include <string>
#include <string_view>

namespace zxcvbn {

struct Valutazione {
    double tentativi = 1;   // the estimated guesses, at least 1
    int punteggio = 0;      // 0 (too guessable) to 4 (very unguessable)
};

// Rates a password given as code points. The cost grows with the cube of the length in the worst
// case: callers that take input from outside bound its length first.
Valutazione valuta(std::u32string_view password);

// The same for UTF-8 text; each maximal ill-formed subpart counts as one U+FFFD.
Valutazione valuta(std::string_view utf8);

// The score of an estimate: below 10^3 + 5 guesses 0, below 10^6 + 5 1, below 10^8 + 5 2,
// below 10^10 + 5 3, else 4.
int punteggio(double tentativi);

// The code points of UTF-8 text, at most `massimo` of them from its start, each maximal
// ill-formed subpart as one U+FFFD.
std::u32string punti_codice(std::string_view utf8, std::size_t massimo = std::u32string::npos);

}  // namespace zxcvbn
