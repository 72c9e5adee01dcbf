#pragma once
// Every theme file is reached through these helpers: a theme-relative path is used only when it
// is a plain relative path whose canonical form stays inside the theme directory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumora/template/errore_tema.hpp"

namespace lumora::tema {

// The largest size of one theme file and of all regular files of a theme together (50 MiB).
inline constexpr std::uint64_t LIMITE_TEMA = 52'428'800;

// Whether `rel` is a safe theme-relative path: not empty; no NUL, '%', ':' or '\'; no leading
// '/', no leading '.' component, no '..' component.
bool percorso_sicuro(std::string_view rel);

// The canonical path of `rel` below `base` when `rel` is safe, exists and its canonical form
// lies inside the canonical `base` (component by component); otherwise none.
std::optional<std::filesystem::path> risolvi_percorso(const std::filesystem::path& base, std::string_view rel);

// Walks the whole theme once: only regular files and directories, nothing resolving outside, at
// most LIMITE_TEMA bytes of regular files in all. Directories reached twice are listed once.
RisultatoTema<void> misura_tema(const std::filesystem::path& cartella);

// The whole content of the theme file `rel`, any bytes. `rel` is resolved and checked by path,
// then the canonical path is opened again one component at a time without following any link
// and without blocking, and only the open file is read: a FIFO, a link or a bigger file that
// took the file's place after the check is refused, never waited on, followed or read past
// LIMITE_TEMA. Errors carry `rel` as given: percorso_esterno (unsafe, outside, dangling link,
// not a regular file), file_pagina_mancante (missing or unreadable), troppo_grande (above
// LIMITE_TEMA).
RisultatoTema<std::string> leggi_risorsa_tema(const std::filesystem::path& cartella, std::string_view rel);

// leggi_risorsa_tema for text: the same errors, and content that is not UTF-8 is
// file_pagina_mancante.
RisultatoTema<std::string> leggi_file_tema(const std::filesystem::path& cartella, std::string_view rel);

}  // namespace lumora::tema
