#include "webshell/webshell.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/json.hpp"
#include "base/risultato.hpp"

namespace webshell {

namespace {

constexpr const char* nome_canale = "webshell";

const char* const script_pagina =
#include "pagina.js.inc"
    ;

bool inizia_con(std::string_view testo, std::string_view prefisso) {
    return testo.substr(0, prefisso.size()) == prefisso;
}

// The front end's own documents: app://localhost/ followed by a path.
bool da_origine_app(const char* uri) {
    if (!uri) return false;
    std::string_view u(uri);
    return inizia_con(u, origine_app) && u.size() > origine_app.size() && u[origine_app.size()] == '/';
}

std::string busta(const char* chiave, const json& valore) {
    json b = json::object();
    b[chiave] = valore;
    return b.dump(-1, ' ', false, json::error_handler_t::replace);
}

// One answer travelling to the main thread; owns its references.
struct Consegna {
    WebKitScriptMessageReply* risposta;
    JSCContext* contesto;
    std::string testo;
};

gboolean consegna_ora(gpointer dati) {
    auto* c = static_cast<Consegna*>(dati);
    JSCValue* valore = jsc_value_new_string(c->contesto, c->testo.c_str());
    webkit_script_message_reply_return_value(c->risposta, valore);
    g_object_unref(valore);
    webkit_script_message_reply_unref(c->risposta);
    g_object_unref(c->contesto);
    delete c;
    return G_SOURCE_REMOVE;
}

// Always queued on the default context: g_main_context_invoke would run the function at once on
// a worker thread whenever the main loop is not running (before it starts, after it ends),
// and WebKit must only be touched from the main thread.
void sul_thread_principale(GSourceFunc funzione, gpointer dati) {
    g_idle_add_full(G_PRIORITY_DEFAULT, funzione, dati, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Risponditore

struct Risponditore::Stato {
    WebKitScriptMessageReply* risposta;
    JSCContext* contesto;
    std::atomic<bool> data{false};

    Stato(WebKitScriptMessageReply* r, JSCContext* c)
        : risposta(webkit_script_message_reply_ref(r)), contesto(JSC_CONTEXT(g_object_ref(c))) {}
    Stato(const Stato&) = delete;
    Stato& operator=(const Stato&) = delete;
    ~Stato() { consegna(busta("err", "nessuna risposta dal comando")); }

    // The first answer takes the references with it; later ones find nothing to do.
    void consegna(std::string testo) {
        if (data.exchange(true)) return;
        auto* c = new Consegna{risposta, contesto, std::move(testo)};
        risposta = nullptr;
        contesto = nullptr;
        sul_thread_principale(consegna_ora, c);
    }
};

void Risponditore::risolvi(json valore) const {
    if (stato_) stato_->consegna(busta("ok", valore));
}

void Risponditore::risolvi_testo_json(const std::string& testo) const {
    if (stato_) stato_->consegna("{\"ok\":" + testo + "}");
}

void Risponditore::rifiuta(json valore) const {
    if (stato_) stato_->consegna(busta("err", valore));
}

// ---------------------------------------------------------------------------------------------
// Arguments

std::string ErroreShell::testo() const {
    switch (tipo_) {
        case Tipo::nessun_display: return "GTK non si avvia (nessun display)";
        case Tipo::canale_non_registrabile: return "canale della pagina non registrabile";
        case Tipo::finestra_non_creabile: return "finestra non creabile";
        case Tipo::argomenti_non_validi: return "argomenti non validi";
        case Tipo::argomento_mancante: return "argomento mancante: " + dettaglio_;
        case Tipo::argomento_non_di_testo: return "argomento non di testo: " + dettaglio_;
        case Tipo::argomento_non_oggetto: return "argomento non oggetto: " + dettaglio_;
        case Tipo::valore_non_di_testo: return "valore non di testo in: " + dettaglio_;
    }
    return dettaglio_;
}

base::Risultato<json, ErroreShell> argomento_valore(const json& argomenti, std::string_view chiave) {
    using enum ErroreShell::Tipo;
    if (!argomenti.is_object()) return std::unexpected(ErroreShell::nuovo(argomenti_non_validi));
    auto it = argomenti.find(chiave);
    if (it == argomenti.end()) return std::unexpected(ErroreShell::di_argomento(argomento_mancante, chiave));
    return *it;
}

base::Risultato<std::string, ErroreShell> argomento_testo(const json& argomenti, std::string_view chiave) {
    const json valore = TRY(argomento_valore(argomenti, chiave));
    if (!valore.is_string())
        return std::unexpected(ErroreShell::di_argomento(ErroreShell::Tipo::argomento_non_di_testo, chiave));
    return valore.get<std::string>();
}

base::Risultato<std::map<std::string, std::string>, ErroreShell> argomento_testi(const json& argomenti,
                                                                                 std::string_view chiave) {
    using enum ErroreShell::Tipo;
    const json valore = TRY(argomento_valore(argomenti, chiave));
    if (!valore.is_object()) return std::unexpected(ErroreShell::di_argomento(argomento_non_oggetto, chiave));
    std::map<std::string, std::string> mappa;
    for (auto& [k, v] : valore.items()) {
        if (!v.is_string()) return std::unexpected(ErroreShell::di_argomento(valore_non_di_testo, chiave));
        mappa.emplace(k, v.get<std::string>());
    }
    return mappa;
}

// ---------------------------------------------------------------------------------------------
// Content types

std::string_view tipo_per_estensione(std::string_view percorso) {
    auto barra = percorso.rfind('/');
    auto nome = barra == std::string_view::npos ? percorso : percorso.substr(barra + 1);
    auto punto = nome.rfind('.');
    if (punto == std::string_view::npos || punto == 0) return {};
    auto estensione = nome.substr(punto + 1);
    static const std::pair<std::string_view, std::string_view> tabella[] = {
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"webp", "image/webp"},
        {"woff2", "font/woff2"},
        {"ico", "image/x-icon"},
    };
    for (auto& [e, t] : tabella)
        if (e == estensione) return t;
    return {};
}

// ---------------------------------------------------------------------------------------------
// The application core

struct Finestra {
    std::string etichetta;
    GtkWidget* finestra = nullptr;
    WebKitWebView* vista = nullptr;
    Applicazione::Nucleo* nucleo = nullptr;
};

struct Applicazione::Nucleo : std::enable_shared_from_this<Applicazione::Nucleo> {
    Configurazione configurazione;
    WebKitWebContext* contesto = nullptr;
    GestoreComandi comandi;
    std::vector<std::pair<std::string, GestoreSchema>> schemi;
    std::vector<std::unique_ptr<Finestra>> finestre;
    std::any stato;
    int codice_uscita = 0;
};

namespace {

void rispondi(WebKitURISchemeRequest* richiesta, const RispostaSchema& r) {
    GBytes* byte = g_bytes_new(r.corpo.data(), r.corpo.size());
    GInputStream* flusso = g_memory_input_stream_new_from_bytes(byte);
    WebKitURISchemeResponse* risposta = webkit_uri_scheme_response_new(flusso, gint64(r.corpo.size()));
    webkit_uri_scheme_response_set_status(risposta, r.stato, nullptr);
    SoupMessageHeaders* intestazioni = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [nome, valore] : r.intestazioni) {
        soup_message_headers_append(intestazioni, nome.c_str(), valore.c_str());
        if (g_ascii_strcasecmp(nome.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(risposta, valore.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(risposta, intestazioni);
    webkit_uri_scheme_request_finish_with_response(richiesta, risposta);
    g_object_unref(risposta);
    g_object_unref(flusso);
    g_bytes_unref(byte);
}

RispostaSchema non_trovato() { return {404, {{"Content-Type", "text/plain"}, {"X-Content-Type-Options", "nosniff"}}, {}}; }

void su_front_end(WebKitURISchemeRequest* richiesta, gpointer dati) {
    auto* nucleo = static_cast<Applicazione::Nucleo*>(dati);
    std::string_view uri(webkit_uri_scheme_request_get_uri(richiesta));
    const char* metodo = webkit_uri_scheme_request_get_http_method(richiesta);
    if (!da_origine_app(uri.data()) || (metodo && std::strcmp(metodo, "GET") != 0)) {
        rispondi(richiesta, non_trovato());
        return;
    }
    std::string percorso(uri.substr(origine_app.size() + 1));
    percorso = percorso.substr(0, percorso.find_first_of("?#"));
    if (percorso.empty()) percorso = "index.html";
    auto tipo = tipo_per_estensione(percorso);
    GBytes* byte = nullptr;
    if (!tipo.empty()) {
        std::string chiave = nucleo->configurazione.radice_risorse + percorso;
        byte = g_resources_lookup_data(chiave.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    }
    if (!byte) {
        rispondi(richiesta, non_trovato());
        return;
    }
    gsize lunghezza = 0;
    auto* dati_file = static_cast<const char*>(g_bytes_get_data(byte, &lunghezza));
    RispostaSchema r{200,
                     {{"Content-Type", std::string(tipo)},
                      {"Content-Security-Policy", nucleo->configurazione.politica_contenuti},
                      {"X-Content-Type-Options", "nosniff"}},
                     std::string(dati_file ? dati_file : "", lunghezza)};
    g_bytes_unref(byte);
    rispondi(richiesta, r);
}

void su_schema(WebKitURISchemeRequest* richiesta, gpointer dati) {
    auto* gestore = static_cast<GestoreSchema*>(dati);
    const char* metodo = webkit_uri_scheme_request_get_http_method(richiesta);
    RichiestaSchema r{metodo ? metodo : "GET", webkit_uri_scheme_request_get_uri(richiesta)};
    RispostaSchema risposta;
    try {
        risposta = (*gestore)(r);
    } catch (...) {
        risposta = {500, {{"Content-Type", "text/plain"}}, {}};
    }
    rispondi(richiesta, risposta);
}

gboolean su_decisione(WebKitWebView*, WebKitPolicyDecision* decisione, WebKitPolicyDecisionType tipo, gpointer) {
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decisione);
        return TRUE;
    }
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* azione =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisione));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(azione));
        if (!da_origine_app(uri)) {
            webkit_policy_decision_ignore(decisione);
            return TRUE;
        }
    }
    return FALSE;
}

// The message's value, or a discarded one when it is not JSON or nests deeper than
// `profondita`; the bound holds while parsing, before any deeper value is built. The whole text
// counts: a NUL byte or a byte-order mark makes it invalid, not the end or the start of it.
json analizza_messaggio(std::string_view testo, std::size_t profondita) {
    auto albero = base::albero_json(testo, {.profondita_massima = profondita, .bom_ammesso = false});
    if (!albero) return json(json::value_t::discarded);
    return std::move(*albero);
}

bool ammesso(const Configurazione& c, const Finestra& f, std::string_view comando) {
    return f.etichetta == c.finestra_ammessa &&
           std::find(c.comandi_ammessi.begin(), c.comandi_ammessi.end(), comando) != c.comandi_ammessi.end();
}

gboolean su_messaggio(WebKitUserContentManager*, JSCValue* valore, WebKitScriptMessageReply* reply, gpointer dati) {
    auto* finestra = static_cast<Finestra*>(dati);
    auto* nucleo = finestra->nucleo;
    Risponditore risposta(std::make_shared<Risponditore::Stato>(reply, jsc_value_get_context(valore)));

    // The handler is visible to every frame and the message names no sender, so only the
    // view's own document, which navigation keeps on the app origin, is trusted.
    if (!finestra->vista || !da_origine_app(webkit_web_view_get_uri(finestra->vista))) {
        risposta.rifiuta("origine non ammessa");
        return TRUE;
    }
    if (!jsc_value_is_string(valore)) {
        risposta.rifiuta("messaggio non valido");
        return TRUE;
    }
    // As bytes with their length: a C string would end at the first NUL the page put in it.
    GBytes* byte = jsc_value_to_string_as_bytes(valore);
    gsize lunghezza = 0;
    const auto* inizio = byte ? static_cast<const char*>(g_bytes_get_data(byte, &lunghezza)) : nullptr;
    json messaggio = analizza_messaggio(inizio ? std::string_view(inizio, lunghezza) : std::string_view(),
                                        nucleo->configurazione.profondita_messaggi);
    if (byte) g_bytes_unref(byte);
    if (messaggio.is_discarded() || !messaggio.is_object() || !messaggio.contains("comando") ||
        !messaggio["comando"].is_string() || !messaggio.contains("argomenti") ||
        !messaggio["argomenti"].is_object()) {
        risposta.rifiuta("messaggio non valido");
        return TRUE;
    }
    Invocazione invocazione{messaggio["comando"].get<std::string>(), std::move(messaggio["argomenti"]),
                            finestra->etichetta};
    if (!ammesso(nucleo->configurazione, *finestra, invocazione.comando)) {
        risposta.rifiuta("comando non permesso");
        return TRUE;
    }
    if (invocazione.comando == comando_ascolta) {
        auto evento = argomento_testo(invocazione.argomenti, "evento");
        if (evento)
            risposta.risolvi(true);
        else
            risposta.rifiuta(evento.error().testo());
        return TRUE;
    }
    Applicazione app(nucleo->shared_from_this());
    try {
        if (!nucleo->comandi || !nucleo->comandi(invocazione, app, risposta))
            risposta.rifiuta("comando sconosciuto");
    } catch (...) {
        risposta.rifiuta("errore interno del comando");
    }
    return TRUE;
}

bool finestre_aperte(const Applicazione::Nucleo& nucleo) {
    return std::ranges::any_of(nucleo.finestre, [](auto& f) { return f->finestra != nullptr; });
}

void su_distruzione(GtkWidget*, gpointer dati) {
    auto* finestra = static_cast<Finestra*>(dati);
    finestra->vista = nullptr;
    finestra->finestra = nullptr;
    if (!finestre_aperte(*finestra->nucleo) && gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace

std::any& Applicazione::stato_generico() const { return nucleo_->stato; }

base::Risultato<WebKitWebView*, ErroreShell> Applicazione::crea_finestra(const OpzioniFinestra& opzioni) {
    auto& conf = nucleo_->configurazione;
    auto finestra = std::make_unique<Finestra>();
    finestra->etichetta = opzioni.etichetta;
    finestra->nucleo = nucleo_.get();

    WebKitUserContentManager* contenuti = webkit_user_content_manager_new();
    // Connected before registering, or the first messages could find no handler.
    g_signal_connect(contenuti, "script-message-with-reply-received::webshell", G_CALLBACK(su_messaggio),
                     finestra.get());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(contenuti, nome_canale,
                                                                                 nullptr)) {
        g_object_unref(contenuti);
        return std::unexpected(ErroreShell::nuovo(ErroreShell::Tipo::canale_non_registrabile));
    }
    if (conf.script_globale) {
        std::string consentite = std::string(origine_app) + "/*";
        const char* elenco[] = {consentite.c_str(), nullptr};
        std::string sorgente = script_pagina;
        sorgente.replace(sorgente.find("@NOME@"), 6, json(conf.nome_globale).dump());
        WebKitUserScript* script =
            webkit_user_script_new(sorgente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, elenco, nullptr);
        webkit_user_content_manager_add_script(contenuti, script);
        webkit_user_script_unref(script);
    }
    auto* vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", nucleo_->contesto,
                                               "user-content-manager", contenuti, nullptr));
    g_object_unref(contenuti);
    g_signal_connect(vista, "decide-policy", G_CALLBACK(su_decisione), nullptr);

    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!w) return std::unexpected(ErroreShell::nuovo(ErroreShell::Tipo::finestra_non_creabile));
    gtk_window_set_title(GTK_WINDOW(w), opzioni.titolo.c_str());
    gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(vista));
    gtk_window_set_default_size(GTK_WINDOW(w), opzioni.larghezza, opzioni.altezza);
    if (opzioni.schermo_intero) {
        gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
        // Without a window manager fullscreen does not resize, so take the monitor's size too.
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
        if (monitor) {
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            gtk_window_move(GTK_WINDOW(w), area.x, area.y);
            gtk_window_set_default_size(GTK_WINDOW(w), area.width, area.height);
        }
        gtk_window_fullscreen(GTK_WINDOW(w));
    }
    finestra->finestra = w;
    finestra->vista = vista;
    g_signal_connect(w, "destroy", G_CALLBACK(su_distruzione), finestra.get());
    // Loading first starts the web process while the window is still being shown.
    std::string uri = std::string(origine_app) + "/" + opzioni.pagina;
    webkit_web_view_load_uri(vista, uri.c_str());
    gtk_widget_show_all(w);
    nucleo_->finestre.push_back(std::move(finestra));
    return vista;
}

WebKitWebView* Applicazione::vista(std::string_view etichetta) const {
    for (auto& f : nucleo_->finestre)
        if (f->etichetta == etichetta) return f->vista;
    return nullptr;
}

void Applicazione::usa_variante_scura(bool scura) const {
    if (GtkSettings* impostazioni = gtk_settings_get_default())
        g_object_set(impostazioni, "gtk-application-prefer-dark-theme", scura ? TRUE : FALSE, nullptr);
}

namespace {

struct Emissione {
    std::weak_ptr<Applicazione::Nucleo> nucleo;
    std::string script;
};

gboolean emetti_ora(gpointer dati) {
    std::unique_ptr<Emissione> e(static_cast<Emissione*>(dati));
    auto nucleo = e->nucleo.lock();
    if (!nucleo) return G_SOURCE_REMOVE;
    for (auto& f : nucleo->finestre) {
        if (!f->vista || !da_origine_app(webkit_web_view_get_uri(f->vista))) continue;
        webkit_web_view_evaluate_javascript(f->vista, e->script.c_str(), gssize(e->script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void Applicazione::emetti(std::string nome, json dati) const {
    auto testo = dati.dump(-1, ' ', false, json::error_handler_t::replace);
    auto script = "window.__webshell_consegna && window.__webshell_consegna(" +
                  json(nome).dump(-1, ' ', false, json::error_handler_t::replace) + ", " +
                  json(testo).dump(-1, ' ', false, json::error_handler_t::replace) + ");";
    sul_thread_principale(emetti_ora, new Emissione{nucleo_, std::move(script)});
}

namespace {

struct Lavoro {
    std::function<base::Risultato<json, json>()> lavoro;
    Risponditore risposta;
    json se_guasto;
    std::optional<base::Risultato<json, json>> esito;
};

void esegui_lavoro(GTask*, gpointer, gpointer dati, GCancellable*) {
    auto* l = static_cast<Lavoro*>(dati);
    try {
        l->esito = l->lavoro();
    } catch (...) {
        l->esito.reset();
    }
}

void lavoro_finito(GObject*, GAsyncResult* risultato, gpointer) {
    auto* l = static_cast<Lavoro*>(g_task_get_task_data(G_TASK(risultato)));
    if (!l->esito)
        l->risposta.rifiuta(l->se_guasto);
    else if (l->esito->has_value())
        l->risposta.risolvi(std::move(**l->esito));
    else
        l->risposta.rifiuta(std::move(l->esito->error()));
}

}  // namespace

void Applicazione::esegui_bloccante(std::function<base::Risultato<json, json>()> lavoro, Risponditore risposta,
                                    json se_guasto) const {
    auto* dati = new Lavoro{std::move(lavoro), std::move(risposta), std::move(se_guasto), std::nullopt};
    GTask* task = g_task_new(nullptr, nullptr, lavoro_finito, nullptr);
    g_task_set_task_data(task, dati, [](gpointer p) { delete static_cast<Lavoro*>(p); });
    g_task_run_in_thread(task, esegui_lavoro);
    g_object_unref(task);
}

void Applicazione::esci(int codice) const {
    nucleo_->codice_uscita = codice;
    if (gtk_main_level() > 0) gtk_main_quit();
}

namespace {

bool icona_valida(const Icona& icona) {
    return icona.larghezza > 0 && icona.altezza > 0 &&
           icona.rgba.size() == std::size_t(icona.larghezza) * std::size_t(icona.altezza) * 4;
}

struct ConsegnaIcona {
    std::weak_ptr<Applicazione::Nucleo> nucleo;
};

// The default icon, for the windows to come, and the icon of those already open (a window
// realized without one does not pick up a later default).
gboolean consegna_icona(gpointer dati) {
    std::unique_ptr<ConsegnaIcona> c(static_cast<ConsegnaIcona*>(dati));
    auto nucleo = c->nucleo.lock();
    if (!nucleo) return G_SOURCE_REMOVE;
    const Icona& icona = nucleo->configurazione.icona;
    GBytes* byte = g_bytes_new(icona.rgba.data(), icona.rgba.size());
    GdkPixbuf* immagine = gdk_pixbuf_new_from_bytes(byte, GDK_COLORSPACE_RGB, TRUE, 8, icona.larghezza,
                                                    icona.altezza, icona.larghezza * 4);
    gtk_window_set_default_icon(immagine);
    for (auto& f : nucleo->finestre)
        if (f->finestra) gtk_window_set_icon(GTK_WINDOW(f->finestra), immagine);
    g_object_unref(immagine);
    g_bytes_unref(byte);
    return G_SOURCE_REMOVE;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shell

Shell::Shell(Configurazione configurazione) : configurazione_(std::move(configurazione)) {}

void Shell::registra_schema(std::string nome, GestoreSchema gestore) {
    schemi_.emplace_back(std::move(nome), std::move(gestore));
}

void Shell::registra_comandi(GestoreComandi gestore) { comandi_ = std::move(gestore); }

void Shell::al_avvio(Preparazione preparazione) { preparazione_ = std::move(preparazione); }

base::Risultato<int, ErroreShell> Shell::esegui() {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(ErroreShell::nuovo(ErroreShell::Tipo::nessun_display));
    g_set_prgname(configurazione_.identificativo.c_str());
    g_set_application_name(configurazione_.nome_prodotto.c_str());

    auto nucleo = std::make_shared<Applicazione::Nucleo>();
    nucleo->configurazione = std::move(configurazione_);
    nucleo->comandi = std::move(comandi_);
    nucleo->schemi = std::move(schemi_);
    auto& conf = nucleo->configurazione;

    // The web context comes before anything else of the script engine exists.
    nucleo->contesto = webkit_web_context_new();
    WebKitSecurityManager* sicurezza = webkit_web_context_get_security_manager(nucleo->contesto);
    webkit_security_manager_register_uri_scheme_as_secure(sicurezza, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sicurezza, "app");
    webkit_web_context_register_uri_scheme(nucleo->contesto, "app", su_front_end, nucleo.get(), nullptr);
    for (auto& [nome, gestore] : nucleo->schemi) {
        webkit_security_manager_register_uri_scheme_as_secure(sicurezza, nome.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sicurezza, nome.c_str());
        webkit_web_context_register_uri_scheme(nucleo->contesto, nome.c_str(), su_schema, &gestore, nullptr);
    }

    Applicazione app(nucleo);
    if (preparazione_) TRY(preparazione_(app));
    if (!finestre_aperte(*nucleo)) return nucleo->codice_uscita;
    // Turning a large icon into the window's icon data takes milliseconds at realize, on the
    // way to the first page; handed over once the loop runs, it waits for that page instead.
    if (icona_valida(conf.icona))
        g_idle_add_full(G_PRIORITY_LOW, consegna_icona, new ConsegnaIcona{nucleo}, nullptr);
    gtk_main();
    return nucleo->codice_uscita;
}

}  // namespace webshell
