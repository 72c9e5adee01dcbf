#pragma once
// A JSON tree built while the text is parsed, so that rules nlohmann's own parser does not know
// are checked on the way: a bound on nesting (which also keeps recursive code far from its
// limit), a bound on the values built (a tree costs tens of bytes per value, far more than the
// text of the value), members whose values are checked but not kept, repeated keys (the generic
// parser keeps the last of two), a bare scalar at the top and a leading byte-order mark.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/risultato.hpp"

namespace base {

struct RegoleJson {
    // At most this many arrays and objects open at once.
    std::size_t profondita_massima = 128;
    // The innermost level the bound allows may only be empty (an array or object opened there
    // holds nothing), as nlohmann's parser callback counts depth.
    bool ultimo_livello_vuoto = false;
    // Whether the whole text may be a bare scalar instead of an array or object.
    bool scalare_in_cima = true;
    // Which keys may not be given twice in one object: called with the number of arrays and
    // objects open (1 for the top-level object) and the key. Null: any key may repeat.
    bool (*chiave_unica)(std::size_t livello, std::string_view chiave) = nullptr;
    // Which members' values are parsed (syntax and nesting checked) but not built into the tree,
    // called like `chiave_unica`; such a value counts nothing against `valori_massimi`. Null:
    // every member is kept.
    bool (*scarta)(std::size_t livello, std::string_view chiave) = nullptr;
    // At most this many values (scalars, arrays and objects, the top-level one included) built.
    std::size_t valori_massimi = std::numeric_limits<std::size_t>::max();
    // Whether a byte-order mark may stand before the text, as some programs write one to files.
    bool bom_ammesso = true;
};

struct ErroreJson {
    enum class Tipo { sintassi, profondita, chiave_ripetuta, scalare_in_cima, troppi_valori };
    Tipo tipo;
    // The parser's message for `sintassi` (possibly empty), the key for `chiave_ripetuta`.
    std::string testo;
};

// The tree of `testo` (strict: nothing but white space may follow the value, and no NUL byte
// may stand anywhere, where nlohmann's parser would take it for the end of the text), or why not.
Risultato<nlohmann::json, ErroreJson> albero_json(std::string_view testo, const RegoleJson& regole);

}  // namespace base
