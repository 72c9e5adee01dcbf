#pragma once
// Root-relative file access, for the files the service reads and writes below a root it was
// given (the target system mounted under it, a medium a user plugged in, the simulation's
// directory). Such a tree can hold symbolic and hard links made by whoever wrote it, and a
// write through one, as root, would land outside the tree.
//
// The contract of every function here:
// - The root must be absolute and the relative path relative; neither may hold ".." (a "." adds
//   nothing, but a relative path may not begin with one): "percorso_non_valido". An empty
//   relative path is "percorso_vuoto".
// - Both are walked one component at a time from an open directory, starting at "/", with
//   O_NOFOLLOW throughout: a symbolic link anywhere, the root's own path included, fails with
//   the system's ELOOP (or ENOTDIR) instead of being followed.
// - Modes are set with fchmod after creation, so they are exactly the ones asked whatever the
//   service's umask.
// - A write replaces the content of a regular file of one link only (a second link could be a
//   file elsewhere, "file_non_sicuro") and is fsynced before it counts as done.
// - Errors name the system call with its errno, or are one of the fixed codes above.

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

// What becomes of a directory missing on the way to a name.
enum class CartellaMancante {
    errore,  // the walk fails with the system's ENOENT
    creata,  // it is made, with `modo`
};

struct OpzioniCartelle {
    CartellaMancante mancante = CartellaMancante::errore;
    unsigned modo = 0700;  // of a directory made on the way
};

// The directory that will hold the last name of `relativo`, and that last name. The
// directories of the root must exist; those of `relativo` before its last name are treated as
// `cartelle` says, and one made stays even when a later component fails.
RisultatoIO<std::pair<Descrittore, std::string>> apri_genitore(const Percorso& radice, const Percorso& relativo,
                                                               OpzioniCartelle cartelle = {});
// The directory `nome` inside the open directory `cartella`, not following a link.
RisultatoIO<Descrittore> apri_cartella(int cartella, std::string_view nome, OpzioniCartelle opzioni = {});
RisultatoIO<Descrittore> apri_file(const Percorso& radice, const Percorso& relativo);
// The whole content as text; content that is not UTF-8 gives `testo_non_utf8()`.
RisultatoIO<std::string> leggi_file(const Percorso& radice, const Percorso& relativo);
// leggi_file's error for content that is not UTF-8: a code of ours, since no system call
// failed, so that a caller can tell a file it must keep from one it could not read.
inline ErroreIO testo_non_utf8() { return ErroreIO::di("testo_non_utf8"); }
// The whole content as bytes, whether or not they are UTF-8.
RisultatoIO<std::string> leggi_byte(const Percorso& radice, const Percorso& relativo);

// What a write does when a file is already at the name.
enum class FileEsistente {
    sostituito,  // its content is replaced
    errore,      // the write fails with the system's EEXIST and leaves it as it was; a file this
                 // write made and could not fill is removed again
};

struct OpzioniScrittura {
    FileEsistente esistente = FileEsistente::sostituito;
    unsigned modo_file = 0600;
    unsigned modo_cartelle = 0700;  // of the directories made on the way
};

// Writes `dati` as the whole content of the file, making the missing directories on the way.
RisultatoIO<void> scrivi_file(const Percorso& radice, const Percorso& relativo, std::string_view dati,
                              OpzioniScrittura opzioni = {});
// scrivi_file of a file only root may read, replacing one there (files 0600, directories 0700).
RisultatoIO<void> scrivi_file_privato(const Percorso& radice, const Percorso& relativo, std::string_view dati);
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
