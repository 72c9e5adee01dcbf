#include "lumora/template/traduzioni.hpp"

#include <algorithm>
#include <system_error>

#include "base/parole.hpp"
#include "base/risultato.hpp"
#include "lumora/template/caricamento.hpp"
#include "lumora/template/file_tema.hpp"
#include "base/utf8.hpp"

namespace fs = std::filesystem;

namespace lumora::tema {
namespace {

std::string percorso_lingua(std::string_view tag) { return "testi/" + std::string(tag) + ".ftl"; }

bool lettera_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool cifra_ascii(char c) { return c >= '0' && c <= '9'; }

// The errors' texts joined by "; ".
template <typename Errore>
std::string elenco(const std::vector<Errore>& errori) {
    std::string testo;
    for (const auto& e : errori) testo += (testo.empty() ? "" : "; ") + e.testo();
    return testo;
}

struct FileLingua {
    std::string testo;
    fluent::Risorsa risorsa;
};

RisultatoTema<FileLingua> leggi_e_analizza(const fs::path& cartella, std::string_view tag) {
    const std::string rel = percorso_lingua(tag);
    std::string testo = TRY(leggi_file_tema(cartella, rel));
    fluent::Risorsa risorsa = fluent::analizza_risorsa(testo);
    const auto errori = risorsa.errori();
    if (!errori.empty()) return std::unexpected(ErroreTema::ftl_non_valido(rel + ": " + elenco(errori)));
    return FileLingua{std::move(testo), std::move(risorsa)};
}

// Whether testi/<tag>.ftl exists, following links.
bool file_presente(const fs::path& cartella, std::string_view tag) {
    std::error_code ec;
    const fs::file_status stato = fs::status(cartella / percorso_lingua(tag), ec);
    return !ec && fs::exists(stato);
}

bool tag_ammesso(const TemaCaricato& tema, const std::string& tag) {
    const auto& m = tema.manifesto;
    if (tag == m.lingua_predefinita || !lingua_valida(tag)) return false;
    const bool offerta = std::find(m.lingue.begin(), m.lingue.end(), tag) != m.lingue.end();
    return offerta && file_presente(tema.cartella, tag);
}

}  // namespace

std::optional<std::string> id_messaggio(std::string_view riga) {
    const auto uguale = riga.find('=');
    if (uguale == std::string_view::npos) return std::nullopt;
    std::string_view id = riga.substr(0, uguale);
    // Only the end loses its white space (Unicode's, as everywhere else); an indented line keeps
    // its indent and so defines nothing.
    const std::string_view nucleo = base::rifila_spazi(id);
    id = nucleo.empty() ? std::string_view{} : id.substr(0, static_cast<std::size_t>(nucleo.data() - id.data()) + nucleo.size());
    if (id.empty() || !lettera_ascii(id.front())) return std::nullopt;
    for (char c : id)
        if (!lettera_ascii(c) && !cifra_ascii(c) && c != '-' && c != '_') return std::nullopt;
    return std::string(id);
}

RisultatoTema<BundleLingua> carica_lingua(const fs::path& cartella, std::string_view tag) {
    FileLingua file = TRY(leggi_e_analizza(cartella, tag));
    std::set<std::string> chiavi;
    for (auto riga : base::righe(file.testo))
        if (auto id = id_messaggio(riga)) chiavi.insert(std::move(*id));
    auto id = fluent::analizza_id_lingua(tag);
    if (!id) return std::unexpected(ErroreTema::manifesto_non_valido("lingua"));
    fluent::Bundle bundle(std::move(*id), fluent::OpzioniBundle{.isolamento = false});
    const auto errori = bundle.aggiungi_risorsa(std::move(file.risorsa));
    if (!errori.empty()) return std::unexpected(ErroreTema::ftl_non_valido(elenco(errori)));
    return BundleLingua{std::move(bundle), std::move(chiavi)};
}

std::optional<std::string> formatta(const fluent::Bundle& bundle, std::string_view id,
                                    const fluent::Argomenti& argomenti) {
    const fluent::Messaggio* m = bundle.messaggio(id);
    if (!m || !m->valore) return std::nullopt;
    fluent::Formattato f = bundle.formatta(*m->valore, argomenti);
    if (!f.errori.empty()) return std::nullopt;
    return std::move(f.testo);
}

namespace {

// The tag `lingua` asks for: cut at its first '_' or '-' (it_IT gives it).
std::string tag_di(std::string_view lingua) { return std::string(lingua.substr(0, lingua.find_first_of("_-"))); }

std::set<std::string> chiavi_di(const BundleLingua& predefinita, const BundleLingua* preferita) {
    std::set<std::string> chiavi = predefinita.chiavi;
    if (preferita) chiavi.insert(preferita->chiavi.begin(), preferita->chiavi.end());
    return chiavi;
}

std::map<std::string, std::string> testi_di(const BundleLingua& predefinita, const BundleLingua* preferita,
                                            const std::set<std::string>& chiavi) {
    std::map<std::string, std::string> risultato;
    const fluent::Argomenti nessuno;
    for (const auto& id : chiavi) {
        std::optional<std::string> testo;
        if (preferita) testo = formatta(preferita->bundle, id, nessuno);
        if (!testo) testo = formatta(predefinita.bundle, id, nessuno);
        if (testo) risultato.emplace(id, std::move(*testo));
    }
    return risultato;
}

std::string traduci_di(const BundleLingua& predefinita, const BundleLingua* preferita, std::string_view chiave,
                       const std::vector<std::pair<std::string, std::string>>& argomenti) {
    fluent::Argomenti insieme;
    for (const auto& [nome, valore] : argomenti) insieme[nome] = valore;
    std::optional<std::string> testo;
    if (preferita) testo = formatta(preferita->bundle, chiave, insieme);
    if (!testo) testo = formatta(predefinita.bundle, chiave, insieme);
    return testo ? std::move(*testo) : std::string(chiave);
}

}  // namespace

RisultatoTema<Traduzioni> Traduzioni::carica(const TemaCaricato& tema, std::string_view lingua) {
    const std::string tag = tag_di(lingua);
    BundleLingua predefinita = TRY(carica_lingua(tema.cartella, tema.manifesto.lingua_predefinita));
    std::optional<BundleLingua> preferita;
    if (tag_ammesso(tema, tag)) preferita = TRY(carica_lingua(tema.cartella, tag));
    std::set<std::string> chiavi = chiavi_di(predefinita, preferita ? &*preferita : nullptr);
    return Traduzioni{std::move(predefinita), std::move(preferita), std::move(chiavi)};
}

std::map<std::string, std::string> Traduzioni::testi() const {
    return testi_di(predefinita, preferita ? &*preferita : nullptr, chiavi);
}

std::string Traduzioni::traduci(std::string_view chiave,
                                const std::vector<std::pair<std::string, std::string>>& argomenti) const {
    return traduci_di(predefinita, preferita ? &*preferita : nullptr, chiave, argomenti);
}

struct TraduzioniTema::Scelta {
    std::shared_ptr<const BundleLingua> predefinita;
    std::shared_ptr<const BundleLingua> preferita;  // may be empty
};

RisultatoTema<std::shared_ptr<const BundleLingua>> TraduzioniTema::lingua(const std::string& tag) const {
    std::lock_guard blocco(guardia_);
    if (auto it = lingue_.find(tag); it != lingue_.end()) return it->second;
    BundleLingua caricata = TRY(carica_lingua(tema_.cartella, tag));
    auto condivisa = std::make_shared<const BundleLingua>(std::move(caricata));
    lingue_.emplace(tag, condivisa);
    return condivisa;
}

// As Traduzioni::carica: the default language first, so that its failure is the one reported.
RisultatoTema<TraduzioniTema::Scelta> TraduzioniTema::scegli(std::string_view lingua) const {
    const std::string tag = tag_di(lingua);
    Scelta scelta;
    scelta.predefinita = TRY(this->lingua(tema_.manifesto.lingua_predefinita));
    if (tag_ammesso(tema_, tag)) scelta.preferita = TRY(this->lingua(tag));
    return scelta;
}

RisultatoTema<std::map<std::string, std::string>> TraduzioniTema::testi(std::string_view lingua) const {
    const Scelta scelta = TRY(scegli(lingua));
    return testi_di(*scelta.predefinita, scelta.preferita.get(), chiavi_di(*scelta.predefinita, scelta.preferita.get()));
}

RisultatoTema<std::string> TraduzioniTema::traduci(
    std::string_view lingua, std::string_view chiave,
    const std::vector<std::pair<std::string, std::string>>& argomenti) const {
    const Scelta scelta = TRY(scegli(lingua));
    return traduci_di(*scelta.predefinita, scelta.preferita.get(), chiave, argomenti);
}

}  // namespace lumora::tema
