#pragma once
// What the shell reports when something of its own fails: a fixed kind, the argument it concerns
// when there is one, and the text that goes to a log or, for an argument, to the page. The
// texts are the shell's own; only an argument's name (given by the application) enters them.

#include <string>
#include <string_view>
#include <utility>

namespace webshell {

class [[nodiscard]] ErroreShell {
public:
    enum class Tipo {
        nessun_display,           // GTK cannot start
        canale_non_registrabile,  // the page-to-native channel of a window
        finestra_non_creabile,
        argomenti_non_validi,  // the arguments are not an object
        argomento_mancante,
        argomento_non_di_testo,
        argomento_non_oggetto,
        valore_non_di_testo,  // a value of an object of texts
    };

    static ErroreShell nuovo(Tipo tipo) { return ErroreShell(tipo, {}); }
    // For the argument kinds: `chiave` names the argument.
    static ErroreShell di_argomento(Tipo tipo, std::string_view chiave) { return ErroreShell(tipo, std::string(chiave)); }

    Tipo tipo() const { return tipo_; }
    // The argument's name; empty for the other kinds.
    const std::string& dettaglio() const { return dettaglio_; }
    // The whole text, e.g. "argomento mancante: lingua".
    std::string testo() const;

    bool operator==(const ErroreShell&) const = default;

private:
    ErroreShell(Tipo tipo, std::string dettaglio) : tipo_(tipo), dettaglio_(std::move(dettaglio)) {}
    Tipo tipo_;
    std::string dettaglio_;
};

}  // namespace webshell
