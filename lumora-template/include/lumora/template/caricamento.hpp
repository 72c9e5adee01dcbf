#pragma once
// Choosing a theme below the themes root, and loading and checking its manifest and page
// sequences.

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/template/errore_tema.hpp"
#include "lumora/template/record.hpp"
#include "lumora/template/tema_caricato.hpp"

namespace lumora::tema {

struct PaginaNota {
    std::string_view nome;
    bool obbligatoria;
};

inline constexpr std::array<PaginaNota, 7> PAGINE_INSTALLER{{
    {"benvenuto", false},
    {"lingua", true},
    {"rete", true},
    {"disco", true},
    {"riepilogo", true},
    {"installazione", true},
    {"fine", true},
}};
inline constexpr std::array<std::string_view, 5> ORDINE_INSTALLER{"rete", "disco", "riepilogo",
                                                                  "installazione", "fine"};

inline constexpr std::array<PaginaNota, 6> PAGINE_PRIMO_AVVIO{{
    {"ciao", false},
    {"account", true},
    {"aspetto", false},
    {"privacy", false},
    {"aggiornamenti", false},
    {"pronto", true},
}};
inline constexpr std::array<std::string_view, 1> ORDINE_PRIMO_AVVIO{"pronto"};

// The out-of-sequence error page: a required page file, never part of a sequence.
inline constexpr std::string_view PAGINA_ERRORE = "errore";

// The name of the default theme.
inline constexpr std::string_view TEMA_PREDEFINITO = "predefinito";

// The chosen theme and the selection warnings (empty, or the one fallback warning).
struct TemaScelto {
    TemaCaricato tema;
    std::vector<std::string> avvisi;
};

// Chooses the theme from the kernel command line token `lumora.tema=`, else the configured name,
// else `predefinito`; validates it and falls back once to `predefinito` when a named theme fails.
RisultatoTema<TemaScelto> scegli_tema(std::string_view riga_kernel, const std::optional<std::string>& configurato,
                                      const std::filesystem::path& radice_temi);

struct ManifestoCaricato {
    Manifesto manifesto;
    FilePassi passi;
};

// Measures the theme, reads and checks both TOML files and both sequences, and checks that every
// page file of both flows and of `errore` can be read.
RisultatoTema<ManifestoCaricato> carica_manifesto(const std::filesystem::path& cartella);

// Checks one flow's page list against its known pages and its order list.
RisultatoTema<void> verifica_sequenza(const std::vector<std::string>& pagine, std::span<const PaginaNota> note,
                                      std::span<const std::string_view> ordine);

// A non-empty tag of ASCII letters, digits, '-' and '_' that is a Unicode language identifier.
bool lingua_valida(std::string_view tag);

}  // namespace lumora::tema
