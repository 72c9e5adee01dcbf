#include "lumora/template/caricamento.hpp"

#include <algorithm>
#include <fluent/lingua.hpp>

#include "base/risultato.hpp"
#include "lumora/template/file_tema.hpp"
#include "lumora/template/valida.hpp"
#include "base/utf8.hpp"

namespace fs = std::filesystem;

namespace lumora::tema {
namespace {

// Non-empty and only ASCII letters, digits, '-' and '_': the form of theme names and language tags.
bool nome_ammesso(std::string_view nome) {
    return !nome.empty() && std::all_of(nome.begin(), nome.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The theme named `nome` below the root, validated.
RisultatoTema<TemaCaricato> prova_tema(std::string_view nome, const fs::path& radice) {
    if (!nome_ammesso(nome)) return std::unexpected(ErroreTema::percorso_esterno(std::string(nome)));
    const auto cartella = risolvi_percorso(radice, nome);
    if (!cartella) return std::unexpected(ErroreTema::percorso_esterno(std::string(nome)));
    return valida_tema(*cartella);
}

// A TOML file of the theme as text; a missing or unreadable file becomes manifesto_non_valido.
RisultatoTema<std::string> leggi_toml(const fs::path& cartella, std::string_view rel) {
    auto testo = leggi_file_tema(cartella, rel);
    if (testo) return testo;
    const ErroreTema& e = testo.error();
    if (e.tipo == ErroreTema::Tipo::percorso_esterno || e.tipo == ErroreTema::Tipo::troppo_grande) return testo;
    return std::unexpected(ErroreTema::manifesto_non_valido(e.testo()));
}

bool vuoto(std::string_view s) { return base::rifila_spazi(s).empty(); }

}  // namespace

bool lingua_valida(std::string_view tag) { return nome_ammesso(tag) && fluent::analizza_id_lingua(tag).has_value(); }

RisultatoTema<void> verifica_sequenza(const std::vector<std::string>& pagine, std::span<const PaginaNota> note,
                                      std::span<const std::string_view> ordine) {
    for (std::size_t i = 0; i < pagine.size(); ++i) {
        const std::string& pagina = pagine[i];
        if (pagina == PAGINA_ERRORE) return std::unexpected(ErroreTema::ordine_non_valido(pagina));
        if (std::find(pagine.begin(), pagine.begin() + static_cast<std::ptrdiff_t>(i), pagina) !=
            pagine.begin() + static_cast<std::ptrdiff_t>(i))
            return std::unexpected(ErroreTema::ordine_non_valido(pagina));
        if (std::none_of(note.begin(), note.end(), [&](const PaginaNota& n) { return n.nome == pagina; }))
            return std::unexpected(ErroreTema::pagina_sconosciuta(pagina));
    }
    for (const PaginaNota& nota : note) {
        if (nota.obbligatoria && std::find(pagine.begin(), pagine.end(), nota.nome) == pagine.end())
            return std::unexpected(ErroreTema::pagina_obbligatoria_mancante(std::string(nota.nome)));
    }
    bool in_ordine = !pagine.empty() && !ordine.empty() && pagine.back() == ordine.back();
    std::ptrdiff_t ultima = -1;
    for (std::string_view nome : ordine) {
        const auto it = std::find(pagine.begin(), pagine.end(), nome);
        if (it == pagine.end()) continue;
        const std::ptrdiff_t posizione = it - pagine.begin();
        if (posizione <= ultima) in_ordine = false;
        ultima = posizione;
    }
    if (!in_ordine) return std::unexpected(ErroreTema::ordine_non_valido("sequenza"));
    return {};
}

RisultatoTema<ManifestoCaricato> carica_manifesto(const fs::path& cartella) {
    TRY(misura_tema(cartella));

    const std::string testo_tema = TRY(leggi_toml(cartella, "tema.toml"));
    auto manifesto = leggi_manifesto(testo_tema);
    if (!manifesto) return std::unexpected(ErroreTema::manifesto_non_valido(manifesto.error()));
    const Manifesto& m = *manifesto;
    if (m.api != 1) return std::unexpected(ErroreTema::api_non_supportata(m.api));
    if (vuoto(m.nome) || vuoto(m.versione) || vuoto(m.autore) || !lingua_valida(m.lingua_predefinita) ||
        !std::all_of(m.lingue.begin(), m.lingue.end(), [](const std::string& l) { return lingua_valida(l); }))
        return std::unexpected(ErroreTema::manifesto_non_valido("campi vuoti o lingua non valida"));
    if (std::find(m.lingue.begin(), m.lingue.end(), m.lingua_predefinita) == m.lingue.end())
        return std::unexpected(ErroreTema::lingua_predefinita_mancante(m.lingua_predefinita));

    const std::string testo_passi = TRY(leggi_toml(cartella, "passi.toml"));
    auto passi = leggi_file_passi(testo_passi);
    if (!passi) return std::unexpected(ErroreTema::manifesto_non_valido(passi.error()));
    TRY(verifica_sequenza(passi->installer.pagine, PAGINE_INSTALLER, ORDINE_INSTALLER));
    TRY(verifica_sequenza(passi->primo_avvio.pagine, PAGINE_PRIMO_AVVIO, ORDINE_PRIMO_AVVIO));

    // Every page file must be readable now, so that a page never goes missing mid-flow.
    std::vector<std::string> nomi = passi->installer.pagine;
    nomi.insert(nomi.end(), passi->primo_avvio.pagine.begin(), passi->primo_avvio.pagine.end());
    nomi.emplace_back(PAGINA_ERRORE);
    for (const std::string& nome : nomi) TRY(leggi_file_tema(cartella, "pagine/" + nome + ".html"));

    return ManifestoCaricato{std::move(*manifesto), std::move(*passi)};
}

RisultatoTema<TemaScelto> scegli_tema(std::string_view riga_kernel, const std::optional<std::string>& configurato,
                                      const fs::path& radice_temi) {
    constexpr std::string_view PREFISSO = "lumora.tema=";
    std::optional<std::string> nome;
    for (std::string_view parola : base::parole_unicode(riga_kernel)) {
        if (parola.starts_with(PREFISSO)) {
            nome = std::string(parola.substr(PREFISSO.size()));
            break;
        }
    }
    if (!nome) nome = configurato ? std::string(base::rifila_spazi(*configurato)) : std::string(TEMA_PREDEFINITO);

    auto tema = prova_tema(*nome, radice_temi);
    if (tema) return TemaScelto{std::move(*tema), {}};
    if (*nome == TEMA_PREDEFINITO) return std::unexpected(std::move(tema).error());

    std::string avviso = "tema '" + *nome + "' scartato: " + std::string(tema.error().codice()) + "; " +
                         tema.error().testo() + "; uso predefinito";
    return TemaScelto{TRY(prova_tema(TEMA_PREDEFINITO, radice_temi)), {std::move(avviso)}};
}

}  // namespace lumora::tema
