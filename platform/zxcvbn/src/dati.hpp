#pragma once
// The estimator's data, generated at build time from the ranked word lists and keyboard graphs
// of Debian's python3-zxcvbn (see genera_dati.py).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zxcvbn::dati {

inline constexpr std::size_t numero_liste = 6;
inline constexpr std::size_t numero_grafi = 4;

// The tree of the letters of every word of the lists (lower-case ASCII). Node 0 is the root;
// the children of a node are `quanti` nodes from `figli` on, sorted by letter. `parola` is -1,
// or the index in `ranghi` of the word that ends at the node.
struct Nodo {
    std::uint32_t figli;
    std::uint8_t quanti;
    char lettera;
    std::int32_t parola;
};
extern const Nodo nodi[];
extern const std::size_t numero_nodi;

// A word's rank (1 = most common) in each list, 0 where the list lacks it. The lists, in the
// order their matches are reported: passwords, English Wikipedia words, female names,
// surnames, US television and film words, male names.
extern const std::array<std::uint16_t, numero_liste> ranghi[];

// One key of a keyboard graph and its neighbours in a fixed order of directions: each the
// one or two characters on the neighbouring key (unshifted, then shifted), "" where there is
// no key in that direction.
struct Tasto {
    char carattere;
    std::array<const char*, 8> vicini;
};

struct Grafo {
    const char* nome;
    bool tastiera;            // a full keyboard (shift counts), not a keypad
    std::size_t direzioni;    // how many of `vicini` each key uses
    const Tasto* tasti;
    std::size_t numero_tasti;
};

// qwerty, dvorak, keypad, mac_keypad.
extern const Grafo grafi[numero_grafi];

}  // namespace zxcvbn::dati
