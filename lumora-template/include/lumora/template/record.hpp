#pragma once
// The theme's two TOML files as plain records. Reading checks form and types only: every key is
// required, unknown keys are rejected; the meaning of the values is checked when loading.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/risultato.hpp"

namespace lumora::tema {

// tema.toml
struct Manifesto {
    std::string nome;
    std::string versione;
    std::uint32_t api = 0;
    std::string autore;
    std::string lingua_predefinita;
    std::vector<std::string> lingue;

    bool operator==(const Manifesto&) const = default;
};

// One flow: the page names in the order the wizard shows them.
struct Sequenza {
    std::vector<std::string> pagine;

    bool operator==(const Sequenza&) const = default;
};

// passi.toml
struct FilePassi {
    Sequenza installer;
    Sequenza primo_avvio;

    bool operator==(const FilePassi&) const = default;
};

// Both readers give the whole record, or the TOML reader's message (position, source line and
// the reason text) as the error.
base::Risultato<Manifesto, std::string> leggi_manifesto(std::string_view testo);
base::Risultato<FilePassi, std::string> leggi_file_passi(std::string_view testo);

}  // namespace lumora::tema
