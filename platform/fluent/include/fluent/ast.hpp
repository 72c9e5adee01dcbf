#pragma once
// The tree of a parsed Fluent resource. Every node owns its children; the tree can be copied
// and moved freely. Texts are UTF-8; line ends inside patterns are always "\n".

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace fluent {

// A copyable owning box, so that the recursive parts of the tree stay plain values.
template <typename T>
class Scatola {
public:
    Scatola(T valore) : p_(std::make_unique<T>(std::move(valore))) {}
    Scatola(const Scatola& altra) : p_(std::make_unique<T>(*altra.p_)) {}
    Scatola(Scatola&&) noexcept = default;
    Scatola& operator=(const Scatola& altra) {
        if (this != &altra) p_ = std::make_unique<T>(*altra.p_);
        return *this;
    }
    Scatola& operator=(Scatola&&) noexcept = default;
    ~Scatola() = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }

private:
    std::unique_ptr<T> p_;
};

struct Espressione;

// A run of literal text (already dedented, line ends as "\n").
struct ElementoTesto {
    std::string valore;
};

// A placeable: one expression between braces.
struct Placeable {
    Scatola<Espressione> espressione;
};

using ElementoPattern = std::variant<ElementoTesto, Placeable>;

struct Pattern {
    std::vector<ElementoPattern> elementi;
};

struct LetteraleStringa {
    std::string valore;   // escapes already decoded
};

struct LetteraleNumero {
    std::string grezzo;        // as written, for example "-1.50"
    double valore = 0;
    std::size_t decimali = 0;  // digits after the point as written
};

struct RiferimentoMessaggio {
    std::string id;
    std::optional<std::string> attributo;
};

struct ArgomentoNominato {
    std::string nome;
    std::variant<LetteraleStringa, LetteraleNumero> valore;
};

struct ArgomentiChiamata {
    std::vector<Espressione> posizionali;
    std::vector<ArgomentoNominato> nominati;
};

struct RiferimentoTermine {
    std::string id;                          // without the leading '-'
    std::optional<std::string> attributo;
    std::optional<ArgomentiChiamata> argomenti;
};

struct RiferimentoVariabile {
    std::string id;                          // without the leading '$'
};

struct RiferimentoFunzione {
    std::string id;
    ArgomentiChiamata argomenti;
};

struct ChiaveVariante {
    std::variant<std::string, LetteraleNumero> valore;   // identifier or number
};

struct Variante {
    ChiaveVariante chiave;
    Pattern valore;
    bool predefinita = false;
};

struct EspressioneSelezione {
    Scatola<Espressione> selettore;
    std::vector<Variante> varianti;          // exactly one has predefinita set
};

struct Espressione {
    std::variant<LetteraleStringa, LetteraleNumero, RiferimentoMessaggio, RiferimentoTermine,
                 RiferimentoVariabile, RiferimentoFunzione, Placeable, EspressioneSelezione>
        valore;
};

struct Attributo {
    std::string id;
    Pattern valore;
};

struct Commento {
    enum class Livello { commento, gruppo, risorsa };   // "#", "##", "###"
    Livello livello = Livello::commento;
    std::string contenuto;                              // lines joined by "\n"
};

struct Messaggio {
    std::string id;
    std::optional<Pattern> valore;
    std::vector<Attributo> attributi;
    std::optional<std::string> commento;     // the "#" comment right above it
};

struct Termine {
    std::string id;                          // without the leading '-'
    Pattern valore;
    std::vector<Attributo> attributi;
    std::optional<std::string> commento;
};

// Where the parser stopped understanding the text.
struct ErroreSintassi {
    std::size_t posizione = 0;   // byte offset in the source
    std::size_t riga = 1;        // 1-based line
    std::size_t colonna = 1;     // 1-based column, in characters
    std::string tipo;            // a fixed code, for example "atteso_uguale"

    // "riga R, colonna C: tipo"
    std::string testo() const;
    bool operator==(const ErroreSintassi&) const = default;
};

// Text that could not be parsed as an entry, with the errors found in it.
struct Spazzatura {
    std::string contenuto;
    std::vector<ErroreSintassi> errori;
};

using Voce = std::variant<Messaggio, Termine, Commento, Spazzatura>;

struct Risorsa {
    std::vector<Voce> voci;              // in source order

    // Every error of every junk entry, in source order.
    std::vector<ErroreSintassi> errori() const;
};

}  // namespace fluent
