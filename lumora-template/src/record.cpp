#include "lumora/template/record.hpp"

#include "base/risultato.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <toml++/toml.h>
#include <vector>

namespace lumora::tema {
namespace {

// A rejection found while mapping the document: where it is and why.
struct Rifiuto {
    toml::source_position posizione;
    std::string motivo;
};

template <typename T>
using Mappato = base::Risultato<T, Rifiuto>;

// The reader's message: the position, the source line with a caret, then the reason.
std::string messaggio(std::string_view testo, toml::source_position pos, std::string_view motivo) {
    const std::size_t riga = pos.line == 0 ? 1 : pos.line;
    const std::size_t colonna = pos.column == 0 ? 1 : pos.column;
    std::size_t inizio = 0;
    for (std::size_t n = 1; n < riga && inizio != std::string_view::npos; ++n) {
        inizio = testo.find('\n', inizio);
        if (inizio != std::string_view::npos) ++inizio;
    }
    std::string_view sorgente;
    if (inizio != std::string_view::npos && inizio <= testo.size()) {
        sorgente = testo.substr(inizio);
        sorgente = sorgente.substr(0, sorgente.find('\n'));
        if (!sorgente.empty() && sorgente.back() == '\r') sorgente.remove_suffix(1);
    }
    const std::string numero = std::to_string(riga);
    const std::string margine(numero.size(), ' ');
    std::string m = "TOML parse error at line " + numero + ", column " + std::to_string(colonna) + "\n";
    m += margine + " |\n";
    m += numero + " | " + std::string(sorgente) + "\n";
    m += margine + " | " + std::string(colonna - 1, ' ') + "^\n";
    m += motivo;
    m += "\n";
    return m;
}

// A text quoted and escaped the way the reason texts show it: quotes, backslashes and control
// characters escaped, everything else as written.
std::string citato(std::string_view s) {
    std::string fuori = "\"";
    for (char c : s) {
        switch (c) {
            case '"': fuori += "\\\""; continue;
            case '\\': fuori += "\\\\"; continue;
            case '\n': fuori += "\\n"; continue;
            case '\r': fuori += "\\r"; continue;
            case '\t': fuori += "\\t"; continue;
            case '\0': fuori += "\\0"; continue;
            default: break;
        }
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static constexpr char CIFRE[] = "0123456789abcdef";
            fuori += "\\u{";
            if (u >= 0x10) fuori += CIFRE[u >> 4];
            fuori += CIFRE[u & 0xF];
            fuori += '}';
            continue;
        }
        fuori += c;
    }
    return fuori + "\"";
}

// A float as the reason texts show it: plain decimal notation, always with a decimal point.
std::string decimale(double f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    char buffer[512];
    const auto [fine, ec] = std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::fixed);
    std::string testo = ec == std::errc{} ? std::string(buffer, fine) : std::to_string(f);
    if (testo.find('.') == std::string::npos) testo += ".0";
    return testo;
}

// What was found, in the words of the reason texts.
std::string trovato(const toml::node& nodo) {
    if (auto s = nodo.as_string()) return "string " + citato(s->get());
    if (auto i = nodo.as_integer()) return "integer `" + std::to_string(i->get()) + "`";
    if (auto f = nodo.as_floating_point()) return "floating point `" + decimale(f->get()) + "`";
    if (auto b = nodo.as_boolean()) return std::string("boolean `") + (b->get() ? "true" : "false") + "`";
    if (nodo.is_array()) return "sequence";
    if (nodo.is_table()) return "map";
    return "datetime";
}

Rifiuto tipo_errato(const toml::node& nodo, std::string_view atteso) {
    return {nodo.source().begin, "invalid type: " + trovato(nodo) + ", expected " + std::string(atteso)};
}

Mappato<std::string> testo_di(const toml::node& nodo) {
    if (auto s = nodo.as_string()) return s->get();
    return std::unexpected(tipo_errato(nodo, "a string"));
}

Mappato<std::vector<std::string>> testi_di(const toml::node& nodo) {
    const toml::array* a = nodo.as_array();
    if (!a) return std::unexpected(tipo_errato(nodo, "a sequence"));
    std::vector<std::string> fuori;
    for (const toml::node& elemento : *a) {
        fuori.push_back(TRY(testo_di(elemento)));
    }
    return fuori;
}

Mappato<std::uint32_t> u32_di(const toml::node& nodo) {
    auto i = nodo.as_integer();
    if (!i) return std::unexpected(tipo_errato(nodo, "u32"));
    const std::int64_t v = i->get();
    if (v < 0 || v > static_cast<std::int64_t>(UINT32_MAX))
        return std::unexpected(Rifiuto{nodo.source().begin, "invalid value: integer `" + std::to_string(v) + "`, expected u32"});
    return static_cast<std::uint32_t>(v);
}

bool prima(const toml::source_position& a, const toml::source_position& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// The table's entries in document order, so that the first fault in the file is the one reported.
std::vector<std::pair<const toml::key*, const toml::node*>> in_ordine(const toml::table& tabella) {
    std::vector<std::pair<const toml::key*, const toml::node*>> voci;
    for (auto&& [chiave, valore] : tabella) voci.emplace_back(&chiave, &valore);
    std::stable_sort(voci.begin(), voci.end(),
                     [](const auto& a, const auto& b) { return prima(a.first->source().begin, b.first->source().begin); });
    return voci;
}

// Walks a table against a record's keys: unknown keys are rejected with `attesi` as the list of
// expected keys, each known key is handed to `campo` (index, node), and afterwards the first
// key never seen is reported missing.
template <typename Campo>
std::optional<Rifiuto> mappa(const toml::table& tabella, std::span<const std::string_view> chiavi,
                             std::string_view attesi, Campo&& campo) {
    std::vector<bool> visti(chiavi.size(), false);
    for (auto [chiave, valore] : in_ordine(tabella)) {
        const auto it = std::find(chiavi.begin(), chiavi.end(), chiave->str());
        if (it == chiavi.end())
            return Rifiuto{chiave->source().begin,
                           "unknown field `" + std::string(chiave->str()) + "`, expected " + std::string(attesi)};
        const auto indice = static_cast<std::size_t>(it - chiavi.begin());
        visti[indice] = true;
        if (auto rifiuto = campo(indice, *valore)) return rifiuto;
    }
    for (std::size_t i = 0; i < chiavi.size(); ++i)
        if (!visti[i]) return Rifiuto{tabella.source().begin, "missing field `" + std::string(chiavi[i]) + "`"};
    return std::nullopt;
}

constexpr std::string_view CHIAVI_MANIFESTO[] = {"nome", "versione", "api", "autore", "lingua_predefinita", "lingue"};
constexpr std::string_view CHIAVI_PASSI[] = {"installer", "primo_avvio"};
constexpr std::string_view CHIAVI_SEQUENZA[] = {"pagine"};

// A flow is a table with `pagine`, or positionally an array whose first element is the page list.
Mappato<Sequenza> sequenza_di(const toml::node& nodo) {
    Sequenza s;
    if (const toml::table* t = nodo.as_table()) {
        auto rifiuto = mappa(*t, CHIAVI_SEQUENZA, "`pagine`", [&](std::size_t, const toml::node& v) -> std::optional<Rifiuto> {
            auto pagine = testi_di(v);
            if (!pagine) return pagine.error();
            s.pagine = std::move(*pagine);
            return std::nullopt;
        });
        if (rifiuto) return std::unexpected(*rifiuto);
        return s;
    }
    if (const toml::array* a = nodo.as_array()) {
        if (a->empty())
            return std::unexpected(Rifiuto{nodo.source().begin, "invalid length 0, expected struct Sequenza with 1 element"});
        s.pagine = TRY(testi_di(*a->get(0)));
        return s;
    }
    return std::unexpected(tipo_errato(nodo, "struct Sequenza"));
}

template <typename T, typename Mappa>
base::Risultato<T, std::string> leggi(std::string_view testo, Mappa&& mappa_documento) {
    toml::table documento;
    try {
        documento = toml::parse(testo);
    } catch (const toml::parse_error& e) {
        return std::unexpected(messaggio(testo, e.source().begin, e.description()));
    }
    auto record = mappa_documento(documento);
    if (!record) return std::unexpected(messaggio(testo, record.error().posizione, record.error().motivo));
    return std::move(*record);
}

}  // namespace

base::Risultato<Manifesto, std::string> leggi_manifesto(std::string_view testo) {
    return leggi<Manifesto>(testo, [](const toml::table& doc) -> Mappato<Manifesto> {
        Manifesto m;
        auto rifiuto = mappa(doc, CHIAVI_MANIFESTO,
                             "one of `nome`, `versione`, `api`, `autore`, `lingua_predefinita`, `lingue`",
                             [&](std::size_t indice, const toml::node& v) -> std::optional<Rifiuto> {
                                 Mappato<std::string> t;
                                 switch (indice) {
                                     case 2: {
                                         auto api = u32_di(v);
                                         if (!api) return api.error();
                                         m.api = *api;
                                         return std::nullopt;
                                     }
                                     case 5: {
                                         auto lingue = testi_di(v);
                                         if (!lingue) return lingue.error();
                                         m.lingue = std::move(*lingue);
                                         return std::nullopt;
                                     }
                                     default: break;
                                 }
                                 t = testo_di(v);
                                 if (!t) return t.error();
                                 std::string* campi[] = {&m.nome, &m.versione, nullptr, &m.autore, &m.lingua_predefinita};
                                 *campi[indice] = std::move(*t);
                                 return std::nullopt;
                             });
        if (rifiuto) return std::unexpected(*rifiuto);
        return m;
    });
}

base::Risultato<FilePassi, std::string> leggi_file_passi(std::string_view testo) {
    return leggi<FilePassi>(testo, [](const toml::table& doc) -> Mappato<FilePassi> {
        FilePassi p;
        auto rifiuto = mappa(doc, CHIAVI_PASSI, "`installer` or `primo_avvio`",
                             [&](std::size_t indice, const toml::node& v) -> std::optional<Rifiuto> {
                                 auto s = sequenza_di(v);
                                 if (!s) return s.error();
                                 (indice == 0 ? p.installer : p.primo_avvio) = std::move(*s);
                                 return std::nullopt;
                             });
        if (rifiuto) return std::unexpected(*rifiuto);
        return p;
    });
}

}  // namespace lumora::tema
