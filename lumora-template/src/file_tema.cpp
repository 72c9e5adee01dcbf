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

RisultatoTema<std::string> leggi_file_tema(const fs::path& cartella, std::string_view rel) {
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

    // Non-blocking and without links: a FIFO swapped in after the check cannot block the open.
    auto file = base::apri_senza_link(*canonico);
    if (!file) return std::unexpected(ErroreTema::file_pagina_mancante(nome));
    if (!base::verifica_regolare(file->get())) return std::unexpected(ErroreTema::percorso_esterno(nome));
    // A file that grew past the limit after it was measured is still refused.
    auto contenuto = base::leggi_tutto(file->get(), LIMITE_TEMA);
    if (!contenuto && contenuto.error().codice == "troppo_grande") return std::unexpected(ErroreTema::troppo_grande());
    if (!contenuto || !base::utf8_valido(*contenuto)) return std::unexpected(ErroreTema::file_pagina_mancante(nome));
    return std::move(*contenuto);
}

}  // namespace lumora::tema
