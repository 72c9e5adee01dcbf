#pragma once
// A small application shell over GTK 3 and WebKitGTK 4.1: windows holding a web view, a front
// end embedded as a GResource and served from app://localhost/, custom URI schemes answered by
// the application, page-to-native commands with a promise result under an access rule, and
// native-to-page events. Everything that touches GTK or WebKit runs on the main thread; the
// only calls meant for other threads are Risponditore's answers and Applicazione::emetti.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/risultato.hpp"
#include "webshell/errore_shell.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;

namespace webshell {

using json = nlohmann::json;

// The origin from which the front end is served; the access rule only trusts documents of it.
inline constexpr std::string_view origine_app = "app://localhost";

// One request on a custom scheme, as the application's handler sees it.
struct RichiestaSchema {
    std::string metodo;  // "GET", "HEAD", ...
    std::string uri;     // the whole URI as WebKit hands it over
};

// The answer to a scheme request. Headers are sent in the given order; Content-Type should be
// among them (WebKit does not show the response's own content type to the page).
struct RispostaSchema {
    unsigned stato = 200;
    std::vector<std::pair<std::string, std::string>> intestazioni;
    std::string corpo;
};

using GestoreSchema = std::function<RispostaSchema(const RichiestaSchema&)>;

// The one-shot answer to a page command. Copies share the same answer; the first answer wins,
// later ones are ignored. Safe to use from any thread: the answer is delivered on the main
// thread. If every copy is dropped unanswered, the page gets the shell's rejection text.
class Risponditore {
public:
    struct Stato;
    explicit Risponditore(std::shared_ptr<Stato> stato) : stato_(std::move(stato)) {}
    void risolvi(json valore) const;
    // Resolves with a value already written as JSON text (keeps its object key order, which
    // `json` would sort). The text must be one valid JSON value.
    void risolvi_testo_json(const std::string& testo) const;
    // The page's promise rejects with exactly this value (a plain object or a string).
    void rifiuta(json valore) const;

private:
    std::shared_ptr<Stato> stato_;
};

// One command from the page.
struct Invocazione {
    std::string comando;
    json argomenti;  // always an object
    std::string finestra;  // label of the window it came from
};

// Argument extraction: the value at `chiave` of the wanted type, or the shell's own error (a
// missing key or a value of another type), whose text is what the page should be refused with.
base::Risultato<std::string, ErroreShell> argomento_testo(const json& argomenti, std::string_view chiave);
base::Risultato<json, ErroreShell> argomento_valore(const json& argomenti, std::string_view chiave);
// An object whose values are all texts.
base::Risultato<std::map<std::string, std::string>, ErroreShell> argomento_testi(const json& argomenti,
                                                                                 std::string_view chiave);

class Applicazione;

// The application's command dispatcher: answers through the Risponditore (now or later) and
// returns true, or returns false for a command it does not know (the shell then rejects it).
using GestoreComandi = std::function<bool(const Invocazione&, Applicazione&, const Risponditore&)>;

struct Icona {
    int larghezza = 0;
    int altezza = 0;
    std::vector<std::uint8_t> rgba;  // larghezza * altezza * 4 bytes
};

struct Configurazione {
    std::string nome_prodotto;
    std::string versione;
    std::string identificativo;
    // Where the embedded front end lives in the registered GResources, ending with "/".
    std::string radice_risorse;
    // Sent as the Content-Security-Policy header of every front-end answer.
    std::string politica_contenuti;
    // Access rule: the commands the page may invoke (the shell's subscription command
    // `comando_ascolta` included, if events are wanted), only from this window.
    std::vector<std::string> comandi_ammessi;
    std::string finestra_ammessa;
    // Whether the global page object is injected, and under which name. It offers
    // invoke(comando, argomenti) -> Promise and listen(evento, gestore) -> Promise of the
    // unsubscribe function; listeners get {evento, payload}.
    bool script_globale = true;
    std::string nome_globale = "__webshell";
    // Deepest nesting of arrays and objects in a page message, the message's own object
    // included. A deeper message is refused ("messaggio non valido") while it is parsed, before
    // anything is built from it: copying or writing out such a value recurses once per level.
    std::size_t profondita_messaggi = 127;
    // The windows' icon, handed to GTK once the event loop runs (none when empty).
    Icona icona;
};

// The shell's own command by which the page subscribes to an event.
inline constexpr std::string_view comando_ascolta = "evento:ascolta";

struct OpzioniFinestra {
    std::string etichetta;
    std::string pagina;  // path of the start page inside the front end, e.g. "index.html"
    std::string titolo;
    bool schermo_intero = false;
    int larghezza = 1024;
    int altezza = 768;
};

// The running application, handed to the setup hook and to every command.
class Applicazione {
public:
    struct Nucleo;
    explicit Applicazione(std::shared_ptr<Nucleo> nucleo) : nucleo_(std::move(nucleo)) {}

    // Creates a window with its web view on a front-end page; the shell keeps it alive.
    base::Risultato<WebKitWebView*, ErroreShell> crea_finestra(const OpzioniFinestra& opzioni);
    WebKitWebView* vista(std::string_view etichetta) const;

    // Managed state, set once by the setup hook and read by every command.
    template <typename T>
    void gestisci(std::shared_ptr<T> stato) { stato_generico() = std::move(stato); }
    template <typename T>
    std::shared_ptr<T> stato() const {
        auto* p = std::any_cast<std::shared_ptr<T>>(&stato_generico());
        return p ? *p : nullptr;
    }

    // Whether GTK draws its own widgets in the theme's dark variant: WebKit draws some controls
    // of the page with GTK (a select's pop-up list), so they follow this, not the page's style.
    // Main thread.
    void usa_variante_scura(bool scura) const;

    // Emits an event to every listener of every window. Any thread.
    void emetti(std::string nome, json dati) const;

    // Runs `lavoro` on the shell's pool for blocking work and hands its outcome to the page
    // through `risposta` on the main thread: a value resolves, an error rejects. If the work
    // ends by an exception, the page gets `se_guasto` as rejection.
    void esegui_bloccante(std::function<base::Risultato<json, json>()> lavoro, Risponditore risposta,
                          json se_guasto) const;

    // Ends the event loop; esegui() then returns `codice`.
    void esci(int codice) const;

    std::shared_ptr<Nucleo> nucleo() const { return nucleo_; }

private:
    std::any& stato_generico() const;
    std::shared_ptr<Nucleo> nucleo_;
};

using Preparazione = std::function<base::Risultato<void, ErroreShell>(Applicazione&)>;

class Shell {
public:
    explicit Shell(Configurazione configurazione);
    void registra_schema(std::string nome, GestoreSchema gestore);
    void registra_comandi(GestoreComandi gestore);
    void al_avvio(Preparazione preparazione);
    // Initialises GTK, builds the web context, calls the setup hook and runs the event loop
    // until the last window closes or esci() is called. Errors: GTK cannot start, or the
    // setup hook's error.
    base::Risultato<int, ErroreShell> esegui();

private:
    Configurazione configurazione_;
    std::vector<std::pair<std::string, GestoreSchema>> schemi_;
    GestoreComandi comandi_;
    Preparazione preparazione_;
};

// Content type of a front-end file by its extension; empty when unknown.
std::string_view tipo_per_estensione(std::string_view percorso);

}  // namespace webshell
