#pragma once
// A theme that passed validation. Built once at start-up and then only read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/template/record.hpp"

namespace lumora::tema {

struct TemaCaricato {
    // Canonical path of the theme directory; every later lookup is relative to it.
    std::filesystem::path cartella;
    Manifesto manifesto;
    FilePassi passi;
    // Validation warnings, in the order they were found.
    std::vector<std::string> avvisi;

    // The canonical path of the regular file `rel` below `cartella`, or none when `rel` is not a
    // safe relative path, resolves outside the theme, is missing or is not a regular file.
    // Never fails. A name, not a file: whoever reads the file opens it through
    // leggi_risorsa_tema, which does not trust that the path still leads where it did.
    std::optional<std::filesystem::path> percorso_risorsa(std::string_view rel) const;
};

}  // namespace lumora::tema
