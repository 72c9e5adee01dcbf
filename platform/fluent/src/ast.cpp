// Small helpers of the resource tree.

#include "fluent/ast.hpp"

namespace fluent {

// E.g. riga 3, colonna 7 and tipo "atteso_uguale" give "riga 3, colonna 7: atteso_uguale".
std::string ErroreSintassi::testo() const {
    return "riga " + std::to_string(riga) + ", colonna " + std::to_string(colonna) + ": " + tipo;
}

// Only junk entries carry errors; they are gathered in entry order, and a resource without junk
// gives an empty list.
std::vector<ErroreSintassi> Risorsa::errori() const {
    std::vector<ErroreSintassi> tutti;
    for (const auto& voce : voci)
        if (const auto* s = std::get_if<Spazzatura>(&voce))
            tutti.insert(tutti.end(), s->errori.begin(), s->errori.end());
    return tutti;
}

}  // namespace fluent
