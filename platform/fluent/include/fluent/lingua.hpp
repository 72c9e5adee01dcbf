#pragma once
// Unicode language identifiers: language, optional script, optional region, variants.
// The parser is strict: every subtag must have the form the identifier grammar gives it,
// separated by '-' or '_'; nothing else (extensions, private use, empty text) is accepted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fluent {

struct IdLingua {
    std::string lingua;                  // lower case
    std::string script;                  // title case, empty when absent
    std::string regione;                 // upper case, empty when absent
    std::vector<std::string> varianti;   // lower case, in the order written

    // The identifier in canonical case, subtags joined by '-' (en-GB, sr-Latn-RS).
    std::string testo() const;
    bool operator==(const IdLingua&) const = default;
};

// Parses one identifier; none when the text is not a well-formed identifier.
std::optional<IdLingua> analizza_id_lingua(std::string_view testo);

}  // namespace fluent
