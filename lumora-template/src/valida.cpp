#include "lumora/template/valida.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fluent/fluent.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "base/risultato.hpp"
#include "lumora/template/caricamento.hpp"
#include "lumora/template/file_tema.hpp"
#include "lumora/template/html.hpp"
#include "lumora/template/traduzioni.hpp"
#include "base/utf8.hpp"

namespace fs = std::filesystem;

namespace lumora::tema {
namespace {

constexpr std::array<std::string_view, 9> AZIONI{"avanti",  "indietro", "installa",     "connetti",      "concludi",
                                                 "riavvia", "salva-log", "apri-privacy", "aggiorna-reti"};
constexpr std::array<std::string_view, 7> LISTE{"dischi", "lingue", "tastiere", "fusi", "reti", "controlli", "coda_log"};
constexpr std::array<std::string_view, 10> SENZA_CONTROLLO{
    "data-testo",   "data-campo",   "data-scelta",     "data-errore",     "data-voce",
    "data-puntini", "data-livello", "data-mostra-se",  "data-robustezza", "data-avanzamento"};
constexpr std::array<std::string_view, 4> ELEMENTI_RIMOSSI{"script", "iframe", "object", "embed"};

template <std::size_t N>
bool tra(const std::array<std::string_view, N>& lista, std::string_view valore) {
    return std::find(lista.begin(), lista.end(), valore) != lista.end();
}

bool nome_argomento(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Whether a link stays inside the theme: an anchor, the theme scheme or a safe relative path.
bool locale(std::string_view valore) {
    return valore.starts_with('#') || valore.starts_with("lumora:") || percorso_sicuro(valore);
}

// The file names with the extension `estensione` in listing order, without it (an empty name
// when it is not UTF-8). A listing failure gives `fallimento` with the system's description.
template <typename Fallimento>
RisultatoTema<std::vector<std::string>> elenca(const fs::path& cartella, std::string_view estensione,
                                               Fallimento&& fallimento) {
    std::vector<std::string> nomi;
    std::error_code ec;
    fs::directory_iterator it(cartella, ec);
    if (ec) return std::unexpected(fallimento(descrizione_sistema(ec.value())));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path nome = it->path().filename();
        if (nome.extension().native() != estensione) continue;
        const std::string radice = nome.stem().native();
        nomi.push_back(base::utf8_valido(radice) ? radice : std::string());
    }
    if (ec) return std::unexpected(fallimento(descrizione_sistema(ec.value())));
    return nomi;
}

// Checks one page's elements against the attribute vocabulary and collects the warnings for
// what the page runtime will remove.
RisultatoTema<void> scansiona_pagina(const std::string& pagina, std::string_view testo, const fluent::Bundle& testi,
                                     std::vector<std::string>& avvisi) {
    for (const Elemento& elemento : elementi_html(testo)) {
        if (tra(ELEMENTI_RIMOSSI, elemento.nome))
            avvisi.push_back(pagina + ": elemento " + elemento.nome + " da rimuovere nel runtime");
        for (const Attributo& a : elemento.attributi) {
            const std::string_view nome = a.nome;
            if (nome == "data-testo") {
                const fluent::Messaggio* m = testi.messaggio(a.valore);
                if (!m || !m->valore) return std::unexpected(ErroreTema::chiave_mancante(a.valore));
            }
            if (nome.starts_with("data-")) {
                if (nome == "data-azione" || nome == "data-lista") {
                    const bool noto = nome == "data-azione" ? tra(AZIONI, a.valore) : tra(LISTE, a.valore);
                    if (!noto)
                        return std::unexpected(
                            ErroreTema::manifesto_non_valido("valore sconosciuto " + a.nome + "=" + a.valore));
                } else if (!tra(SENZA_CONTROLLO, nome) &&
                           !(nome.starts_with("data-arg-") && nome_argomento(nome.substr(9)))) {
                    return std::unexpected(ErroreTema::manifesto_non_valido("attributo sconosciuto " + a.nome));
                }
            }
            if (nome.starts_with("on") || nome == "style" || nome == "srcdoc")
                avvisi.push_back(pagina + ": attributo " + a.nome + " da rimuovere nel runtime");
            if ((nome == "href" || nome == "src") && !locale(a.valore))
                avvisi.push_back(pagina + ": risorsa " + a.valore + " non locale da rimuovere nel runtime");
        }
    }
    return {};
}

}  // namespace

bool pagina_conosciuta(std::string_view nome) {
    return std::any_of(PAGINE_INSTALLER.begin(), PAGINE_INSTALLER.end(), [&](const PaginaNota& p) { return p.nome == nome; }) ||
           std::any_of(PAGINE_PRIMO_AVVIO.begin(), PAGINE_PRIMO_AVVIO.end(),
                       [&](const PaginaNota& p) { return p.nome == nome; });
}

RisultatoTema<TemaCaricato> valida_tema(const fs::path& cartella) {
    ManifestoCaricato caricato = TRY(carica_manifesto(cartella));
    const std::string& predefinita = caricato.manifesto.lingua_predefinita;

    TRY(leggi_file_tema(cartella, "stile.css"));

    struct stat st {};
    if (::stat((cartella / "testi" / (predefinita + ".ftl")).c_str(), &st) != 0)
        return std::unexpected(ErroreTema::lingua_predefinita_mancante(predefinita));
    const BundleLingua testi = TRY(carica_lingua(cartella, predefinita));

    // Every language file is checked, also those the manifest does not list; the default one
    // already was.
    const auto lingue = TRY(elenca(cartella / "testi", ".ftl", ErroreTema::ftl_non_valido));
    for (const std::string& tag : lingue) {
        if (tag == predefinita) continue;
        if (!lingua_valida(tag)) return std::unexpected(ErroreTema::manifesto_non_valido("lingua"));
        TRY(carica_lingua(cartella, tag));
    }

    std::vector<std::string> avvisi;
    const auto pagine = TRY(elenca(cartella / "pagine", ".html", ErroreTema::manifesto_non_valido));
    for (const std::string& pagina : pagine) {
        if (pagina != PAGINA_ERRORE && !pagina_conosciuta(pagina))
            return std::unexpected(ErroreTema::pagina_sconosciuta(pagina));
        const std::string testo = TRY(leggi_file_tema(cartella, "pagine/" + pagina + ".html"));
        TRY(scansiona_pagina(pagina, testo, testi.bundle, avvisi));
    }

    std::error_code ec;
    fs::path canonica = fs::canonical(cartella, ec);
    if (ec) return std::unexpected(ErroreTema::manifesto_non_valido(descrizione_sistema(ec.value())));
    return TemaCaricato{std::move(canonica), std::move(caricato.manifesto), std::move(caricato.passi), std::move(avvisi)};
}

}  // namespace lumora::tema
