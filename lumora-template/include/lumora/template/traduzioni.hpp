#pragma once
// The theme's translations, behind the page commands `testi` and `traduci`. A Traduzioni is
// built from the files as they are when it is loaded; TraduzioniTema keeps each language's
// parsed file for the life of the process, so the commands do not parse it on every call.

#include <filesystem>
#include <fluent/fluent.hpp>
#include <map>
#include <memory>
#include <mutex>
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

// The translations of one theme for the life of the process. Each language's file is read and
// parsed the first time a call needs it and then kept (a file that fails is tried again by the
// next call); the answers are those of Traduzioni::carica followed by testi() or traduci() on
// the files as they were first read. Safe to use from several threads.
class TraduzioniTema {
public:
    explicit TraduzioniTema(TemaCaricato tema) : tema_(std::move(tema)) {}

    RisultatoTema<std::map<std::string, std::string>> testi(std::string_view lingua) const;
    RisultatoTema<std::string> traduci(std::string_view lingua, std::string_view chiave,
                                       const std::vector<std::pair<std::string, std::string>>& argomenti) const;

private:
    struct Scelta;
    RisultatoTema<Scelta> scegli(std::string_view lingua) const;
    RisultatoTema<std::shared_ptr<const BundleLingua>> lingua(const std::string& tag) const;

    TemaCaricato tema_;
    mutable std::mutex guardia_;
    mutable std::map<std::string, std::shared_ptr<const BundleLingua>, std::less<>> lingue_;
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
