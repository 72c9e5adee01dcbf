// Bundles and the resolver that formats their patterns.

#include "fluent/bundle.hpp"

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <mutex>
#include <set>
#include <tuple>
#include <utility>

namespace fluent {

namespace {

// A formatting call expands at most this many placeables, counting those of every message
// and term it reaches; this bounds the work and the depth of a chain of references.
constexpr std::size_t MASSIMO_PLACEABLE = 100;

// These are the UTF-8 bytes of the first-strong-isolate and pop-directional-isolate marks. With
// isolation on, they wrap each placeable so that a value written in the other direction does not
// reorder the text around it.
constexpr std::string_view FSI = "\xE2\x81\xA8";   // U+2068
constexpr std::string_view PDI = "\xE2\x81\xA9";   // U+2069

// A value that could not be computed, shown as "{ripiego}".
struct Nessuno {
    // Text shown between braces in place of the value, e.g. "$nome" for an unset variable becomes
    // "{$nome}".
    std::string ripiego;
};

using Risolto = std::variant<std::string, Numero, Nessuno>;

}  // namespace

// Each kind maps to its own enumerator name; the closing return is reached only for a value
// outside the listed kinds.
std::string_view nome_tipo(ErroreBundle::Tipo tipo) {
    switch (tipo) {
    case ErroreBundle::Tipo::messaggio_duplicato: return "messaggio_duplicato";
    case ErroreBundle::Tipo::termine_duplicato: return "termine_duplicato";
    case ErroreBundle::Tipo::variabile_sconosciuta: return "variabile_sconosciuta";
    case ErroreBundle::Tipo::messaggio_sconosciuto: return "messaggio_sconosciuto";
    case ErroreBundle::Tipo::termine_sconosciuto: return "termine_sconosciuto";
    case ErroreBundle::Tipo::attributo_sconosciuto: return "attributo_sconosciuto";
    case ErroreBundle::Tipo::messaggio_senza_valore: return "messaggio_senza_valore";
    case ErroreBundle::Tipo::riferimento_ciclico: return "riferimento_ciclico";
    case ErroreBundle::Tipo::funzione_sconosciuta: return "funzione_sconosciuta";
    case ErroreBundle::Tipo::argomento_non_valido: return "argomento_non_valido";
    case ErroreBundle::Tipo::troppi_placeable: return "troppi_placeable";
    }
    return "errore";
}

// E.g. an unknown message saluto gives "messaggio_sconosciuto: saluto".
std::string ErroreBundle::testo() const { return std::string(nome_tipo(tipo)) + ": " + id; }

namespace {

// The number options that change how a number is written (the plural type does not).
using ChiaveFormato = std::tuple<OpzioniNumero::Stile, bool, int, int, std::optional<int>,
                                 std::optional<int>, std::optional<int>>;

// Leaves out the plural type, so cardinal and ordinal selection with the same options share one
// cached formatter.
ChiaveFormato chiave_formato(const OpzioniNumero& o) {
    return {o.stile, o.raggruppamento, o.cifre_intere_minime, o.decimali_minimi, o.decimali_massimi,
            o.significative_minime, o.significative_massime};
}

// A formatter for the locale and options; none on bad options. Halves round away from zero,
// as the usual number formatting of the web does (2.5 gives 3, not ICU's default 2).
std::optional<icu::number::LocalizedNumberFormatter> crea_formattatore(const icu::Locale& locale,
                                                                       const OpzioniNumero& o) {
    using namespace icu::number;
    // With no maximum given, the maximum is the larger of the minimum and 3: minimum 0 gives 0 to
    // 3 decimals, and minimum 5 gives exactly 5. Decimal counts must stay within 0 to 100 and the
    // integer width within 1 to 100, or no formatter is built.
    const int max_decimali = o.decimali_massimi.value_or(std::max(o.decimali_minimi, 3));
    if (o.decimali_minimi < 0 || o.decimali_minimi > 100 || max_decimali < o.decimali_minimi ||
        max_decimali > 100 || o.cifre_intere_minime < 1 || o.cifre_intere_minime > 100)
        return std::nullopt;
    LocalizedNumberFormatter f = NumberFormatter::withLocale(locale).roundingMode(UNUM_ROUND_HALFUP);
    // When either bound is set, significant digits replace the fraction-digit bounds entirely. A
    // missing bound defaults to 1 or 21, so a maximum of 2 alone means 1 to 2 significant digits.
    if (o.significative_minime || o.significative_massime) {
        const int min = o.significative_minime.value_or(1);
        const int max = o.significative_massime.value_or(21);
        if (min < 1 || max > 21 || min > max) return std::nullopt;
        f = f.precision(Precision::minMaxSignificantDigits(min, max));
    } else {
        f = f.precision(Precision::minMaxFraction(o.decimali_minimi, max_decimali));
    }
    // Pads the integer part with zeros, e.g. 5 with cifre_intere_minime 3 is written 005.
    f = f.integerWidth(IntegerWidth::zeroFillTo(o.cifre_intere_minime));
    f = f.grouping(o.raggruppamento ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    // Percent multiplies by 100 before writing, so 0.25 is written as 25 with the locale's percent
    // sign.
    if (o.stile == OpzioniNumero::Stile::percentuale)
        f = f.unit(icu::MeasureUnit::getPercent()).scale(Scale::powerOfTen(2));
    return f;
}

}  // namespace

// The bundle's state behind its handle: the locale derived from the language, every added
// resource, and the maps from id to the messages and terms inside those resources.
struct Bundle::Interno {
    IdLingua lingua;
    OpzioniBundle opzioni;
    icu::Locale locale;
    // Resources are kept whole so that the entries the maps point at never move.
    std::vector<std::unique_ptr<const Risorsa>> risorse;
    // std::less<> lets lookups use a string_view id without building a std::string.
    std::map<std::string, const Messaggio*, std::less<>> messaggi;
    std::map<std::string, const Termine*, std::less<>> termini;

    // The number formatters and plural rules, built when first needed and kept for the bundle's
    // life: building them costs far more than using them. Built ICU objects are immutable and
    // safe to share between threads, so the lock guards only the lookups; entries are never
    // removed, so the pointers handed out stay valid.
    mutable std::mutex cache;
    // Invalid options are cached too, as an empty optional, so they are rejected again without
    // rebuilding anything.
    mutable std::map<ChiaveFormato, std::optional<icu::number::LocalizedNumberFormatter>> formattatori;
    // The outer optional records that loading was tried; an inner null pointer records that ICU
    // failed, so the failure is not retried on each lookup.
    mutable std::optional<std::unique_ptr<icu::PluralRules>> cardinali, ordinali;

    // The formatter for these options, or null when the options are not valid.
    const icu::number::LocalizedNumberFormatter* formattatore(const OpzioniNumero& o) const {
        std::lock_guard blocco(cache);
        // try_emplace inserts an empty slot only the first time a key is seen. The formatter is
        // built then, still under the lock, so two threads never build the same one.
        auto [it, nuovo] = formattatori.try_emplace(chiave_formato(o));
        if (nuovo) it->second = crea_formattatore(locale, o);
        return it->second ? &*it->second : nullptr;
    }

    // The locale's plural rules of this type, or null when ICU has none.
    const icu::PluralRules* regole(OpzioniNumero::Tipo tipo) const {
        std::lock_guard blocco(cache);
        const bool ordinale = tipo == OpzioniNumero::Tipo::ordinale;
        auto& r = ordinale ? ordinali : cardinali;
        if (!r) {
            UErrorCode stato = U_ZERO_ERROR;
            r.emplace(icu::PluralRules::forLocale(locale, ordinale ? UPLURAL_TYPE_ORDINAL : UPLURAL_TYPE_CARDINAL,
                                                  stato));
            // Keeps the outer optional engaged with a null pointer, so every later call returns
            // null at once.
            if (U_FAILURE(stato)) r->reset();
        }
        return r->get();
    }
};

namespace {

// The number formatted in the bundle's locale. Plural rules select on this formatted form, so
// visible decimals and rounding count as they do in the text. None on bad options.
std::optional<icu::number::FormattedNumber> formatta_numero(const Bundle::Interno& b, const Numero& n) {
    // Uses the cached formatter for the number's own options; a formatting failure is treated like
    // bad options.
    const auto* f = b.formattatore(n.opzioni);
    if (!f) return std::nullopt;
    UErrorCode stato = U_ZERO_ERROR;
    icu::number::FormattedNumber risultato = f->formatDouble(n.valore, stato);
    if (U_FAILURE(stato)) return std::nullopt;
    return risultato;
}

std::string utf8(const icu::UnicodeString& u) {
    std::string s;
    u.toUTF8String(s);
    return s;
}

// One resolver serves one formatting call. It carries the arguments in scope, the set of patterns
// being expanded, the placeable count and the stop flag across every message and term that call
// reaches. It appends its errors to the caller's list.
class Risolutore {
public:
    Risolutore(const Bundle::Interno& b, const Argomenti& argomenti, std::vector<ErroreBundle>& errori)
        : b_(b), argomenti_(&argomenti), errori_(errori) {}

    bool interrotto() const { return interrotto_; }

    // The text of a pattern; none on a cyclic reference.
    std::optional<std::string> pattern(const Pattern& p) {
        // A pattern already in the set is being expanded further up the chain, e.g. by a message
        // whose value references itself; the pattern's address identifies it.
        if (in_corso_.count(&p)) {
            segnala(ErroreBundle::Tipo::riferimento_ciclico, "");
            return std::nullopt;
        }
        in_corso_.insert(&p);
        // A pattern that is only one placeable, or only text, is left unwrapped. E.g. with
        // isolation on, "Ciao { $nome }" has two elements, so the name gets FSI before it and PDI
        // after it.
        const bool isola = b_.opzioni.isolamento && p.elementi.size() > 1;
        std::string out;
        for (const auto& el : p.elementi) {
            // Once any nested pattern has hit the limit, every pattern up the chain stops too
            // instead of adding more text.
            if (interrotto_) break;
            if (const auto* t = std::get_if<ElementoTesto>(&el)) {
                out += t->valore;
                continue;
            }
            // The count is shared by all nested patterns. So a message with 60 placeables that
            // references one with 41 stops at the 101st.
            if (++placeable_ > MASSIMO_PLACEABLE) {
                segnala(ErroreBundle::Tipo::troppi_placeable, "");
                interrotto_ = true;
                break;
            }
            const std::string valore = testo(espressione(*std::get<Placeable>(el).espressione));
            if (isola) out += FSI;
            out += valore;
            if (isola) out += PDI;
        }
        // Removed on every exit, interrupted ones included, so the same message referenced twice
        // side by side is not mistaken for a cycle.
        in_corso_.erase(&p);
        return out;
    }

    // Turns a resolved value into output text: strings as they are, numbers through the locale's
    // formatter, and missing values as their fallback in braces.
    std::string testo(const Risolto& v) {
        if (const auto* s = std::get_if<std::string>(&v)) return *s;
        if (const auto* n = std::get_if<Numero>(&v)) {
            auto f = formatta_numero(b_, *n);
            if (!f) {
                segnala(ErroreBundle::Tipo::argomento_non_valido, "NUMBER");
                return "{???}";
            }
            UErrorCode stato = U_ZERO_ERROR;
            icu::UnicodeString u = f->toString(stato);
            if (U_FAILURE(stato)) return "{???}";
            return utf8(u);
        }
        return "{" + std::get<Nessuno>(v).ripiego + "}";
    }

private:
    const Bundle::Interno& b_;
    const Argomenti* argomenti_;
    bool in_termine_ = false;   // inside a term only its own call arguments are visible
    std::vector<ErroreBundle>& errori_;
    // Addresses of the patterns currently being expanded, the innermost included.
    std::set<const Pattern*> in_corso_;
    // Placeables expanded so far in this call, across all patterns.
    std::size_t placeable_ = 0;
    bool interrotto_ = false;

    void segnala(ErroreBundle::Tipo tipo, std::string id) { errori_.push_back({tipo, std::move(id)}); }

    Risolto da_pattern(const Pattern& p) {
        auto t = pattern(p);
        if (!t) return Nessuno{"???"};
        return std::move(*t);
    }

    // Keeps the decimals written in the literal as the minimum, so 1.50 is shown with two
    // decimals. The count is clamped to 100, the most crea_formattatore accepts.
    static Numero da_letterale(const LetteraleNumero& l) {
        Numero n;
        n.valore = l.valore;
        n.opzioni.decimali_minimi = static_cast<int>(std::min<std::size_t>(l.decimali, 100));
        return n;
    }

    Risolto espressione(const Espressione& e) {
        // Dispatches to the risolvi overload for the alternative the expression holds.
        return std::visit([this](const auto& x) { return risolvi(x); }, e.valore);
    }

    Risolto risolvi(const LetteraleStringa& l) { return l.valore; }
    Risolto risolvi(const LetteraleNumero& l) { return da_letterale(l); }
    Risolto risolvi(const Placeable& p) { return espressione(*p.espressione); }

    // An argument is passed on as a string, or as a Numero carrying the options it was given.
    Risolto risolvi(const RiferimentoVariabile& v) {
        if (auto it = argomenti_->find(v.id); it != argomenti_->end())
            return std::visit([](const auto& x) -> Risolto { return x; }, it->second);
        // A term may leave its parameters unset and fall to its default variant silently.
        if (!in_termine_) segnala(ErroreBundle::Tipo::variabile_sconosciuta, v.id);
        return Nessuno{"$" + v.id};
    }

    // A referenced message is resolved with the arguments already in scope. Its fallback names the
    // attribute too, e.g. "{msg.attr}".
    Risolto risolvi(const RiferimentoMessaggio& r) {
        const std::string nome = r.attributo ? r.id + "." + *r.attributo : r.id;
        auto it = b_.messaggi.find(r.id);
        if (it == b_.messaggi.end()) {
            segnala(ErroreBundle::Tipo::messaggio_sconosciuto, r.id);
            return Nessuno{nome};
        }
        const Messaggio& m = *it->second;
        if (r.attributo) {
            // The first attribute with that id is used.
            for (const auto& a : m.attributi)
                if (a.id == *r.attributo) return da_pattern(a.valore);
            segnala(ErroreBundle::Tipo::attributo_sconosciuto, nome);
            return Nessuno{nome};
        }
        if (!m.valore) {
            segnala(ErroreBundle::Tipo::messaggio_senza_valore, r.id);
            return Nessuno{nome};
        }
        return da_pattern(*m.valore);
    }

    // Term names carry their leading hyphen in errors and fallbacks, e.g. "{-marchio.genere}".
    Risolto risolvi(const RiferimentoTermine& r) {
        const std::string nome = "-" + (r.attributo ? r.id + "." + *r.attributo : r.id);
        auto it = b_.termini.find(r.id);
        if (it == b_.termini.end()) {
            segnala(ErroreBundle::Tipo::termine_sconosciuto, "-" + r.id);
            return Nessuno{nome};
        }
        const Termine& t = *it->second;
        const Pattern* p = &t.valore;
        if (r.attributo) {
            p = nullptr;
            for (const auto& a : t.attributi)
                if (a.id == *r.attributo) p = &a.valore;
            if (!p) {
                segnala(ErroreBundle::Tipo::attributo_sconosciuto, nome);
                return Nessuno{nome};
            }
        }
        // Terms see only the named arguments of their own call; positional ones are ignored.
        Argomenti locali;
        if (r.argomenti)
            for (const auto& a : r.argomenti->nominati) locali[a.nome] = letterale(a.valore);
        // Saved before and restored after the term's pattern, so the caller's arguments and mode
        // return afterwards. A term inside a term restores its own caller in turn.
        const Argomenti* prima = argomenti_;
        const bool prima_in_termine = in_termine_;
        argomenti_ = &locali;
        in_termine_ = true;
        Risolto risultato = da_pattern(*p);
        argomenti_ = prima;
        in_termine_ = prima_in_termine;
        return risultato;
    }

    // Named arguments are always literals: a string stays a string, and a number becomes a Numero
    // with its written decimals.
    static Valore letterale(const std::variant<LetteraleStringa, LetteraleNumero>& v) {
        if (const auto* s = std::get_if<LetteraleStringa>(&v)) return s->valore;
        return da_letterale(std::get<LetteraleNumero>(v));
    }

    // NUMBER is the only function. It takes the first positional argument, which must resolve to a
    // number, and applies its named options on top of that number's own.
    Risolto risolvi(const RiferimentoFunzione& f) {
        if (f.id != "NUMBER") {
            segnala(ErroreBundle::Tipo::funzione_sconosciuta, f.id);
            return Nessuno{f.id + "()"};
        }
        if (f.argomenti.posizionali.empty()) {
            segnala(ErroreBundle::Tipo::argomento_non_valido, "NUMBER");
            return Nessuno{"NUMBER()"};
        }
        Risolto primo = espressione(f.argomenti.posizionali.front());
        // A missing argument keeps its own fallback inside the call's, e.g. an unset $n gives
        // "{NUMBER($n)}". No second error is raised, since the variable lookup already reported
        // one.
        if (const auto* n = std::get_if<Nessuno>(&primo)) return Nessuno{"NUMBER(" + n->ripiego + ")"};
        const auto* numero = std::get_if<Numero>(&primo);
        if (!numero) {
            segnala(ErroreBundle::Tipo::argomento_non_valido, "NUMBER");
            return Nessuno{"NUMBER()"};
        }
        // A copy, so the options start from the argument's own (e.g. a literal's decimals) and
        // named options override them. One bad option discards the whole call.
        Numero n = *numero;
        for (const auto& a : f.argomenti.nominati) {
            if (!applica_opzione(n.opzioni, a)) {
                segnala(ErroreBundle::Tipo::argomento_non_valido, "NUMBER");
                return Nessuno{"NUMBER()"};
            }
        }
        return n;
    }

    // NUMBER's options, named as in the usual number-format vocabulary. Unknown names are
    // ignored; a known name with a value of the wrong kind is an error.
    static bool applica_opzione(OpzioniNumero& o, const ArgomentoNominato& a) {
        // Counts must be whole literals from 0 to 100 written without decimals: 2 is accepted,
        // while 2.0 and -1 are not. The count options are checked against each other only later,
        // in crea_formattatore.
        const auto* testo = std::get_if<LetteraleStringa>(&a.valore);
        const auto* numero = std::get_if<LetteraleNumero>(&a.valore);
        auto intero = [&](int& dove) {
            if (!numero || numero->decimali != 0 || numero->valore < 0 || numero->valore > 100)
                return false;
            dove = static_cast<int>(numero->valore);
            return true;
        };
        auto intero_opz = [&](std::optional<int>& dove) {
            int v = 0;
            if (!intero(v)) return false;
            dove = v;
            return true;
        };
        if (a.nome == "minimumIntegerDigits") return intero(o.cifre_intere_minime);
        if (a.nome == "minimumFractionDigits") return intero(o.decimali_minimi);
        if (a.nome == "maximumFractionDigits") return intero_opz(o.decimali_massimi);
        if (a.nome == "minimumSignificantDigits") return intero_opz(o.significative_minime);
        if (a.nome == "maximumSignificantDigits") return intero_opz(o.significative_massime);
        if (a.nome == "useGrouping") {
            if (!testo || (testo->valore != "true" && testo->valore != "false")) return false;
            o.raggruppamento = testo->valore == "true";
            return true;
        }
        if (a.nome == "style") {
            if (testo && testo->valore == "decimal") o.stile = OpzioniNumero::Stile::decimale;
            else if (testo && testo->valore == "percent") o.stile = OpzioniNumero::Stile::percentuale;
            else return false;
            return true;
        }
        if (a.nome == "type") {
            if (testo && testo->valore == "cardinal") o.tipo = OpzioniNumero::Tipo::cardinale;
            else if (testo && testo->valore == "ordinal") o.tipo = OpzioniNumero::Tipo::ordinale;
            else return false;
            return true;
        }
        // Unknown option names pass and leave the options unchanged.
        return true;
    }

    // The plural category of the number as it will be written. In English, 1 with one minimum
    // decimal is written 1.0 and selects "other", not "one". There is none when the locale has no
    // rules or the options are bad.
    std::optional<std::string> categoria(const Numero& n) {
        const icu::PluralRules* regole = b_.regole(n.opzioni.tipo);
        if (!regole) return std::nullopt;
        auto f = formatta_numero(b_, n);
        if (!f) return std::nullopt;
        UErrorCode stato = U_ZERO_ERROR;
        icu::UnicodeString c = regole->select(*f, stato);
        if (U_FAILURE(stato)) return std::nullopt;
        return utf8(c);
    }

    // Selection tries, in order: a string key equal to a string selector; for a number, a numeric
    // key of equal value, then a key naming its plural category; and finally the default variant.
    // E.g. $n = 1 with keys [1], [one] and *[other] picks [1]. A fallback selector goes straight
    // to the default.
    Risolto risolvi(const EspressioneSelezione& s) {
        const Risolto selettore = espressione(*s.selettore);
        const Variante* scelta = nullptr;
        if (const auto* testo = std::get_if<std::string>(&selettore)) {
            for (const auto& v : s.varianti)
                if (const auto* k = std::get_if<std::string>(&v.chiave.valore); k && *k == *testo) {
                    scelta = &v;
                    break;
                }
        } else if (const auto* n = std::get_if<Numero>(&selettore)) {
            // Numeric keys compare by value, so a key [1.0] matches the number 1.
            for (const auto& v : s.varianti)
                if (const auto* k = std::get_if<LetteraleNumero>(&v.chiave.valore);
                    k && k->valore == n->valore) {
                    scelta = &v;
                    break;
                }
            if (!scelta) {
                if (auto cat = categoria(*n)) {
                    for (const auto& v : s.varianti)
                        if (const auto* k = std::get_if<std::string>(&v.chiave.valore); k && *k == *cat) {
                            scelta = &v;
                            break;
                        }
                }
            }
        }
        if (!scelta)
            for (const auto& v : s.varianti)
                if (v.predefinita) scelta = &v;
        if (!scelta) return Nessuno{"???"};   // only a hand-built tree can lack a default
        return da_pattern(scelta->valore);
    }
};

}  // namespace

// An identifier that ICU cannot read as a language tag falls back to the root locale, so
// formatting and plural rules become locale-neutral instead of failing.
Bundle::Bundle(IdLingua lingua, OpzioniBundle opzioni) : interno_(std::make_unique<Interno>()) {
    interno_->opzioni = opzioni;
    UErrorCode stato = U_ZERO_ERROR;
    // IdLingua::testo gives a hyphenated tag such as sr-Latn-RS.
    icu::Locale locale = icu::Locale::forLanguageTag(lingua.testo(), stato);
    interno_->locale = U_SUCCESS(stato) ? locale : icu::Locale::getRoot();
    interno_->lingua = std::move(lingua);
}

Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;
Bundle::~Bundle() = default;

const IdLingua& Bundle::lingua() const { return interno_->lingua; }

// The resource is stored before its entries are indexed, so the map pointers refer to its final
// location. A repeated id keeps the first definition and is reported, terms with their hyphen.
// Comments and junk are not indexed, and the resource is kept even when every entry was a
// duplicate.
std::vector<ErroreBundle> Bundle::aggiungi_risorsa(Risorsa risorsa) {
    std::vector<ErroreBundle> errori;
    auto& conservata = interno_->risorse.emplace_back(std::make_unique<const Risorsa>(std::move(risorsa)));
    for (const auto& voce : conservata->voci) {
        if (const auto* m = std::get_if<Messaggio>(&voce)) {
            if (!interno_->messaggi.emplace(m->id, m).second)
                errori.push_back({ErroreBundle::Tipo::messaggio_duplicato, m->id});
        } else if (const auto* t = std::get_if<Termine>(&voce)) {
            if (!interno_->termini.emplace(t->id, t).second)
                errori.push_back({ErroreBundle::Tipo::termine_duplicato, "-" + t->id});
        }
    }
    return errori;
}

// Returns null for an unknown id; the entry it points to lives in a resource the bundle keeps.
const Messaggio* Bundle::messaggio(std::string_view id) const {
    auto it = interno_->messaggi.find(id);
    return it == interno_->messaggi.end() ? nullptr : it->second;
}

Formattato Bundle::formatta(const Pattern& pattern, const Argomenti& argomenti) const {
    Formattato f;
    Risolutore r(*interno_, argomenti, f.errori);
    auto testo = r.pattern(pattern);
    f.testo = (!testo || r.interrotto()) ? "{???}" : std::move(*testo);
    return f;
}

}  // namespace fluent
