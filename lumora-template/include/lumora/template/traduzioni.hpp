#pragma once
// The theme's translations, behind the page commands `testi` and `traduci`. A Traduzioni is
// built anew for every call from the files as they are then, and dropped afterwards: nothing
// is cached, so edits to the language files are seen by the next call.

#include <filesystem>
#include <fluent/fluent.hpp>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumora/template/errore_tema.hpp"
#include "lumora/template/tema_caricato.hpp"

namespace lumora::tema {

// One language: its bundle (isolation marks off) and the message ids its file defines.
struct BundleLingua {
    fluent::Bundle bundle;
    std::set<std::string> chiavi;
};

struct Traduzioni {
    BundleLingua predefinita;               // the manifest's lingua_predefinita; always there
    std::optional<BundleLingua> preferita;  // the requested language, when offered and present
    std::set<std::string> chiavi;           // ids of both files, in byte order

    // Loads the default language and, when the theme offers it and has its file, the language
    // of `lingua` cut at its first '_' or '-' (it_IT gives it). A requested language that does
    // not apply is no error; a broken file of either language is.
    static RisultatoTema<Traduzioni> carica(const TemaCaricato& tema, std::string_view lingua);

    // Every id that formats without arguments, from the requested language or else the
    // default one; ids that format in neither are left out.
    std::map<std::string, std::string> testi() const;

    // The message `chiave` with the arguments (a name given twice keeps its last value), from
    // the requested language, else the default one, else the key itself. Never fails.
    std::string traduci(std::string_view chiave,
                        const std::vector<std::pair<std::string, std::string>>& argomenti) const;
};

// The bundle of `tag` with the ids found in testi/<tag>.ftl. Syntax errors give ftl_non_valido
// with "<relative path>: <errors>"; a message or term defined twice gives ftl_non_valido too.
RisultatoTema<BundleLingua> carica_lingua(const std::filesystem::path& cartella, std::string_view tag);

// The message id that one line of FTL defines at its start, or none (comments, terms,
// attributes, indented and continuation lines define none).
std::optional<std::string> id_messaggio(std::string_view riga);

// The value of message `id` formatted with the arguments; none when there is no such message,
// it has no value, or formatting reported any error.
std::optional<std::string> formatta(const fluent::Bundle& bundle, std::string_view id,
                                    const fluent::Argomenti& argomenti);

}  // namespace lumora::tema
