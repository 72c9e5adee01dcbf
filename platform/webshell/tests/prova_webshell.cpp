// The shell's promises in the real WebKitGTK (run under Xvfb), with a front end and commands of
// the test's own: what the access rule refuses and with which text, what the front-end scheme
// and an application's scheme answer, and that the view never leaves the front end's origin.
// Exit 0 when every step holds.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <webkit2/webkit2.h>

#include "js_pagina.hpp"
#include "webshell/webshell.hpp"

extern "C" void prova_shell_register_resource(void);

namespace {

using json = nlohmann::json;

// Every step must be done by then.
constexpr guint scadenza_s = 60;

const char* const aiuti = R"JS(
const esito = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
const pausa = (ms) => new Promise((r) => setTimeout(r, ms));
const attendi = async (condizione) => {
  const fine = Date.now() + 20000;
  while (!condizione()) {
    if (Date.now() > fine) throw new Error("condizione non raggiunta entro 20 s: " + condizione);
    await pausa(5);
  }
};
const messaggio = async (valore) => JSON.parse(await window.webkit.messageHandlers.webshell.postMessage(valore));
)JS";

// The access rule and the answers of a command, each refusal with the shell's own text; a page
// message is the whole string: a byte-order mark before it or a NUL byte in it makes it invalid,
// while an escaped NUL is a character of a JSON string like any other.
const char* const comandi = R"JS(
await attendi(() => document.documentElement.dataset.pronto === '1');
const r = [];
r.push(await esito(__prova.invoke('eco', { a: [1, 'due'] })));
r.push(await esito(__prova.invoke('vietato', {})));
r.push(await esito(__prova.invoke('ignoto', {})));
r.push(await esito(__prova.invoke('lancia', {})));
r.push(await esito(__prova.invoke('muto', {})));
r.push(await esito(__prova.invoke('bloccante', { modo: 'valore' })));
r.push(await esito(__prova.invoke('bloccante', { modo: 'errore' })));
r.push(await esito(__prova.invoke('bloccante', { modo: 'guasto' })));
r.push(await esito(__prova.invoke('testo', {})));
r.push(await esito(__prova.invoke('testo', { chiave: 5 })));
r.push(await esito(__prova.invoke('evento:ascolta', {})));
r.push(await messaggio(7));
r.push(await messaggio('non json'));
r.push(await messaggio('{"comando":"eco"}'));
r.push(await messaggio('{"comando":"eco","argomenti":[]}'));
r.push(await messaggio('\uFEFF{"comando":"eco","argomenti":{}}'));
r.push(await messaggio('{"comando":"eco","argomenti":{}}\u0000'));
r.push(await messaggio('{"comando":"eco","argomenti":{}}\u0000garbage'));
r.push(await messaggio('{"comando":"eco","argomenti":{}}\u0000{"comando":"eco","argomenti":{}}'));
r.push(await messaggio('{"comando":"eco","argomenti":{"a":"\\u0000"}}'));
return JSON.stringify(r);
)JS";

const char* const comandi_attesi = R"([
  {"ok":{"a":[1,"due"]}},
  {"err":"comando non permesso"},
  {"err":"comando sconosciuto"},
  {"err":"errore interno del comando"},
  {"err":"nessuna risposta dal comando"},
  {"ok":"fatto"},
  {"err":{"codice":"rotto"}},
  {"err":"guasto"},
  {"err":"argomento mancante: chiave"},
  {"err":"argomento non di testo: chiave"},
  {"err":"argomento mancante: evento"},
  {"err":"messaggio non valido"},
  {"err":"messaggio non valido"},
  {"err":"messaggio non valido"},
  {"err":"messaggio non valido"},
  {"err":"messaggio non valido"},
  {"err":"messaggio non valido"},
  {"err":"messaggio non valido"},
  {"err":"messaggio non valido"},
  {"ok":{"a":"\u0000"}}
])";

// The front end from the app origin (another host is another origin: the page reads nothing),
// and an application's scheme with its handler's answer (a handler that throws gives a 500
// without the cross-origin header, so the page reads nothing either).
const char* const schemi = R"JS(
const r = [];
for (const url of ['app://localhost/index.html', 'app://localhost/', 'app://localhost/pronto.js?x=1#y',
                   'app://localhost/assente.html', 'app://localhost/senza-estensione', 'app://altro/index.html']) {
  try {
    const risposta = await fetch(url);
    const corpo = await risposta.text();
    r.push([risposta.status, risposta.headers.get('content-security-policy'), corpo.includes('pronto')]);
  } catch (e) { r.push('rifiutato'); }
}
for (const [method, url] of [['GET', 'prova://x/a?b=1'], ['POST', 'prova://x/'], ['GET', 'prova://x/lancia']]) {
  try {
    const risposta = await fetch(url, { method });
    r.push([risposta.status, risposta.headers.get('x-prova'), await risposta.text()]);
  } catch (e) { r.push('rifiutato'); }
}
return JSON.stringify(r);
)JS";

const char* const schemi_attesi = R"([
  [200,"default-src 'self' prova:; script-src 'self'",true],
  [200,"default-src 'self' prova:; script-src 'self'",true],
  [200,"default-src 'self' prova:; script-src 'self'",true],
  [404,null,false],
  [404,null,false],
  "rifiutato",
  [203,"1","GET prova://x/a?b=1"],
  [203,"1","POST prova://x/"],
  "rifiutato"
])";

// Navigation out of the front end's origin is ignored: the page is still there afterwards.
const char* const fuori = R"JS(
for (const url of ['data:text/html,fuori', 'about:blank', 'file:///', 'https://example.invalid/',
                   'app://altro/index.html', 'app://localhost.invalid/index.html']) {
  location.href = url;
  await pausa(150);
}
return JSON.stringify([location.href, document.title]);
)JS";

// Inside the origin it goes on, and the new page gets the global object too.
const char* const dentro = R"JS(
await attendi(() => document.documentElement.dataset.pronto === '1');
return JSON.stringify([location.href, typeof __prova.invoke, (await esito(__prova.invoke('eco', {}))).ok]);
)JS";

struct Prova {
    webshell::Applicazione app;
    WebKitWebView* vista = nullptr;
    int passo = 0;  // 0 comandi, 1 schemi, 2 fuori, 3 navigation to index.html?altra, 4 dentro
    int falliti = 0;
    int caricamenti_avviati = 0;
};

void esegui(Prova* p, const char* corpo);

bool confronta(const char* nome, const std::string& ottenuto, const char* atteso) {
    json a = json::parse(ottenuto, nullptr, false), b = json::parse(atteso, nullptr, false);
    const bool buono = !a.is_discarded() && !b.is_discarded() && a == b;
    std::printf("%s: %s\n", buono ? "ok" : "FALLITO", nome);
    if (!buono) std::printf("  ottenuto: %s\n  atteso:   %s\n", ottenuto.c_str(), atteso);
    std::fflush(stdout);
    return buono;
}

void passo_finito(GObject* sorgente, GAsyncResult* risultato, gpointer dati) {
    auto* p = static_cast<Prova*>(dati);
    const std::string ottenuto = prova::risultato_js(sorgente, risultato);
    switch (p->passo) {
        case 0:
            p->falliti += !confronta("regola di accesso e risposte dei comandi", ottenuto, comandi_attesi);
            p->passo = 1;
            esegui(p, schemi);
            return;
        case 1:
            p->falliti += !confronta("schema del front end e schema dell'applicazione", ottenuto, schemi_attesi);
            p->passo = 2;
            esegui(p, fuori);
            return;
        case 2: {
            p->falliti += !confronta("navigazione fuori dall'origine ignorata", ottenuto,
                                     R"(["app://localhost/index.html","shell"])");
            const char* uri = webkit_web_view_get_uri(p->vista);
            // Refused before anything started: no load began after the first one.
            if (std::string(uri ? uri : "") != "app://localhost/index.html" || p->caricamenti_avviati != 1) {
                std::printf("FALLITO: la vista ha iniziato a lasciare il front end (%s, %d caricamenti)\n",
                            uri ? uri : "", p->caricamenti_avviati);
                ++p->falliti;
            }
            p->passo = 3;
            const std::string verso = "location.href = 'index.html?altra'; return '';";
            prova::esegui_js(p->vista, verso, nullptr, nullptr);
            return;
        }
        default:
            p->falliti += !confronta("navigazione dentro l'origine", ottenuto,
                                     R"(["app://localhost/index.html?altra","function",{}])");
            std::fflush(stdout);
            p->app.esci(p->falliti == 0 ? 0 : 1);
    }
}

void esegui(Prova* p, const char* corpo) {
    prova::esegui_js(p->vista, std::string(aiuti) + corpo, passo_finito, p);
}

void su_caricamento(WebKitWebView* vista, WebKitLoadEvent evento, gpointer dati) {
    auto* p = static_cast<Prova*>(dati);
    if (evento == WEBKIT_LOAD_STARTED) ++p->caricamenti_avviati;
    if (evento != WEBKIT_LOAD_FINISHED) return;
    const std::string uri = webkit_web_view_get_uri(vista);
    if (p->passo == 0 && uri == "app://localhost/index.html") {
        esegui(p, comandi);
    } else if (p->passo == 3 && uri == "app://localhost/index.html?altra") {
        p->passo = 4;
        esegui(p, dentro);
    }
}

gboolean scaduto(gpointer dati) {
    auto* p = static_cast<Prova*>(dati);
    std::printf("FALLITO: passo %d non concluso entro %u s\n", p->passo, scadenza_s);
    std::fflush(stdout);
    p->app.esci(1);
    return G_SOURCE_REMOVE;
}

bool comandi_prova(const webshell::Invocazione& invocazione, webshell::Applicazione& app,
                   const webshell::Risponditore& risposta) {
    const std::string& c = invocazione.comando;
    if (c == "eco") {
        risposta.risolvi(invocazione.argomenti);
    } else if (c == "lancia") {
        throw std::runtime_error("prova");
    } else if (c == "muto") {
        // Every copy of the answer is dropped unanswered.
    } else if (c == "testo") {
        auto testo = webshell::argomento_testo(invocazione.argomenti, "chiave");
        if (testo)
            risposta.risolvi(*testo);
        else
            risposta.rifiuta(testo.error().testo());
    } else if (c == "bloccante") {
        const std::string modo = invocazione.argomenti.value("modo", "");
        app.esegui_bloccante(
            [modo]() -> base::Risultato<json, json> {
                if (modo == "errore") return std::unexpected(json{{"codice", "rotto"}});
                if (modo == "guasto") throw std::runtime_error("prova");
                return json("fatto");
            },
            risposta, json("guasto"));
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main() {
    prova_shell_register_resource();
    webshell::Configurazione c;
    c.nome_prodotto = "Prova";
    c.versione = "0";
    c.identificativo = "org.lumora.ProvaShell";
    c.radice_risorse = "/prova_shell/";
    c.politica_contenuti = "default-src 'self' prova:; script-src 'self'";
    c.comandi_ammessi = {"eco", "ignoto", "lancia", "muto", "bloccante", "testo", std::string(webshell::comando_ascolta)};
    c.finestra_ammessa = "principale";
    c.nome_globale = "__prova";
    c.icona = {2, 2, std::vector<std::uint8_t>(16, 255)};
    webshell::Shell shell(std::move(c));
    shell.registra_schema("prova", [](const webshell::RichiestaSchema& r) -> webshell::RispostaSchema {
        if (r.uri.ends_with("/lancia")) throw std::runtime_error("prova");
        return {203,
                {{"Content-Type", "text/plain"},
                 {"Access-Control-Allow-Origin", std::string(webshell::origine_app)},
                 {"Access-Control-Expose-Headers", "X-Prova"},
                 {"X-Prova", "1"}},
                r.metodo + " " + r.uri};
    });
    shell.registra_comandi(comandi_prova);
    std::unique_ptr<Prova> p;
    shell.al_avvio([&](webshell::Applicazione& app) -> base::Risultato<void, webshell::ErroreShell> {
        p = std::make_unique<Prova>(Prova{app});
        Prova& prova = *p;
        webshell::OpzioniFinestra o;
        o.etichetta = "principale";
        o.pagina = "index.html";
        o.titolo = "prova";
        auto vista = app.crea_finestra(o);
        if (!vista) return std::unexpected(vista.error());
        prova.vista = *vista;
        // The load's start is signalled later, from the main loop.
        g_signal_connect(*vista, "load-changed", G_CALLBACK(su_caricamento), &prova);
        g_timeout_add_seconds(scadenza_s, scaduto, &prova);
        return {};
    });
    auto esito = shell.esegui();
    if (!esito) {
        std::fprintf(stderr, "shell: %s\n", esito.error().testo().c_str());
        return 1;
    }
    return *esito;
}
