// Drives the real WebKitGTK under Xvfb: a test page in the shell, with the wizard's commands,
// scheme and access rule, answers every case below. Exit 0 when all cases hold.
//
// Arguments: <themes root> <mode> <socket path that nobody serves>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "applicazione.hpp"
#include "js_pagina.hpp"
#include "lumora/template/caricamento.hpp"
#include "schema_colori.hpp"
#include "cartella_temporanea.hpp"
#include "cliente_servizio.hpp"
#include "scambio_risorsa.hpp"
#include "stato_app.hpp"

extern "C" void prova_pagina_register_resource(void);

namespace {

using json = nlohmann::json;
using lumora::Modalita;

struct Caso {
    std::string nome;
    std::string corpo;   // an async function body giving JSON text
    std::string atteso;  // JSON text; compared as values unless `esatto`
    bool esatto = false;
    std::string vista = "principale";
    std::function<void(webshell::Applicazione&)> dopo = {};  // native step after the case
    std::function<std::string()> controllo = {};  // a native check: empty, or what is wrong
};

bool gtk_preferisce_scuro() {
    gboolean scuro = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &scuro, nullptr);
    return scuro;
}

// A case that has not finished by then fails the run, naming the case.
constexpr guint scadenza_caso_s = 30;

const char* const aiuti = R"JS(
const esito = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
const attendi = async (condizione) => {
  const fine = Date.now() + 20000;
  while (!condizione()) {
    if (Date.now() > fine) throw new Error("condizione non raggiunta entro 20 s: " + condizione);
    await new Promise((r) => setTimeout(r, 5));
  }
};
// A message straight to the shell's handler, as any script of the page could send it; the
// shell answers with its envelope as JSON text.
const messaggio = async (testo) => JSON.parse(await window.webkit.messageHandlers.webshell.postMessage(testo));
const chiamata_annidata = (livelli) => '{"comando":"chiama","argomenti":{"metodo":"versione","parametri":' +
  '['.repeat(livelli) + ']'.repeat(livelli) + '}}';
)JS";

std::vector<Caso> casi(Modalita modalita, prova::ScambioRisorsa& scambio) {
    const bool primo = modalita == Modalita::primo_avvio;
    std::vector<Caso> c;
    c.push_back({"pagina pronta",
                 "await attendi(() => document.documentElement.dataset.pronto === '1');"
                 "return JSON.stringify([typeof __lumora.invoke, typeof __lumora.listen]);",
                 R"(["function","function"])"});
    c.push_back({"oggetto globale fisso",
                 "try { window.__lumora = null; } catch (e) {}"
                 "try { delete window.__lumora; } catch (e) {}"
                 "try { __lumora.invoke = null; } catch (e) {}"
                 "return JSON.stringify([Object.isFrozen(__lumora), typeof __lumora.invoke]);",
                 R"([true,"function"])"});
    c.push_back({"tema con le chiavi in ordine",
                 "return JSON.stringify((await esito(__lumora.invoke('tema'))).ok);",
                 primo ? R"({"nome":"prova","flusso":"primo-avvio","pagine":["ciao","account","aspetto","privacy","aggiornamenti","pronto"],"lingua_predefinita":"it","lingue":["it","en"]})"
                       : R"({"nome":"prova","flusso":"installer","pagine":["benvenuto","lingua","rete","disco","riepilogo","installazione","fine"],"lingua_predefinita":"it","lingue":["it","en"]})",
                 true});
    c.push_back({"testi di una lingua e di una lingua non offerta",
                 "const it = await esito(__lumora.invoke('testi', { lingua: 'it' }));"
                 "const fr = await esito(__lumora.invoke('testi', { lingua: 'fr' }));"
                 "const en = await esito(__lumora.invoke('testi', { lingua: 'en' }));"
                 "const t = (r) => r.ok ? r.ok.titolo : r;"
                 "return JSON.stringify([t(it), t(fr), t(en)]);",
                 R"(["Benvenuto","Benvenuto","Welcome"])"});
    c.push_back({"traduci con argomenti e senza",
                 "const a = await esito(__lumora.invoke('traduci', { lingua: 'en', chiave: 'saluto', argomenti: { nome: 'Ada' } }));"
                 "const b = await esito(__lumora.invoke('traduci', { lingua: 'it', chiave: 'assente', argomenti: {} }));"
                 "const pulito = (r) => typeof r.ok === 'string' ? r.ok.replace(/[\\u2068\\u2069]/g, '') : r;"
                 "return JSON.stringify([pulito(a), pulito(b)]);",
                 R"(["Hello Ada","assente"])"});
    c.push_back({"argomenti sbagliati e comandi sconosciuti rifiutati dalla shell con un testo",
                 "const prove = ["
                 " ['traduci', { lingua: 'it', chiave: 'x', argomenti: { n: 5 } }],"
                 " ['traduci', { lingua: 'it', chiave: 'x', argomenti: ['a'] }],"
                 " ['traduci', { lingua: 'it', chiave: 'x' }],"
                 " ['testi', {}], ['testi', { lingua: 3 }],"
                 " ['chiama', { metodo: 'versione' }], ['chiama', { metodo: 7, parametri: {} }],"
                 " ['finestra', {}], ['evento:emetti', { evento: 'x' }], ['evento:smetti', {}],"
                 " ['Tema', {}]];"
                 "const esiti = [];"
                 "for (const [comando, argomenti] of prove) {"
                 "  const r = await esito(__lumora.invoke(comando, argomenti));"
                 "  esiti.push(!('ok' in r) && typeof r.err === 'string');"
                 "}"
                 "return JSON.stringify(esiti);",
                 "[true,true,true,true,true,true,true,true,true,true,true]"});
    c.push_back({"chiama di un metodo dell'altra modalità",
                 std::string("return JSON.stringify(await esito(__lumora.invoke('chiama', { metodo: '") +
                     (primo ? "installa" : "crea_account") + "', parametri: {} })));",
                 R"({"err":{"codice":"non_permesso"}})"});
    c.push_back({"chiama di un nome fuori dai tredici",
                 "return JSON.stringify(await esito(__lumora.invoke('chiama', { metodo: 'Versione', parametri: {} })));",
                 R"({"err":{"codice":"non_permesso"}})"});
    c.push_back({"chiama con il servizio spento",
                 "return JSON.stringify(await esito(__lumora.invoke('chiama', { metodo: 'versione', parametri: {} })));",
                 R"({"err":{"codice":"demone"}})"});
    // The message's object and `argomenti` are two levels: 125 arrays make the deepest message
    // the shell reads, which reaches the command (and the absent service).
    c.push_back({"messaggi annidati: fino a 127 livelli letti, oltre rifiutati prima di copiarli",
                 "const esiti = [];"
                 "for (const livelli of [125, 126, 100000]) esiti.push(await messaggio(chiamata_annidata(livelli)));"
                 "esiti.push(await messaggio('[' + '{\"a\":'.repeat(100000) + '1' + '}'.repeat(100000) + ']'));"
                 "return JSON.stringify(esiti);",
                 R"([{"err":{"codice":"demone"}},{"err":"messaggio non valido"},{"err":"messaggio non valido"},
                     {"err":"messaggio non valido"}])"});
    c.push_back({"la shell risponde ancora dopo i messaggi annidati",
                 "return JSON.stringify((await esito(__lumora.invoke('tema'))).ok.nome);", R"("prova")"});
    // GTK draws a select's pop-up itself: it follows the theme through GTK's settings, which
    // the page sees as its preferred colour scheme. The fixture's theme is light; then the
    // wizard's own default theme, dark, is applied as the wizard applies it at start.
    c.push_back({"tema chiaro: GTK senza variante scura",
                 "return JSON.stringify(matchMedia('(prefers-color-scheme: dark)').matches);", "false", false,
                 "principale",
                 [](webshell::Applicazione& app) {
                     auto predefinito = lumora::tema::scegli_tema("", std::nullopt, LUMORA_TEMI);
                     if (!predefinito) std::printf("FALLITO: il tema predefinito non si carica\n");
                     app.usa_variante_scura(predefinito && lumora::app::tema_scuro(predefinito->tema));
                 },
                 [] { return gtk_preferisce_scuro() ? std::string("GTK preferisce la variante scura") : ""; }});
    c.push_back({"tema predefinito scuro: GTK in variante scura, anche per la pagina",
                 "await attendi(() => matchMedia('(prefers-color-scheme: dark)').matches);"
                 "return JSON.stringify(true);",
                 "true", false, "principale", {},
                 [] { return gtk_preferisce_scuro() ? std::string() : "GTK non preferisce la variante scura"; }});
    c.push_back({"comandi rifiutati da un'altra finestra",
                 "await attendi(() => document.documentElement.dataset.pronto === '1');"
                 "const a = await esito(__lumora.invoke('tema'));"
                 "const b = await esito(__lumora.listen('lumora-evento', () => {}));"
                 "return JSON.stringify([typeof a.err, typeof b.err]);",
                 R"(["string","string"])", false, "altra"});
    c.push_back({"due ascoltatori iscritti",
                 "window.__a = []; window.__b = [];"
                 "window.__smetti_a = await __lumora.listen('lumora-evento', (e) => __a.push(e));"
                 "await __lumora.listen('lumora-evento', (e) => __b.push(e));"
                 "return JSON.stringify(typeof __smetti_a);",
                 R"("function")", false, "principale",
                 [](webshell::Applicazione& app) {
                     app.emetti("lumora-evento", json{{"evento", "avanzamento"}, {"percento", 5}});
                 }});
    c.push_back({"l'evento arriva con il suo oggetto",
                 "await attendi(() => __b.length >= 1); __smetti_a();"
                 "return JSON.stringify(__a);",
                 R"([{"evento":"lumora-evento","payload":{"evento":"avanzamento","percento":5}}])", false, "principale",
                 [](webshell::Applicazione& app) {
                     app.emetti("lumora-evento", json{{"evento", "esito"}, {"ok", true}});
                 }});
    c.push_back({"dopo la disiscrizione non arriva più nulla",
                 "await attendi(() => __b.length >= 2);"
                 "return JSON.stringify([__a.length, __b[1].payload]);",
                 R"([1,{"evento":"esito","ok":true}])"});
    c.push_back({"la politica blocca gli script in linea",
                 "const s = document.createElement('script'); s.textContent = 'window.__in_linea = 1;';"
                 "document.body.appendChild(s);"
                 "return JSON.stringify(typeof window.__in_linea);",
                 R"("undefined")"});
    c.push_back({"lo schema lumora",
                 "const prove = ["
                 " ['GET', 'lumora://tema/stile.css'],"
                 " ['GET', 'lumora://tema/pagine/ciao.html?x=1'],"
                 " ['GET', 'lumora://tema/testi/it.ftl'],"
                 " ['GET', 'lumora://tema/risorse/logo.png'],"
                 " ['GET', 'lumora://tema/'], ['GET', 'lumora://tema/risorse/'], ['GET', 'lumora://tema/pagine'],"
                 " ['GET', 'lumora://tema/risorse/logo.PNG'], ['GET', 'lumora://tema/tema.toml'],"
                 " ['GET', 'lumora://tema/..%2Ftema.toml'], ['GET', 'lumora://tema/%2e%2e/x.css'],"
                 " ['GET', 'lumora://tema/pagine/..%2F..%2Ftema.toml'],"
                 " ['GET', 'lumora://altro/stile.css'], ['GET', 'lumora://tema:80/stile.css'],"
                 " ['HEAD', 'lumora://tema/stile.css'], ['POST', 'lumora://tema/stile.css'],"
                 " ['GET', 'lumora://tema/%FF.css']];"
                 "const esiti = [];"
                 "for (const [method, url] of prove) {"
                 "  try {"
                 "    const r = await fetch(url, { method });"
                 "    const corpo = await r.text();"
                 "    esiti.push([r.status, r.headers.get('content-type'),"
                 "                r.status === 200 ? corpo.length : corpo]);"
                 "  } catch (e) { esiti.push('rifiutato'); }"
                 "}"
                 "return JSON.stringify(esiti);",
                 R"([[200,"text/css",20],[200,"text/html",33],[200,"text/plain",84],
                     [200,"image/png",13],
                     [404,"text/plain",""],[404,"text/plain",""],[404,"text/plain",""],
                     [404,"text/plain",""],[404,"text/plain",""],
                     [404,"text/plain",""],[404,"text/plain",""],
                     [404,"text/plain",""],
                     [404,"text/plain",""],[404,"text/plain",""],
                     [404,"text/plain",""],[404,"text/plain",""],
                     [404,"text/plain",""]])",
                 false, "principale", [&scambio](webshell::Applicazione&) { scambio.avvia(std::chrono::seconds(8)); }});
    // While the page asks for it, the file is swapped with a FIFO and with a link out of the
    // theme (see scambio_risorsa.hpp). A handler that opens the FIFO blocks the main thread
    // until the swapper gives up after 8 s, which the slowest answer shows.
    c.push_back({"risorsa scambiata con una FIFO e un collegamento: 404 subito, mai il file di fuori",
                 "let lenta = 0; const sbagliate = [];"
                 "for (let i = 0; i < 400 && sbagliate.length < 3; i++) {"
                 "  const inizio = Date.now();"
                 "  const r = await fetch('lumora://tema/risorse/scambio.css', { cache: 'no-store' });"
                 "  const corpo = await r.text();"
                 "  lenta = Math.max(lenta, Date.now() - inizio);"
                 "  if (!((r.status === 200 && corpo === 'vero\\n') || (r.status === 404 && corpo === '')))"
                 "    sbagliate.push([r.status, corpo]);"
                 "}"
                 "return JSON.stringify([sbagliate, lenta < 2000 ? 'pronta' : lenta + ' ms']);",
                 R"([[],"pronta"])", false, "principale",
                 [&scambio](webshell::Applicazione&) {
                     scambio.ferma();
                     scambio.lascia_fifo();
                 }});
    c.push_back({"la finestra risponde ancora, con la FIFO al posto del file",
                 "const r = await fetch('lumora://tema/risorse/scambio.css', { cache: 'no-store' });"
                 "const s = await fetch('lumora://tema/stile.css');"
                 "const t = await esito(__lumora.invoke('tema'));"
                 "return JSON.stringify([r.status, s.status, t.ok.nome]);",
                 R"([404,200,"prova"])"});
    return c;
}

struct Esecuzione {
    webshell::Applicazione app;
    std::vector<Caso> casi;
    std::size_t prossimo = 0;
    int falliti = 0;
    bool avviata = false;
    guint scadenza = 0;  // the running case's deadline
};

gboolean caso_scaduto(gpointer dati) {
    auto* e = static_cast<Esecuzione*>(dati);
    e->scadenza = 0;
    if (!e->avviata)
        std::printf("FALLITO: le pagine non si sono caricate entro %u s\n", scadenza_caso_s);
    else
        std::printf("FALLITO: %s: nessun esito entro %u s\n", e->casi[e->prossimo].nome.c_str(), scadenza_caso_s);
    std::fflush(stdout);
    e->app.esci(1);
    return G_SOURCE_REMOVE;
}

void esegui_prossimo(Esecuzione* e);

void caso_finito(GObject* sorgente, GAsyncResult* risultato, gpointer dati) {
    auto* e = static_cast<Esecuzione*>(dati);
    if (e->scadenza == 0) return;  // the run already failed at this case's deadline
    g_source_remove(e->scadenza);
    e->scadenza = 0;
    Caso& caso = e->casi[e->prossimo];
    const std::string ottenuto = prova::risultato_js(sorgente, risultato);
    bool buono;
    if (caso.esatto) {
        buono = ottenuto == caso.atteso;
    } else {
        json a = json::parse(ottenuto, nullptr, false), b = json::parse(caso.atteso, nullptr, false);
        buono = !a.is_discarded() && !b.is_discarded() && a == b;
    }
    const std::string nativo = caso.controllo ? caso.controllo() : "";
    std::printf("%s: %s\n", buono && nativo.empty() ? "ok" : "FALLITO", caso.nome.c_str());
    if (!buono) std::printf("  ottenuto: %s\n  atteso:   %s\n", ottenuto.c_str(), caso.atteso.c_str());
    if (!nativo.empty()) std::printf("  %s\n", nativo.c_str());
    if (!buono || !nativo.empty()) ++e->falliti;
    if (caso.dopo) caso.dopo(e->app);
    ++e->prossimo;
    esegui_prossimo(e);
}

void esegui_prossimo(Esecuzione* e) {
    if (e->prossimo == e->casi.size()) {
        std::fflush(stdout);
        e->app.esci(e->falliti == 0 ? 0 : 1);
        return;
    }
    Caso& caso = e->casi[e->prossimo];
    std::string corpo = std::string(aiuti) + caso.corpo;
    e->scadenza = g_timeout_add_seconds(scadenza_caso_s, caso_scaduto, e);
    prova::esegui_js(e->app.vista(caso.vista), corpo, caso_finito, e);
}

// The cases start once both documents have loaded; each first waits for its page's modules.
void su_caricamento(WebKitWebView*, WebKitLoadEvent evento, gpointer dati) {
    auto* e = static_cast<Esecuzione*>(dati);
    if (evento != WEBKIT_LOAD_FINISHED || e->avviata) return;
    for (const char* etichetta : {"principale", "altra"}) {
        WebKitWebView* v = e->app.vista(etichetta);
        if (!v || webkit_web_view_is_loading(v)) return;
    }
    e->avviata = true;
    g_source_remove(e->scadenza);
    esegui_prossimo(e);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "uso: prova_webkit <temi> <modalita> <socket>\n");
        return 2;
    }
    auto modalita = lumora::modalita_da_nome(argv[2]);
    if (!modalita) return 2;
    // A private copy of the themes, with one more file that the cases swap after loading.
    prova::CartellaTemporanea copia;
    std::filesystem::copy(argv[1], copia / "temi", std::filesystem::copy_options::recursive);
    const std::filesystem::path scambiato = copia / "temi/predefinito/risorse/scambio.css";
    prova::scrivi(scambiato, "vero\n");
    prova::scrivi(copia / "segreto.css", "SEGRETO\n");
    auto scelto = lumora::tema::scegli_tema("", std::nullopt, copia / "temi");
    if (!scelto) {
        std::fprintf(stderr, "tema di prova non valido: %s\n", std::string(scelto.error().codice()).c_str());
        return 1;
    }
    // Made after loading: the loader itself refuses a theme that holds a FIFO or a link out.
    prova::ScambioRisorsa scambio(scambiato, copia / "segreto.css");
    prova_pagina_register_resource();
    webshell::Shell shell(lumora::app::configurazione_shell("/prova_pagina/"));
    lumora::app::registra_app(shell, scelto->tema);
    std::unique_ptr<Esecuzione> esecuzione;
    std::string socket = argv[3];
    shell.al_avvio([&](webshell::Applicazione& app) -> base::Risultato<void, webshell::ErroreShell> {
        app.usa_variante_scura(lumora::app::tema_scuro(scelto->tema));
        auto cliente = lumora::app::ClienteServizio::avvia(socket, 1, std::chrono::milliseconds(0), [](json) {});
        app.gestisci(std::make_shared<lumora::app::StatoApp>(lumora::app::StatoApp{scelto->tema, cliente, *modalita}));
        esecuzione = std::make_unique<Esecuzione>(Esecuzione{app, casi(*modalita, scambio)});
        for (const char* etichetta : {"principale", "altra"}) {
            webshell::OpzioniFinestra o;
            o.etichetta = etichetta;
            o.pagina = "index.html";
            o.titolo = etichetta;
            o.schermo_intero = std::string(etichetta) == "principale";
            auto vista = app.crea_finestra(o);
            if (!vista) return std::unexpected(vista.error());
            g_signal_connect(*vista, "load-changed", G_CALLBACK(su_caricamento), esecuzione.get());
        }
        esecuzione->scadenza = g_timeout_add_seconds(scadenza_caso_s, caso_scaduto, esecuzione.get());
        return {};
    });
    auto esito = shell.esegui();
    if (!esito) {
        std::fprintf(stderr, "shell: %s\n", esito.error().testo().c_str());
        return 1;
    }
    return *esito;
}
