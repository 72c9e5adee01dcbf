#pragma once
// Root-relative file access: paths below a root are walked one directory at a time from an
// open descriptor, never following a symbolic link (the root's own path included); modes are
// set explicitly whatever the umask; writes are fsynced.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/descrittore.hpp"
#include "lumora/errore.hpp"

namespace lumora {

// The descriptor type is base's: move-only, closed once.
using base::Descrittore;

using Percorso = std::filesystem::path;

// The directory that will hold the last name of `relativo`, and that last name.
RisultatoIO<std::pair<Descrittore, std::string>> apri_genitore(const Percorso& radice, const Percorso& relativo,
                                                               bool crea, unsigned modo_cartella);
RisultatoIO<Descrittore> apri_cartella(int cartella, std::string_view nome, bool crea, unsigned modo);
RisultatoIO<Descrittore> apri_file(const Percorso& radice, const Percorso& relativo);
// The whole content as text; content that is not UTF-8 gives `testo_non_utf8()`.
RisultatoIO<std::string> leggi_file(const Percorso& radice, const Percorso& relativo);
// leggi_file's error for content that is not UTF-8: a code of ours, since no system call
// failed, so that a caller can tell a file it must keep from one it could not read.
inline ErroreIO testo_non_utf8() { return ErroreIO::di("testo_non_utf8"); }
// The whole content as bytes, whether or not they are UTF-8.
RisultatoIO<std::string> leggi_byte(const Percorso& radice, const Percorso& relativo);
RisultatoIO<void> scrivi_file(const Percorso& radice, const Percorso& relativo, std::string_view dati,
                              bool esclusivo, unsigned modo_file, unsigned modo_cartella);
RisultatoIO<void> scrivi_file_privato(const Percorso& radice, const Percorso& relativo, std::string_view dati,
                                      bool esclusivo);
RisultatoIO<void> rimuovi_file(const Percorso& radice, const Percorso& relativo);

// A private file run/lumora/<prefix>-<16 hex digits> below the root, mode 0600, removed when
// the record is dropped. The record keeps the directory that holds the file open from its
// creation on, so that removing it takes no new descriptor: a full descriptor table cannot
// keep a secret on disk. Move-only.
class FileSegreto {
public:
    FileSegreto(FileSegreto&& altro) noexcept;
    FileSegreto& operator=(FileSegreto&&) = delete;
    FileSegreto(const FileSegreto&) = delete;
    ~FileSegreto();

    const Percorso& percorso() const { return percorso_; }
    const Percorso& radice() const { return radice_; }
    const Percorso& relativo() const { return relativo_; }

    struct Vivo;  // the open directory and the name, at a fixed address for the service's end

private:
    friend RisultatoIO<FileSegreto> crea_file_segreto(const Percorso&, std::string_view, std::string_view);
    FileSegreto(Percorso percorso, Percorso radice, Percorso relativo, std::unique_ptr<Vivo> vivo) noexcept;
    Percorso percorso_, radice_, relativo_;
    std::unique_ptr<Vivo> vivo_;  // empty once moved from
};

RisultatoIO<FileSegreto> crea_file_segreto(const Percorso& radice, std::string_view prefisso, std::string_view dati);

// Removes the files that a FileSegreto of an earlier run may have left in run/lumora below the
// root (a prefix "creds" or "wifi", a hyphen and 16 hex digits), walking there without following
// links. Best effort: what cannot be removed stays, and nothing is reported.
void rimuovi_segreti_rimasti(const Percorso& radice);

// The service's orderly end: from this call on crea_file_segreto fails; every FileSegreto still
// alive loses its file through the directory it holds (no new descriptor needed), then the
// secret files below the root are removed as by rimuovi_segreti_rimasti.
void chiudi_segreti(const Percorso& radice);

// `n` bytes from /dev/urandom, or nothing.
std::optional<std::string> byte_casuali(std::size_t n);

std::string esadecimale(std::string_view byte);
void aggiungi_esadecimale(std::string_view byte, std::string& testo);

}  // namespace lumora
