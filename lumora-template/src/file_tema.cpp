#include "lumora/template/file_tema.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <vector>

#include "lumora/template/tema_caricato.hpp"
#include "base/descrittore.hpp"
#include "base/utf8.hpp"

namespace fs = std::filesystem;

namespace lumora::tema {
namespace {

// Whether the canonical path `figlio` is `base` or lies below it, component by component, so
// that /x/temi2 is not inside /x/temi.
bool dentro(const fs::path& base, const fs::path& figlio) {
    auto b = base.begin();
    auto f = figlio.begin();
    for (; b != base.end(); ++b, ++f) {
        if (f == figlio.end() || *b != *f) return false;
    }
    return true;
}

std::string testo_percorso(const fs::path& p) { return base::utf8_con_sostituzione(p.native()); }

// Opens the canonical absolute path one component at a time from "/": every directory with
// O_NOFOLLOW and O_DIRECTORY, the last name with base::apri_senza_link (no link, no blocking).
// A link or a non-directory that took the place of any component after the path was resolved
// makes the open fail instead of leading elsewhere. The directories are held as O_PATH, which
// needs only the search permission that an open by path needs too.
base::Risultato<base::Descrittore> apri_senza_link_nel_percorso(const fs::path& canonico) {
    std::vector<std::string> parti;
    for (const auto& parte : canonico.relative_path()) parti.push_back(parte.native());
    if (!canonico.is_absolute() || parti.empty()) return std::unexpected(base::Errore::di("percorso_non_valido"));
    constexpr int cartella = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    base::Descrittore corrente(::open("/", cartella));
    if (!corrente) return std::unexpected(base::Errore::sistema("open", errno));
    for (std::size_t i = 0; i + 1 < parti.size(); ++i) {
        base::Descrittore prossima(::openat(corrente.get(), parti[i].c_str(), cartella));
        if (!prossima) return std::unexpected(base::Errore::sistema("openat", errno));
        corrente = std::move(prossima);
    }
    return base::apri_senza_link(parti.back(), corrente.get());
}

}  // namespace

bool percorso_sicuro(std::string_view rel) {
    if (rel.empty()) return false;
    for (char c : rel)
        if (c == '\0' || c == '%' || c == ':' || c == '\\') return false;
    if (rel.front() == '/') return false;
    bool primo = true;
    std::size_t i = 0;
    while (i < rel.size()) {
        std::size_t fine = rel.find('/', i);
        if (fine == std::string_view::npos) fine = rel.size();
        const std::string_view componente = rel.substr(i, fine - i);
        i = fine + 1;
        if (componente.empty()) continue;  // a run of '/' or a trailing '/'
        if (componente == "..") return false;
        // A '.' in first place is a component of its own; elsewhere it is dropped.
        if (componente == "." && primo) return false;
        primo = false;
    }
    return true;
}

std::optional<fs::path> risolvi_percorso(const fs::path& base, std::string_view rel) {
    if (!percorso_sicuro(rel)) return std::nullopt;
    std::error_code ec;
    const fs::path radice = fs::canonical(base, ec);
    if (ec) return std::nullopt;
    const fs::path risolto = fs::canonical(radice / fs::path(std::string(rel)), ec);
    if (ec) return std::nullopt;
    if (!dentro(radice, risolto)) return std::nullopt;
    return risolto;
}

std::optional<fs::path> TemaCaricato::percorso_risorsa(std::string_view rel) const {
    auto percorso = risolvi_percorso(cartella, rel);
    if (!percorso) return std::nullopt;
    struct stat st {};
    if (::stat(percorso->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return percorso;
}

RisultatoTema<void> misura_tema(const fs::path& cartella) {
    std::error_code ec;
    const fs::path radice = fs::canonical(cartella, ec);
    if (ec) return std::unexpected(ErroreTema::manifesto_non_valido(descrizione_sistema(ec.value())));

    std::vector<fs::path> pila{radice};
    std::uint64_t totale = 0;
    std::set<fs::path> elencate;
    while (!pila.empty()) {
        const fs::path percorso = std::move(pila.back());
        pila.pop_back();
        const fs::path canonico = fs::canonical(percorso, ec);
        if (ec || !dentro(radice, canonico))
            return std::unexpected(ErroreTema::percorso_esterno(testo_percorso(percorso)));
        struct stat st {};
        if (::stat(canonico.c_str(), &st) != 0)
            return std::unexpected(ErroreTema::percorso_esterno(testo_percorso(percorso)));
        if (S_ISREG(st.st_mode)) {
            const auto misura = static_cast<std::uint64_t>(st.st_size);
            totale = misura > UINT64_MAX - totale ? UINT64_MAX : totale + misura;
            if (totale > LIMITE_TEMA) return std::unexpected(ErroreTema::troppo_grande());
        } else if (S_ISDIR(st.st_mode)) {
            if (!elencate.insert(canonico).second) continue;
            fs::directory_iterator it(canonico, ec);
            if (ec) return std::unexpected(ErroreTema::manifesto_non_valido(descrizione_sistema(ec.value())));
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec) break;
                pila.push_back(canonico / it->path().filename());
            }
            if (ec) return std::unexpected(ErroreTema::manifesto_non_valido(descrizione_sistema(ec.value())));
        } else {
            return std::unexpected(ErroreTema::percorso_esterno(testo_percorso(percorso)));
        }
    }
    return {};
}

RisultatoTema<std::string> leggi_risorsa_tema(const fs::path& cartella, std::string_view rel) {
    const std::string nome(rel);
    if (!percorso_sicuro(rel)) return std::unexpected(ErroreTema::percorso_esterno(nome));
    const auto canonico = risolvi_percorso(cartella, rel);
    if (!canonico) {
        struct stat st {};
        if (::lstat((cartella / nome).c_str(), &st) != 0)
            return std::unexpected(ErroreTema::file_pagina_mancante(nome));
        return std::unexpected(ErroreTema::percorso_esterno(nome));
    }
    struct stat st {};
    if (::stat(canonico->c_str(), &st) != 0) return std::unexpected(ErroreTema::file_pagina_mancante(nome));
    if (!S_ISREG(st.st_mode)) return std::unexpected(ErroreTema::percorso_esterno(nome));
    if (static_cast<std::uint64_t>(st.st_size) > LIMITE_TEMA) return std::unexpected(ErroreTema::troppo_grande());

    // The checks above went by path; from here on only the open file counts, so that whatever
    // was swapped in since cannot be followed, block or exceed the limit.
    auto file = apri_senza_link_nel_percorso(*canonico);
    if (!file) return std::unexpected(ErroreTema::file_pagina_mancante(nome));
    auto misura = base::verifica_regolare(file->get());
    if (!misura) return std::unexpected(ErroreTema::percorso_esterno(nome));
    if (*misura > LIMITE_TEMA) return std::unexpected(ErroreTema::troppo_grande());
    // A file that grows while it is read is still cut off at the limit.
    auto contenuto = base::leggi_tutto(file->get(), LIMITE_TEMA);
    if (!contenuto && contenuto.error().codice == "troppo_grande") return std::unexpected(ErroreTema::troppo_grande());
    if (!contenuto) return std::unexpected(ErroreTema::file_pagina_mancante(nome));
    return std::move(*contenuto);
}

RisultatoTema<std::string> leggi_file_tema(const fs::path& cartella, std::string_view rel) {
    auto contenuto = leggi_risorsa_tema(cartella, rel);
    if (contenuto && !base::utf8_valido(*contenuto))
        return std::unexpected(ErroreTema::file_pagina_mancante(std::string(rel)));
    return contenuto;
}

}  // namespace lumora::tema
