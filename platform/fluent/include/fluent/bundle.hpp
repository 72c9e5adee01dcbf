#pragma once
// A message bundle for one locale: the messages and terms of the resources added to it,
// formatted with named arguments. Formatting always gives the best text it can, together with
// the errors it met on the way; it never throws.
// A bundle builds its number formatters and plural rules when it first needs them and keeps
// them; formatting may run on several threads at once.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fluent/ast.hpp"
#include "fluent/lingua.hpp"

namespace fluent {

// Formatting options of a number, the subset of the usual ones that NUMBER understands.
struct OpzioniNumero {
    enum class Stile { decimale, percentuale };
    enum class Tipo { cardinale, ordinale };   // which plural rules select on it
    Stile stile = Stile::decimale;
    Tipo tipo = Tipo::cardinale;
    bool raggruppamento = true;
    int cifre_intere_minime = 1;
    int decimali_minimi = 0;
    std::optional<int> decimali_massimi;       // absent: max(decimali_minimi, 3)
    std::optional<int> significative_minime;
    std::optional<int> significative_massime;
    bool operator==(const OpzioniNumero&) const = default;
};

struct Numero {
    double valore = 0;
    OpzioniNumero opzioni;
    bool operator==(const Numero&) const = default;
};

// A value given to a message as an argument.
using Valore = std::variant<std::string, Numero>;
using Argomenti = std::map<std::string, Valore, std::less<>>;

struct ErroreBundle {
    enum class Tipo {
        messaggio_duplicato,
        termine_duplicato,
        variabile_sconosciuta,
        messaggio_sconosciuto,
        termine_sconosciuto,
        attributo_sconosciuto,
        messaggio_senza_valore,
        riferimento_ciclico,
        funzione_sconosciuta,
        argomento_non_valido,
        troppi_placeable,
    };
    Tipo tipo;
    std::string id;   // the message, term, variable, function or attribute concerned

    // "tipo: id", for example "messaggio_duplicato: saluto".
    std::string testo() const;
    bool operator==(const ErroreBundle&) const = default;
};

std::string_view nome_tipo(ErroreBundle::Tipo tipo);

struct OpzioniBundle {
    // Wrap each placeable in U+2068 FIRST STRONG ISOLATE ... U+2069 POP DIRECTIONAL ISOLATE.
    bool isolamento = true;
};

struct Formattato {
    std::string testo;
    std::vector<ErroreBundle> errori;
};

class Bundle {
public:
    explicit Bundle(IdLingua lingua, OpzioniBundle opzioni = {});
    Bundle(Bundle&&) noexcept;
    Bundle& operator=(Bundle&&) noexcept;
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
    ~Bundle();

    const IdLingua& lingua() const;

    // Adds the messages and terms of a resource (junk is skipped). An id already present
    // keeps its first definition and is reported.
    std::vector<ErroreBundle> aggiungi_risorsa(Risorsa risorsa);

    // The message with this id, or null. The pointer lives as long as the bundle.
    const Messaggio* messaggio(std::string_view id) const;
    bool ha_messaggio(std::string_view id) const { return messaggio(id) != nullptr; }

    // Formats a pattern of this bundle (a message value or attribute) with the arguments.
    Formattato formatta(const Pattern& pattern, const Argomenti& argomenti = {}) const;

    struct Interno;   // defined only where the resolver lives

private:
    std::unique_ptr<Interno> interno_;
};

}  // namespace fluent
