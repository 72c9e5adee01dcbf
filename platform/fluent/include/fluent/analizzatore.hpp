#pragma once
// The FTL parser. It never fails as a whole: text it cannot read becomes a Spazzatura entry
// carrying positioned errors, and parsing resumes at the next line that can start an entry.

#include <string_view>

#include "fluent/ast.hpp"

namespace fluent {

Risorsa analizza_risorsa(std::string_view testo);

}  // namespace fluent
