// The whole system as a person uses it: the real lumora-installerd --simula on the demo machine,
// and the real wizard (its own setup, embedded page runtime and default theme) in WebKitGTK
// under Xvfb. The page is driven through its own elements, with real key presses where the
// keyboard matters; every page passed is saved as a PNG, and at the end the secrets typed in
// are looked for everywhere they must not be.
//
// Arguments: <scenario> <lumora-installerd> <themes root> <demo root> <repo file>
//            <PATH for the service> <output folder>
// Scenarios: installer, primo-avvio, recupero, bios (a machine started without UEFI), conferma (a
// passphrase typed once, on a theme page naming a member of the document), fisso (a desktop
// machine), and accessibilita-<installer, primo-avvio, bios or fallita (an installation that
// fails)>-<it or en>: the flow audited page by page. Exit 0 when every step held.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "applicazione.hpp"
#include "cartella_temporanea.hpp"
#include "js_pagina.hpp"
#include "lumora/template/caricamento.hpp"

// Declared with C linkage and called once by main, just before the shell is configured with the
// "/lumora_frontend/" prefix, so that whatever it registers is in place when the wizard's page
// loads.
extern "C" void lumora_frontend_register_resource(void);
// main reads this environment to build the child processes' environment, keeping every entry
// except PATH and TMPDIR, which it then sets itself.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using prova::leggi;

// The three secrets a person types in. Each is unusual enough to be found anywhere it leaks;
// the passphrase carries a space, a quote and a dollar sign, which must pass unchanged.
constexpr const char* segreto_wifi = "CanarinoWifi-4821";
// The double quote is escaped when the value passes through JSON (it becomes \"), so
// controlla_segreti searches both the raw text and that escaped form. The dollar sign and the
// space pass through JSON unchanged.
constexpr const char* segreto_luks = "Canarino Luks 7305 \"$x";
// Typed into the account page's password and confirmation fields in the first-boot flows; like the
// other two secrets, it is searched for at the end in both its raw and JSON-escaped forms.
constexpr const char* segreto_account = "CanarinoAccount-5519";

// Starts as stderr, but main points it at a duplicate of the original error descriptor before it
// redirects descriptors 1 and 2 to the wizard log. From then on only what is written here still
// reaches the person running the test.
FILE* rapporto = stderr;  // the test's own report; standard output and error are captured

// The service as a child process, restartable on the same socket and the same PATH.
class ProcessoServizio {
public:
    // The first argument is the program path, which execve uses as given without searching PATH.
    // `ambiente` is the child's whole environment, and `registro` is a file that each start
    // appends to, so a restart keeps the earlier output.
    ProcessoServizio(std::vector<std::string> argomenti, std::vector<std::string> ambiente, fs::path registro)
        : argomenti_(std::move(argomenti)), ambiente_(std::move(ambiente)), registro_(std::move(registro)) {}
    // Stopping in the destructor means an early return from main still leaves no service or
    // intermediary running. ferma sets pid_ to -1, so a later explicit stop followed by
    // destruction sends nothing a second time.
    ~ProcessoServizio() { ferma(SIGTERM); }

    // argv and envp point into the strings owned by the two member vectors, so those vectors must
    // stay unchanged until execve. A true result only means the fork worked. An exec that fails
    // shows up later as the child exiting with 127, which vivo then reports as not alive.
    bool avvia() {
        std::vector<char*> argv, envp;
        for (auto& a : argomenti_) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : ambiente_) envp.push_back(e.data());
        envp.push_back(nullptr);
        // O_APPEND lets the restart in the recovery scenario add to the same log. O_CLOEXEC keeps
        // this descriptor out of any later child, while the copies dup2 makes in the child do not
        // carry the flag and so survive the exec as its standard output and error.
        int uscita = ::open(registro_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (uscita < 0) return false;
        // Everything the child needs is ready before the fork: after it only exec-safe calls.
        pid_t pid = ::fork();
        // The child branch only duplicates descriptors, opens /dev/null, calls execve and exits,
        // so nothing between fork and exec allocates or takes a lock.
        if (pid == 0) {
            ::dup2(uscita, 1);
            ::dup2(uscita, 2);
            // Standard input comes from /dev/null, so the service never reads from the test's
            // terminal. If opening it fails, the inherited standard input is left in place.
            int nulla = ::open("/dev/null", O_RDONLY);
            if (nulla >= 0) ::dup2(nulla, 0);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(uscita);
        // The log descriptor has already been closed on both paths, so a failed fork leaks nothing
        // and leaves pid_ at its previous value.
        if (pid < 0) return false;
        pid_ = pid;
        return true;
    }

    // Sends the signal, then blocks in waitpid (restarting it when a signal interrupts the wait)
    // until the child has exited and been reaped. Only after that is pid_ cleared, so a following
    // avvia starts a new process once the old one is gone.
    void ferma(int segnale) {
        if (pid_ <= 0) return;
        ::kill(pid_, segnale);
        int stato = 0;
        while (::waitpid(pid_, &stato, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    // waitpid with WNOHANG returns 0 while the child runs. Once the child has ended, the call
    // reaps it and returns its pid, and an error returns -1; both of those cases count as not
    // alive.
    bool vivo() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    std::vector<std::string> argomenti_;
    std::vector<std::string> ambiente_;
    fs::path registro_;
    // -1 means no child is running: never started, stopped by ferma, or the fork failed.
    pid_t pid_ = -1;
};

// Waits for the socket file to appear (the service binds it once started), within a bound.
bool attendi_socket(const fs::path& socket, const ProcessoServizio& servizio) {
    // The 30 second bound is measured on the steady clock, so a change of the wall clock during
    // the run neither shortens nor stretches the wait.
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limite) {
        struct stat st {};
        // S_ISSOCK requires a socket at that path: an ordinary file left there would not count as
        // the service being ready.
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
        // A child that has already died, for example after an exec failure ending in 127, makes
        // the wait give up at once instead of polling for the full 30 seconds.
        if (!servizio.vivo()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Declared ahead because Passo's callbacks take a Prova& and Prova holds a vector of Passo.
struct Prova;

// One step: an optional native action, then an async function body run in the page that
// answers "ok" (or, for `verifica`, JSON text), then an optional screenshot.
struct Passo {
    // Printed after "ok:" or "FALLITO:" in the report, and named by su_nuovo_caricamento if the
    // view navigates away while this step is current.
    std::string nome;
    // Placed inside a try block after the helper script, so it may use await and the helpers, and
    // must return a string. Any exception, including an attendi timeout, comes back as "eccezione:
    // " followed by its message.
    std::string corpo;
    // When the step passes and this is not empty, the visible part of the view is saved as
    // <scenario>-NN-<foto>.png, NN being a two-digit running count of the pictures taken in the
    // run.
    std::string foto = {};
    // When set, it decides the outcome from the body's raw answer instead of comparing it with
    // "ok". passo_finale uses it to run the native checks, and con_mouse uses it to read the
    // coordinates the page reports.
    std::function<bool(Prova&, const std::string&)> verifica = {};
    // Runs in the test process right before the body is sent to the page, and again before every
    // repetition. This is how a step presses keys, clicks, stops the service or drops control
    // files for the fixtures.
    std::function<void(Prova&)> prima = {};
    // For example, con_tastiera sets 40: the first run presses Tab once, and each "ancora" grants
    // another run while fewer than 40 repetitions have been used. That allows at most 41 Tab
    // presses. After that, "ancora" falls through to the ordinary check, which is not "ok", so the
    // step fails.
    int ripeti = 0;  // with `prima`: run again while the body answers "ancora", at most this often
};

// Holds the state of the whole run. A single instance, owned by main, is passed as the user-data
// pointer to every GLib and WebKit callback, so it must outlive shell.esegui().
struct Prova {
    std::string scenario;
    fs::path uscita;
    // Also the folder where simula, chiavetta and servizio_lento drop the control files that
    // intermediario.py and the lsblk fixture look for.
    fs::path temporanea;  // TMPDIR of the service: its simulated roots are made here
    fs::path registro_servizio;
    fs::path registro_wizard;
    // The recovery scenario kills this process with SIGKILL and starts it again with the same
    // arguments, environment and log.
    std::unique_ptr<ProcessoServizio> servizio;
    fs::path socket;  // the service's own
    // Between the wizard and the service, for the failures the simulated machine never has
    // (intermediario.py); the wizard talks to its socket.
    std::unique_ptr<ProcessoServizio> intermediario;
    fs::path socket_wizard;
    // Assigned in the shell's start callback; until then it holds no application, and vista cannot
    // be used.
    webshell::Applicazione app{nullptr};
    std::vector<Passo> passi;
    // Index of the step running now. It is advanced only once a step has passed and its picture,
    // if any, has been saved; when it equals passi.size() the run has ended successfully.
    std::size_t prossimo = 0;
    // Compared with the current step's ripeti in passo_finito and raised once for each repetition
    // granted.
    int ripetizioni = 0;
    // Raised before each picture is named, so the first picture of a run is numbered 01.
    int fotografie = 0;
    // Set on the first finished load. It keeps the steps from starting twice and turns on the
    // navigation check in su_nuovo_caricamento.
    bool avviata = false;
    // Sticky: a failed PNG write sets it without stopping the run, and fine_prova then ends with 1
    // even when every step answered "ok".
    bool fallita = false;
    json eventi = json::array();
    // The page runs in the application's view named "principale"; every script, key press, click
    // and picture goes to it.
    WebKitWebView* vista() const { return app.vista("principale"); }
};

// Declared here because the asynchronous completions below call back into it to continue the chain
// of steps.
void esegui_prossimo(Prova* p);

// What the simulated machine never does, as intermediario.py reads it: `rifiuta` a method of the
// service once with the failure `contenuto` (a JSON object with codice and dettaglio), or `ritarda`
// it by `contenuto` seconds; an empty `contenuto` takes the order back.
void simula(Prova& p, const std::string& azione, const std::string& metodo, const std::string& contenuto) {
    const fs::path file = p.temporanea / (azione + "-" + metodo);
    std::error_code ec;
    // An empty content deletes the file instead of writing it, and a missing file is not an error
    // because the error code is discarded.
    if (contenuto.empty()) {
        fs::remove(file, ec);
        return;
    }
    // Writing to a ".nuovo" file and then renaming it over the target within the same folder means
    // a reader sees either no file or the whole content, never a partly written JSON object.
    const fs::path nuovo = file.string() + ".nuovo";
    std::ofstream(nuovo, std::ios::trunc) << contenuto;
    fs::rename(nuovo, file, ec);
}

// While the file chiavetta is in the service's TMPDIR a USB stick with a FAT partition is plugged
// in (fixture/bin/lsblk): the logs can be saved.
void chiavetta(Prova& p, bool inserita) {
    // Only the file's presence is looked at by the fixture; the single newline just makes the file
    // exist.
    const fs::path segnale = p.temporanea / "chiavetta";
    std::error_code ec;
    // Turning the stick on only writes the file, and turning it off ignores a file that is already
    // missing, so either call can be repeated safely.
    if (inserita) std::ofstream(segnale).put('\n');
    else fs::remove(segnale, ec);
}

// While the file lsblk-lento is in the service's TMPDIR its lsblk takes two seconds
// (fixture/bin/lsblk): a request that reads the disks is slow, the page's calls queue behind it,
// and a picture can show the page waiting.
void servizio_lento(Prova& p, bool lento) {
    // The bios and installer accessibility flows start with this file already in place (main
    // creates it), so the welcome page can be caught while the machine is still being checked.
    const fs::path segnale = p.temporanea / "lsblk-lento";
    std::error_code ec;
    if (lento) std::ofstream(segnale).put('\n');
    else fs::remove(segnale, ec);
}

// Any single failure makes the result 1 for the rest of the run. The code handed to esci is the
// one main reads back from shell.esegui(); main prints the logs when it is not zero.
void fine_prova(Prova* p, bool riuscita) {
    if (!riuscita) p->fallita = true;
    p->app.esci(p->fallita ? 1 : 0);
}

// Completes the picture of a step that passed. prossimo still points at that step here, so the
// file takes the step's own picture name, and only after writing is the next step started.
void foto_salvata(GObject* sorgente, GAsyncResult* risultato, gpointer dati) {
    auto* p = static_cast<Prova*>(dati);
    GError* errore = nullptr;
    cairo_surface_t* superficie = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(sorgente), risultato, &errore);
    const Passo& passo = p->passi[p->prossimo];
    // A picture that could not be taken ends the run at once as a failure, since the steps that
    // follow might depend on its page being as the picture would have shown it.
    if (!superficie) {
        std::fprintf(rapporto, "FALLITO: fotografia di %s: %s\n", passo.foto.c_str(), errore ? errore->message : "?");
        g_clear_error(&errore);
        fine_prova(p, false);
        return;
    }
    char numero[8];
    // The count is raised before formatting. For example, in the installer scenario the first step
    // with a picture is the welcome page, which gives installer-01-benvenuto.png. The 8-byte
    // buffer holds up to seven digits and the terminating zero.
    std::snprintf(numero, sizeof numero, "%02d", ++p->fotografie);
    fs::path file = p->uscita / (p->scenario + "-" + numero + "-" + passo.foto + ".png");
    // A PNG that could not be written marks the run failed but does not stop it, so the remaining
    // steps still run and report.
    if (cairo_surface_write_to_png(superficie, file.c_str()) != CAIRO_STATUS_SUCCESS)
        std::fprintf(rapporto, "FALLITO: scrittura di %s\n", file.c_str()), p->fallita = true;
    cairo_surface_destroy(superficie);
    ++p->prossimo;
    esegui_prossimo(p);
}

// Receives each body's answer and decides among three outcomes: run the step again, fail the run
// with a picture of the page as it was left, or move on, directly or through a picture.
void passo_finito(GObject* sorgente, GAsyncResult* risultato, gpointer dati) {
    auto* p = static_cast<Prova*>(dati);
    Passo& passo = p->passi[p->prossimo];
    const std::string ottenuto = prova::risultato_js(sorgente, risultato);
    // A repetition needs all three: the answer "ancora", a native action to repeat, and budget
    // left under ripeti. A body that answers "ancora" without a prima is simply a failure.
    if (ottenuto == "ancora" && passo.prima && p->ripetizioni < passo.ripeti) {
        ++p->ripetizioni;
        esegui_prossimo(p);
        return;
    }
    // With a verifica, the raw answer may be any text, such as a JSON object. Without one, only
    // the exact string "ok" passes, so a thrown error's "eccezione: ..." text fails the step.
    bool buono = passo.verifica ? passo.verifica(*p, ottenuto) : ottenuto == "ok";
    std::fprintf(rapporto, "%s: %s\n", buono ? "ok" : "FALLITO", passo.nome.c_str());
    if (!buono) {
        // At most 2000 characters of the answer are printed, which keeps a long list of axe
        // violations from flooding the report.
        std::fprintf(rapporto, "  ottenuto: %.2000s\n", ottenuto.c_str());
        // The state the page was left in, for whoever reads the failure.
        webkit_web_view_get_snapshot(sorgente ? WEBKIT_WEB_VIEW(sorgente) : p->vista(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                     WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     [](GObject* s, GAsyncResult* r, gpointer d) {
                                         auto* p = static_cast<Prova*>(d);
                                         if (cairo_surface_t* f = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(s), r, nullptr)) {
                                             cairo_surface_write_to_png(f, (p->uscita / (p->scenario + "-fallimento.png")).c_str());
                                             cairo_surface_destroy(f);
                                         }
                                         // The run ends whether or not the failure picture could
                                         // be taken, since a missing surface is only skipped.
                                         fine_prova(p, false);
                                     },
                                     p);
        return;
    }
    // The next step starts from foto_salvata only after the picture is written, so the picture
    // shows the page exactly as the passing check left it.
    if (!passo.foto.empty()) {
        webkit_web_view_get_snapshot(p->vista(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     foto_salvata, p);
        return;
    }
    ++p->prossimo;
    esegui_prossimo(p);
}

// Helpers available to every step. Waiting is always for a state of the page, bounded
// generously so that a slow machine passes and a stuck one fails with a description.
const char* const aiuti = R"JS(
const limite = 90000;
const riposo = (ms) => new Promise((r) => setTimeout(r, ms));
const banner = () => { const b = document.getElementById('stato-runtime'); return b && !b.hidden ? b.textContent : ''; };
const descrivi = () => {
  const h = document.querySelector('#pagina h1');
  return `pagina «${h ? h.textContent : '?'}», banner «${banner()}»`;
};
const attendi = async (condizione, cosa, ms = limite) => {
  const scadenza = Date.now() + ms;
  for (;;) {
    let v = null;
    try { v = condizione(); } catch (e) { v = null; }
    if (v) return v;
    if (Date.now() > scadenza) throw new Error(`atteso ${cosa}: ${descrivi()}`);
    await riposo(20);
  }
};
const sezione = (nome) => document.querySelector(`#pagina .pagina-${nome}`);
const suPagina = (nome) => attendi(() => sezione(nome), `la pagina ${nome}`);
const qui = (selettore) => document.querySelector(`#pagina ${selettore}`);
const primario = () => document.querySelector('#navigazione-runtime [data-primario]');
const attivo = (el) => el && !el.disabled && el.getAttribute('aria-disabled') !== 'true' && el.offsetParent !== null;
const premi = async (trova, cosa) => { const el = await attendi(() => { const e = trova(); return attivo(e) ? e : null; }, `${cosa} attivo`); el.click(); };
const scrivi = (el, testo) => { el.focus(); el.value = testo; el.dispatchEvent(new Event('input', { bubbles: true })); };
const scegli = (el, valore) => { el.value = valore; el.dispatchEvent(new Event('change', { bubbles: true })); };
// The first network the list offers, its password field once shown, and the network ready.
const primaRete = () => qui('[data-lista=reti] [data-scelta^="ssid="]');
const campoPasswordWifi = () => attendi(() => { const c = qui('input[data-campo=password_wifi]'); return c && c.offsetParent !== null ? c : null; }, 'il campo della password');
const retePronta = () => attendi(() => { const s = qui('[data-mostra-se=rete_pronta]'); return s && !s.hidden; }, 'la rete pronta');
// Chooses `rete`, types its password and connects; done once the page shows the network ready.
const collegaRete = async (rete, password) => {
  rete.click();
  scrivi(await campoPasswordWifi(), password);
  await premi(() => qui('[data-azione=connetti]'), 'Connetti');
  await retePronta();
};
// The wizard's connection answers in order: once the test's own call returns, every call the
// page made before it has had its answer too.
const dopoIlServizio = async () => { await __lumora.invoke('chiama', { metodo: 'versione', parametri: {} }); await riposo(0); };
// The page's calls run one after the other; a few round trips of our own, each behind whatever
// the page had sent, let a chain of them finish. A banner on the way is a failure.
const finoAllaQuiete = async (giri) => {
  for (let i = 0; i < giri; i++) { await dopoIlServizio(); if (banner() !== '') return false; }
  return true;
};
const titolo = () => { const h = document.querySelector('#pagina h1'); return h ? h.textContent.trim() : ''; };
const visibile = (el) => !!el && !el.closest('[hidden]') && getComputedStyle(el).display !== 'none' && getComputedStyle(el).visibility !== 'hidden';
// For what the page shows only for a moment: from here on every change of the page is looked at
// with `guarda`, and `visti` stops looking and gives what was seen, one entry per change.
const osserva = (guarda) => {
  window.__visti = [];
  if (window.__osservatore) window.__osservatore.disconnect();
  window.__osservatore = new MutationObserver(() => { window.__visti.push(guarda()); });
  window.__osservatore.observe(document.getElementById('pagina'), { subtree: true, childList: true, attributes: true, characterData: true });
};
const visti = () => { if (window.__osservatore) window.__osservatore.disconnect(); window.__osservatore = null; return (window.__visti || []).filter((x) => x); };
const senzaChiavi = () => {
  // A text that is still a key means the theme lacks it.
  const mancanti = [];
  for (const el of document.querySelectorAll('[data-testo]')) {
    if (el.closest('[hidden]') || el.closest('template')) continue;
    if (el.textContent.trim() === el.getAttribute('data-testo')) mancanti.push(el.getAttribute('data-testo'));
  }
  return mancanti;
};
const pulita = async (nome) => {
  await suPagina(nome);
  await attendi(() => senzaChiavi().length === 0 && !/[{}]/.test(document.getElementById('pagina').textContent) ? true : null,
                `tutti i testi della pagina ${nome} (mancano: ${senzaChiavi().join(', ')})`, 10000);
};
)JS";

// Every body is sent with a fresh copy of the helper script in front of it and is wrapped in try
// and catch, so helpers are defined again for each step. State a step keeps on window, such as
// __visti or __eventiProva, persists from one step to the next because the document never changes.
void esegui_prossimo(Prova* p) {
    // Reaching the end counts as success here, but fine_prova still returns 1 if an earlier PNG
    // write had failed.
    if (p->prossimo == p->passi.size()) {
        fine_prova(p, true);
        return;
    }
    Passo& passo = p->passi[p->prossimo];
    // The native action runs synchronously before the script is queued; a key press, for instance,
    // is dispatched through GTK before the body's first line executes. When a step has no native
    // action, the repetition counter is reset instead.
    if (passo.prima) passo.prima(*p);
    else p->ripetizioni = 0;
    std::string corpo = std::string(aiuti) + "try {\n" + passo.corpo + "\n} catch (e) { return 'eccezione: ' + (e && e.message ? e.message : String(e)); }";
    prova::esegui_js(p->vista(), corpo, passo_finito, p);
}

// Starts the steps once, on the first finished load. A FINISHED event that arrives while the view
// still reports that it is loading is ignored, so the steps wait for a load that has truly ended.
void su_caricamento(WebKitWebView* vista, WebKitLoadEvent evento, gpointer dati) {
    auto* p = static_cast<Prova*>(dati);
    if (evento != WEBKIT_LOAD_FINISHED || p->avviata || webkit_web_view_is_loading(vista)) return;
    p->avviata = true;
    esegui_prossimo(p);
}

// A real key press and release on the web view, as the keyboard would deliver it.
void premi_tasto(WebKitWebView* vista, guint tasto, GdkModifierType modificatori = GdkModifierType(0)) {
    GtkWidget* widget = GTK_WIDGET(vista);
    gtk_widget_grab_focus(widget);
    GdkWindow* finestra = gtk_widget_get_window(widget);
    GdkDisplay* schermo = gtk_widget_get_display(widget);
    GdkDevice* tastiera = gdk_seat_get_keyboard(gdk_display_get_default_seat(schermo));
    GdkKeymapKey* chiavi = nullptr;
    gint quante = 0;
    // Looks up the hardware keycode for the keyval in the display's keymap and uses its first
    // entry. A keyval missing from the layout gets keycode 0 and group 0 and is sent anyway.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(schermo), tasto, &chiavi, &quante);
    for (GdkEventType tipo : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* e = gdk_event_new(tipo);
        // gdk_event_free drops the event's reference to the window, so one reference is taken for
        // each of the two events.
        e->key.window = GDK_WINDOW(g_object_ref(finestra));
        e->key.send_event = FALSE;
        e->key.time = GDK_CURRENT_TIME;
        e->key.state = guint(modificatori);
        e->key.keyval = tasto;
        // For Tab or Return on a normal layout, the lookup finds one keycode, and both the press
        // and the release carry it.
        e->key.hardware_keycode = quante > 0 ? guint16(chiavi[0].keycode) : 0;
        e->key.group = quante > 0 ? guint8(chiavi[0].group) : 0;
        gdk_event_set_device(e, tastiera);
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
    // Frees the array the keymap lookup returned, once, after both events have used it; g_free
    // accepts the null left when nothing matched.
    g_free(chiavi);
}

// Tabs through the page until `obiettivo` (a JS expression giving an element) has the focus;
// the step fails if the focus never gets there.
Passo con_tastiera(std::string nome, std::string obiettivo) {
    Passo passo;
    passo.nome = std::move(nome);
    passo.ripeti = 40;
    passo.prima = [](Prova& p) { premi_tasto(p.vista(), GDK_KEY_Tab); };
    // The target expression is evaluated again on every run, so an element the page creates only
    // after some Tab presses can still be found.
    passo.corpo = "await riposo(0);\nconst bersaglio = " + obiettivo +
                  ";\nreturn bersaglio && document.activeElement === bersaglio ? 'ok' : 'ancora';";
    return passo;
}

// One key press followed by the body. Since ripeti stays 0, an "ancora" from this body is a
// failure instead of a reason to press the key again.
Passo tasto(std::string nome, guint tasto, std::string corpo) {
    Passo passo;
    passo.nome = std::move(nome);
    passo.prima = [tasto](Prova& p) { premi_tasto(p.vista(), tasto); };
    passo.corpo = std::move(corpo);
    return passo;
}

// Subscribes the test to the service's events as the page sees them, for the canary.
const char* const ascolta_eventi =
    "window.__eventiProva = [];"
    "await __lumora.listen('lumora-evento', (e) => window.__eventiProva.push(e.payload));"
    "return 'ok';";

// ---- The installation flow ----------------------------------------------------------------

void passi_fino_a_riepilogo(std::vector<Passo>& v) {
    // Passes when there are exactly four checks, none of them carries a text key ending in
    // "-blocca" or "-avviso", Continua is enabled, and the heading holds the focus.
    v.push_back({"benvenuto: i quattro controlli della macchina passano",
                 "await pulita('benvenuto');"
                 "const righe = await attendi(() => { const r = document.querySelectorAll('#pagina [data-lista=controlli] li'); return r.length === 4 ? r : null; }, 'quattro controlli');"
                 "if (document.querySelector('#pagina [data-lista=controlli] [data-testo$=\"-blocca\"], #pagina [data-lista=controlli] [data-testo$=\"-avviso\"]')) return 'un controllo blocca';"
                 "await attendi(() => attivo(primario()), 'Continua attivo');"
                 "return document.activeElement === qui('h1') ? 'ok' : 'il titolo non ha il fuoco';",
                 "benvenuto"});
    // The keyboard alone moves on: Tab reaches the primary button, Enter presses it.
    v.push_back(con_tastiera("benvenuto: con Tab si arriva a Continua", "primario()"));
    // Return reaches the page through premi_tasto, so the button is pressed by the keyboard; the
    // focus was placed on it by the Tab walk of the step before.
    v.push_back(tasto("benvenuto: Invio su Continua apre la lingua", GDK_KEY_Return,
                      "await suPagina('lingua'); return 'ok';"));
    // Switches to English and back, requiring the title to change and then come back to its
    // original text. It then requires the keyboard "it" and the timezone Europe/Rome to be
    // proposed, and at least 20 keyboards and 100 timezones to be listed.
    v.push_back({"lingua: l'inglese cambia i testi, l'italiano li riporta",
                 "await pulita('lingua');"
                 "const lingua = await attendi(() => { const s = qui('select[data-campo=lingua]'); return s && s.options.length === 5 ? s : null; }, 'cinque lingue');"
                 "const it = titolo();"
                 "scegli(lingua, 'en_US');"
                 "await attendi(() => document.documentElement.lang === 'en' && titolo() !== it, 'i testi in inglese');"
                 "const en = titolo();"
                 "scegli(lingua, 'it_IT');"
                 "await attendi(() => document.documentElement.lang === 'it' && titolo() === it, 'i testi in italiano');"
                 "const tastiera = qui('select[data-campo=tastiera]'), fuso = qui('select[data-campo=fuso]');"
                 "await attendi(() => tastiera.value === 'it' && fuso.value === 'Europe/Rome', 'tastiera e fuso proposti');"
                 "if (tastiera.options.length < 20 || fuso.options.length < 100) return 'liste corte';"
                 "return en !== it ? 'ok' : 'titolo uguale';",
                 "lingua"});
    // While the first search runs the page says so, never that no network was found, and the
    // buttons below the list stay where they are when the network arrives. The service is kept
    // busy a while first (the page's calls queue behind a slow one), so the picture shows it.
    Passo verso_rete{"lingua: avanti verso la rete, che dice di cercare finché la ricerca non è finita",
                     "osserva(() => { const s = sezione('rete'); if (!s) return null;"
                     "  return { cerca: visibile(s.querySelector('[data-testo=reti-ricerca]')), vuota: visibile(s.querySelector('[data-testo=reti-vuote]')),"
                     "           righe: s.querySelectorAll('[data-lista=reti] [data-scelta]').length, azioni: Math.round(s.querySelector('.azioni').getBoundingClientRect().top) }; });"
                     "__lumora.invoke('chiama', { metodo: 'salva_log', parametri: {} }).catch(() => {});"
                     "await premi(primario, 'Continua'); await suPagina('rete');"
                     "await attendi(() => visibile(qui('[data-testo=reti-ricerca]')), 'la ricerca in corso', 5000);"
                     "return 'ok';",
                     "rete-ricerca"};
    // The control file is created before the body runs. The body then sends a salva_log call
    // without awaiting it and swallows its error, so the page's own network search queues behind a
    // slow request. The observer is installed before Continua, so the search state is recorded
    // from the very first change.
    verso_rete.prima = [](Prova& p) { servizio_lento(p, true); };
    // This step and the next must stay adjacent: the next one reads, through visti(), what this
    // step's observer recorded.
    v.push_back(std::move(verso_rete));
    // Counts the distinct top positions of the button row across everything observed. For example,
    // [412, 412, 412] gives a set of one and passes, while [412, 448] fails with "412 → 448".
    Passo reti_trovate{"rete: la rete trovata prende il posto della ricerca, e i pulsanti restano dove sono",
                       "await attendi(primaRete, 'una rete');"
                       "await riposo(100);"
                       "const v = visti();"
                       "if (v.some((x) => x.vuota)) return '«nessuna rete trovata» mentre la ricerca era in corso';"
                       "if (!v.some((x) => x.cerca && x.righe === 0)) return 'la prima ricerca non si vede';"
                       "if (visibile(qui('[data-testo=reti-ricerca]'))) return 'la ricerca è ancora detta';"
                       "const posti = [...new Set(v.map((x) => x.azioni))];"
                       "return posti.length === 1 ? 'ok' : 'i pulsanti si spostano: ' + posti.join(' → ');"};
    // Slowness is switched off before the body waits for the first network, so the queued search
    // can finish within the helper's bound.
    reti_trovate.prima = [](Prova& p) { servizio_lento(p, false); };
    v.push_back(std::move(reti_trovate));
    // The password is embedded as a JSON string literal, so it reaches the page's script
    // unchanged. Continua must still be disabled while no network is chosen.
    v.push_back({"rete: la rete protetta chiede la password",
                 "await pulita('rete');"
                 "const rete = await attendi(primaRete, 'una rete');"
                 "if (attivo(primario())) return 'Continua attivo senza rete';"
                 "rete.click();"
                 "const campo = await campoPasswordWifi();"
                 "if (campo.type !== 'password') return 'password in chiaro';"
                 "scrivi(campo, " + json(segreto_wifi).dump() + ");"
                 "await attendi(() => rete.getAttribute('aria-pressed') === 'true', 'rete scelta');"
                 "return 'ok';",
                 "rete"});
    // Each change seen during the refresh must still show at least one row, and the "no networks"
    // text must never appear. At least one change must show the search text.
    v.push_back({"rete: Cerca di nuovo dice che cerca e tiene la lista",
                 "osserva(() => { const s = sezione('rete'); return s ? { cerca: visibile(s.querySelector('[data-testo=reti-ricerca]')),"
                 "  vuota: visibile(s.querySelector('[data-testo=reti-vuote]')), righe: s.querySelectorAll('[data-lista=reti] [data-scelta]').length } : null; });"
                 "await premi(() => qui('[data-azione=aggiorna-reti]'), 'Cerca di nuovo');"
                 "await attendi(() => attivo(qui('[data-azione=aggiorna-reti]')), 'la ricerca finita');"
                 "await riposo(50);"
                 "const v = visti();"
                 "if (!v.some((x) => x.cerca)) return 'la ricerca non si vede';"
                 "if (v.some((x) => x.righe === 0 || x.vuota)) return 'la lista sparisce durante la ricerca';"
                 "return 'ok';"});
    // Behind a slow call of the service, the connection is seen under way.
    Passo connessione{"rete: mentre si collega la pagina dice a quale rete",
                      "__lumora.invoke('chiama', { metodo: 'salva_log', parametri: {} }).catch(() => {});"
                      "await premi(() => qui('[data-azione=connetti]'), 'Connetti');"
                      "await attendi(() => { const r = qui('[data-testo=rete-connessione]'); return visibile(r) && r.textContent.includes('Lumora simulata') ? r : null; }, 'la connessione in corso', 5000);"
                      "if (visibile(qui('.manca-rete'))) return 'la pagina dice ancora che manca la rete';"
                      "return 'ok';",
                      "rete-connessione"};
    // The same pattern as the first search: a slow salva_log sent ahead of Connetti keeps the
    // connection under way long enough for the 5 second wait to see the line naming the network.
    connessione.prima = [](Prova& p) { servizio_lento(p, true); };
    v.push_back(std::move(connessione));
    // After the network is ready, the password field must be empty and the "connecting" line gone
    // before Continua is pressed to reach the disk page.
    Passo connessa{"rete: connessione con la password, poi la rete è pronta",
                   "await retePronta();"
                   "if (visibile(qui('[data-testo=rete-connessione]'))) return 'la connessione è ancora detta in corso';"
                   "if (qui('input[data-campo=password_wifi]') && qui('input[data-campo=password_wifi]').value !== '') return 'password rimasta nel campo';"
                   "await premi(primario, 'Continua'); await suPagina('disco'); return 'ok';",
                   "rete-pronta"};
    // Slowness is removed before this step waits for the network to be ready.
    connessa.prima = [](Prova& p) { servizio_lento(p, false); };
    v.push_back(std::move(connessa));
    // Requires exactly two disks, 477 GiB and 932 GiB, with the contiene_windows marker shown only
    // on the first. It then chooses the second, expects encryption already on, and compares border
    // and shadow so a chosen disk and a switch that is on look different. Typing the confirmation
    // wrong must keep Continua disabled until the two entries match.
    v.push_back({"disco: scelta del disco vuoto, cifratura con passphrase e conferma",
                 "await pulita('disco');"
                 "const dischi = await attendi(() => { const d = document.querySelectorAll('#pagina [data-lista=dischi] [data-scelta]'); return d.length === 2 ? d : null; }, 'due dischi');"
                 "const testo = [...dischi].map((d) => d.textContent.replace(/\\s+/g, ' ').trim());"
                 "if (!testo[0].includes('477 GiB') || !testo[1].includes('932 GiB')) return 'dimensioni: ' + testo.join(' | ');"
                 "const windows = dischi[0].querySelector('[data-mostra-se=contiene_windows]');"
                 "if (!windows || windows.hidden || !dischi[1].querySelector('[data-mostra-se=contiene_windows]').hidden) return 'avviso Windows sbagliato';"
                 "dischi[1].click();"
                 "await attendi(() => dischi[1].getAttribute('aria-pressed') === 'true', 'disco scelto');"
                 "const cifra = qui('[role=switch][data-campo=cifratura]');"
                 "if (cifra.getAttribute('aria-checked') !== 'true') return 'cifratura non proposta sul portatile';"
                 "const [scelto, acceso] = [getComputedStyle(dischi[1]), getComputedStyle(cifra)];"
                 "if (scelto.borderColor === acceso.borderColor && scelto.boxShadow === acceso.boxShadow) return 'un disco scelto e un interruttore acceso si somigliano';"
                 // The layout that will ask for the passphrase at every start is named where it is typed.
                 "await attendi(() => qui('#password_cifratura_regola').textContent.includes('italiana (it)'), 'la tastiera della passphrase, non «' + qui('#password_cifratura_regola').textContent + '»');"
                 "const pw = qui('input[data-campo=password_cifratura]'), conf = qui('#password_cifratura_conferma');"
                 "scrivi(pw, " + json(segreto_luks).dump() + ");"
                 "await attendi(() => { const r = qui('[data-robustezza=password_cifratura]'); return r && r.getAttribute('data-livello') ? r : null; }, 'la robustezza');"
                 "scrivi(conf, 'diversa');"
                 "await attendi(() => { const e = qui('[data-errore=password_cifratura_conferma]'); return e && !e.hidden ? e : null; }, 'password diverse');"
                 "if (attivo(primario())) return 'Continua attivo con conferma diversa';"
                 "scrivi(conf, " + json(segreto_luks).dump() + ");"
                 "await attendi(() => attivo(primario()), 'Continua attivo');"
                 "return 'ok';",
                 "disco"});
    // No check of its own: the summary is examined by the step that follows.
    v.push_back({"disco: avanti verso il riepilogo", "await premi(primario, 'Continua'); await suPagina('riepilogo'); return 'ok';"});
    // The summary's text must contain /dev/sda, Europe/Rome and Italiano, and its encryption line
    // must start with "Sì". Its primary button must carry the installa action.
    v.push_back({"riepilogo: il piano è quello scelto",
                 "await pulita('riepilogo');"
                 "await attendi(() => qui('[data-testo=riepilogo-lingua]').textContent !== '' && qui('[data-testo=riepilogo-cifratura]').textContent !== '', 'i testi tradotti del riepilogo');"
                 "const testo = document.getElementById('pagina').textContent;"
                 "for (const atteso of ['/dev/sda', 'Europe/Rome', 'Italiano']) if (!testo.includes(atteso)) return 'manca ' + atteso;"
                 "await attendi(() => qui('[data-testo=riepilogo-cifratura]').textContent.startsWith('Sì'), 'la cifratura riportata');"
                 "if (primario().getAttribute('data-azione') !== 'installa') return 'il pulsante non installa';"
                 "return 'ok';",
                 "riepilogo"});
}

std::vector<Passo> passi_installer() {
    std::vector<Passo> v;
    // The select pop-ups are drawn by GTK: on a dark theme the wizard asks GTK for its dark variant,
    // which the page sees as its preferred colour scheme.
    v.push_back({"tema scuro: anche GTK preferisce la variante scura",
                 "return matchMedia('(prefers-color-scheme: dark)').matches ? 'ok' : 'GTK resta chiaro';"});
    // The same prefix as recovery; from here the installer scenario actually runs the installation
    // instead of stopping the service.
    passi_fino_a_riepilogo(v);
    // Progress must be seen strictly between 0 and 100. The stage text must be a translated phrase
    // rather than a key containing "fase-", and the footer navigation must be hidden while
    // installing.
    v.push_back({"installazione: avanzamento con il testo della fase",
                 "await premi(primario, 'Installa');"
                 "await suPagina('installazione');"
                 "await attendi(() => { const b = qui('progress[data-avanzamento]'); return b && b.value > 0 && b.value < 100; }, 'un avanzamento');"
                 "const stato = qui('[data-testo=installazione-stato]');"
                 "if (!stato || stato.textContent.trim() === '' || stato.textContent.includes('fase-')) return 'testo della fase: ' + (stato ? stato.textContent : '');"
                 "if (!document.getElementById('navigazione-runtime').hidden) return 'navigazione visibile';"
                 "return 'ok';",
                 "installazione"});
    // Exactly one esito event, with ok set to true, is accepted. The progress values must never go
    // down, must number more than one, and must end at 100; for example [5, 40, 40, 100] passes,
    // while [5, 60, 30, 100] fails as going backwards.
    v.push_back({"fine: installazione riuscita",
                 "await pulita('fine');"
                 "if (primario().getAttribute('data-azione') !== 'riavvia') return 'il pulsante non riavvia';"
                 "const e = window.__eventiProva;"
                 "const esito = e.filter((x) => x.evento === 'esito');"
                 "if (esito.length !== 1 || esito[0].ok !== true) return 'esito: ' + JSON.stringify(esito);"
                 "const p = e.filter((x) => x.evento === 'avanzamento').map((x) => x.percento);"
                 "for (let i = 1; i < p.length; i++) if (p[i] < p[i - 1]) return 'avanzamento indietro: ' + p;"
                 "return p.length > 1 && p[p.length - 1] === 100 ? 'ok' : 'avanzamenti: ' + p;",
                 "fine"});
    // A refused reboot would show its banner; an accepted one keeps the page closed and saying that
    // the computer restarts, past the periodic checks of the finished job, until the machine goes
    // down (the simulated one never does).
    v.push_back({"fine: riavvia accettato dal servizio, e la pagina lo dice finché il computer non si spegne",
                 "await premi(primario, 'Riavvia');"
                 "await attendi(() => primario().disabled, 'il riavvio chiesto');"
                 "if (!(await finoAllaQuiete(4))) return 'riavvio non accettato: ' + banner();"
                 "await riposo(2500);"
                 "if (!primario().disabled) return 'Riavvia di nuovo attivo';"
                 "if (!visibile(qui('[data-testo=riavvio-in-corso]'))) return 'il riavvio in corso non è più detto';"
                 "return banner() === '' ? 'ok' : 'banner: ' + banner();",
                 "fine-riavvio"});
    // The reboot step is last before passo_finale, since after it the page offers nothing more to
    // press.
    return v;
}

// ---- Recovery -------------------------------------------------------------------------------

std::vector<Passo> passi_recupero() {
    // Builds the recovery scenario: the same path to the summary, the installation started, the
    // service killed, then restarted, and the wizard expected back on its welcome page with no
    // banner.
    std::vector<Passo> v;
    passi_fino_a_riepilogo(v);
    Passo installa{"installazione avviata",
                   "await premi(primario, 'Installa');"
                   "await suPagina('installazione'); return 'ok';"};
    // The step is copied rather than moved; the copy is the one that runs.
    v.push_back(installa);
    // The banner must not start with "errore-", so an untranslated key does not count as the
    // message. Its container must be an aria-live="polite" region.
    Passo caduta{"servizio ucciso: il banner lo dice",
                 "await attendi(() => banner() !== '' && !banner().startsWith('errore-'), 'il banner del servizio');"
                 "const area = document.getElementById('stato-runtime').closest('[aria-live]');"
                 "return area && area.getAttribute('aria-live') === 'polite' ? 'ok' : 'banner non annunciato';",
                 "banner"};
    // SIGKILL stops the service with no chance to clean up, in the middle of the installation.
    // ferma still waits for it to be reaped before this step's body starts watching for the
    // banner.
    caduta.prima = [](Prova& p) { p.servizio->ferma(SIGKILL); };
    v.push_back(caduta);
    Passo ritorno{"servizio riavviato: il wizard si ricollega e riparte dalla pagina che versione indica",
                  "await pulita('benvenuto');"
                  "await attendi(() => banner() === '' && attivo(primario()), 'ricollegato');"
                  "return 'ok';",
                  "ricollegato"};
    // Restarts with the same arguments, environment and appended log, then waits for the socket. A
    // restart that fails is only printed, and the body's own waits then time out with a
    // description of the page.
    ritorno.prima = [](Prova& p) {
        if (!p.servizio->avvia() || !attendi_socket(p.socket, *p.servizio))
            std::fprintf(rapporto, "il servizio non è ripartito\n");
    };
    v.push_back(ritorno);
    return v;
}

// ---- A machine that cannot take the system ----------------------------------------------------

std::vector<Passo> passi_bios() {
    // The machine's lack of UEFI is not set anywhere in this code; these steps only read the error
    // page and the log saving that the service offers.
    std::vector<Passo> v;
    // The explanation must mention UEFI. The word "bios" must not appear on its own in innerText,
    // which counts only the text actually shown. A reboot must be offered and enabled.
    v.push_back({"avvio in BIOS: la pagina d'errore spiega perché",
                 "await pulita('errore');"
                 "const spiegazione = qui('[data-errore=esito]');"
                 "if (!spiegazione || spiegazione.hidden || !/UEFI/.test(spiegazione.textContent)) return 'spiegazione: ' + (spiegazione ? spiegazione.textContent : '');"
                 "if (/\\bbios\\b/.test(document.getElementById('pagina').innerText)) return 'il codice «bios» come parola';"
                 "if (primario().getAttribute('data-azione') !== 'riavvia' || !attivo(primario())) return 'riavvia non offerto';"
                 "return 'ok';",
                 "errore"});
    // The service is made to take its time looking for a medium, so that the picture shows the
    // page while it saves.
    Passo salva{"salva i log: mentre il servizio cerca la chiavetta, la pagina dice che salva i log",
                "osserva(() => ({ salva: visibile(qui('[data-testo=salva-log-in-corso]')), riavvio: visibile(qui('[data-testo=riavvio-in-corso]')) }));"
                "await premi(() => qui('[data-azione=salva-log]'), 'Salva i log');"
                "await attendi(() => visibile(qui('[data-testo=salva-log-in-corso]')), 'il salvataggio in corso', 5000);"
                "return 'ok';",
                "errore-salvataggio"};
    // The fixture's slow lsblk keeps the service busy looking for a medium, so the "saving" text
    // stays on screen long enough to be seen and photographed.
    salva.prima = [](Prova& p) { servizio_lento(p, true); };
    v.push_back(std::move(salva));
    // Reads the previous step's observer: the saving text must have been seen at least once, and
    // the reboot text never.
    Passo senza_chiavetta{"salva i log senza chiavetta: il banner chiede una chiavetta, e riavvio non è mai stato detto",
                          "await attendi(() => /USB/.test(banner()), 'il banner della chiavetta');"
                          "const v = visti();"
                          "if (v.some((x) => x.riavvio)) return 'la pagina dice che riavvia mentre salva i log';"
                          "return v.some((x) => x.salva) ? 'ok' : 'la pagina non dice che salva i log';",
                          "errore-log"};
    // Slowness is lifted so the save can end with the banner about the missing USB stick.
    senza_chiavetta.prima = [](Prova& p) { servizio_lento(p, false); };
    v.push_back(std::move(senza_chiavetta));
    // A new observer is started before the retry. The step passes once a fresh save has been seen
    // and the same banner has come back; the final visti() call disconnects the observer.
    v.push_back({"il pulsante Riprova del banner salva di nuovo i log",
                 "osserva(() => ({ salva: visibile(qui('[data-testo=salva-log-in-corso]')) }));"
                 "document.getElementById('riprova-runtime').click();"
                 "await attendi(() => window.__visti.some((x) => x.salva), 'un nuovo salvataggio', 5000);"
                 "await attendi(() => /USB/.test(banner()), 'di nuovo il banner della chiavetta');"
                 "visti(); return 'ok';"});
    return v;
}

// ---- First boot -------------------------------------------------------------------------------

std::vector<Passo> passi_primo_avvio() {
    // Walks the first-boot pages and makes choices that controlla_file_primo_avvio later finds in
    // the files of the simulated root: user name, desktop and theme, weather, portal detection and
    // automatic login.
    std::vector<Passo> v;
    // Goes from the greeting to the account page with no check beyond the pages being free of
    // untranslated keys and stray braces.
    v.push_back({"ciao", "await pulita('ciao'); await premi(primario, 'Continua'); await suPagina('account'); return 'ok';", "ciao"});
    // What is still missing is listed without gaps; the note under the user name speaks of the
    // suggestion, so it goes under a name of the user's own.
    v.push_back({"account: il nome utente suggerito dal nome, con la sua nota; manca solo la password",
                 "await pulita('account');"
                 "if (attivo(primario())) return 'Continua attivo a campi vuoti';"
                 "scrivi(qui('input[data-campo=nome_completo]'), 'Ada Lovelace');"
                 "await attendi(() => qui('input[data-campo=nome_utente]').value === 'ada', 'il nome utente suggerito');"
                 "await attendi(() => visibile(qui('#nome_utente_nota')), 'la nota sul nome proposto');"
                 "const mancano = [...document.querySelectorAll('#pagina .manca-account li')].filter(visibile).map((li) => li.textContent);"
                 "return mancano.length === 2 ? 'ok' : 'manca: ' + mancano.join(', ');",
                 "account-suggerito"});
    // dopoIlServizio makes sure any call the typing caused has been answered before the note is
    // looked at, so the check does not pass merely because the page has not caught up yet.
    v.push_back({"account: sotto un nome utente scritto la nota del suggerimento non c'è",
                 "scrivi(qui('input[data-campo=nome_utente]'), 'lovelace');"
                 "await dopoIlServizio();"
                 "return visibile(qui('#nome_utente_nota')) ? 'la nota sul nome proposto sotto un nome scritto' : 'ok';",
                 "account-nome-proprio"});
    // While only the password is typed, the confirmation must not be marked invalid, no alert may
    // contain text, and Continua must stay disabled. After the matching confirmation and automatic
    // login are set, Continua must become enabled.
    v.push_back({"account: nome utente, password e conferma",
                 "scrivi(qui('input[data-campo=nome_utente]'), 'ada');"
                 "const pw = qui('input[data-campo=password]');"
                 "if (pw.type !== 'password') return 'password in chiaro';"
                 "scrivi(pw, " + json(segreto_account).dump() + ");"
                 // Typed once, the password waits for its confirmation, which is missing, not wrong.
                 "await attendi(() => { const r = qui('[data-robustezza=password]'); return r && r.getAttribute('data-livello') ? r : null; }, 'la robustezza');"
                 "await dopoIlServizio();"
                 "if (qui('#password_conferma').getAttribute('aria-invalid') === 'true' || !qui('[data-errore=password_conferma]').hidden"
                 "    || [...document.querySelectorAll('#pagina [role=alert]')].some((a) => a.textContent.trim() !== '')) return 'la conferma intatta è detta diversa';"
                 "if (attivo(primario())) return 'Continua attivo senza conferma';"
                 "scrivi(qui('#password_conferma'), " + json(segreto_account).dump() + ");"
                 "await attendi(() => { const r = qui('[data-robustezza=password]'); return r && r.getAttribute('data-livello') ? r : null; }, 'la robustezza');"
                 "await premi(() => qui('[role=switch][data-campo=accesso_automatico]'), 'accesso automatico');"
                 "await attendi(() => qui('[data-campo=accesso_automatico]').getAttribute('aria-checked') === 'true', 'accesso automatico acceso');"
                 "await attendi(() => attivo(primario()), 'Continua attivo');"
                 "return 'ok';",
                 "account"});
    // The desktop and light-theme choices made here are what produce the session name and the mode
    // = "light" line checked later in the simulated root.
    v.push_back({"aspetto: Noctalia e tema chiaro",
                 "await premi(primario, 'Continua'); await pulita('aspetto');"
                 "await premi(() => qui('[data-scelta=\"desktop=noctalia\"]'), 'Noctalia');"
                 "await premi(() => qui('[data-scelta=\"tema=chiaro\"]'), 'chiaro');"
                 "await attendi(() => qui('[data-scelta=\"tema=chiaro\"]').getAttribute('aria-pressed') === 'true', 'chiaro scelto');"
                 "return 'ok';",
                 "aspetto"});
    // Turning weather on and portal detection off is what the later file check expects as the
    // [weather] section and "enabled=false" in the connectivity configuration.
    v.push_back({"privacy: meteo acceso, rilevamento dei portali spento, dettagli aperti",
                 "await premi(primario, 'Continua'); await pulita('privacy');"
                 "await premi(() => qui('[data-campo=meteo]'), 'meteo');"
                 "await premi(() => qui('[data-campo=rilevamento_portali]'), 'portali');"
                 "await premi(() => qui('[data-azione=apri-privacy]'), 'dettagli');"
                 "await attendi(() => { const d = qui('[data-mostra-se=privacy_aperta]'); return d && !d.hidden; }, 'i dettagli');"
                 "return qui('[data-campo=meteo]').getAttribute('aria-checked') === 'true' ? 'ok' : 'meteo spento';",
                 "privacy"});
    // Passes through the updates page, checking only that it is free of untranslated keys and
    // stray braces.
    v.push_back({"aggiornamenti", "await premi(primario, 'Continua'); await pulita('aggiornamenti'); return 'ok';", "aggiornamenti"});
    v.push_back({"pronto", "await premi(primario, 'Continua'); await pulita('pronto');"
                           "return primario().getAttribute('data-azione') === 'concludi' ? 'ok' : 'il pulsante non conclude';",
                 "pronto"});
    // finoAllaQuiete(10) allows ten round trips, each queued behind the page's own calls, with no
    // banner appearing. Concludi must still be disabled afterwards, since once the reboot has been
    // requested there is nothing left to press.
    v.push_back({"pronto: concludi crea l'account, applica le scelte e riavvia",
                 "await premi(primario, 'Concludi');"
                 "await attendi(() => primario().disabled, 'la conclusione avviata');"
                 "const quieto = await finoAllaQuiete(10);"
                 "return quieto && primario().disabled ? 'ok' : 'conclusione non riuscita: ' + banner();",
                 "concluso"});
    return v;
}

// ---- Checks on what the run left behind -------------------------------------------------------

std::vector<fs::path> radici_simulate(const Prova& p) {
    // An iterator constructed with an error code is the end iterator when the folder cannot be
    // read, so an unreadable or missing TMPDIR gives an empty list.
    std::vector<fs::path> r;
    std::error_code ec;
    for (const auto& voce : fs::directory_iterator(p.temporanea, ec))
        if (voce.path().filename().string().starts_with("lumora-simula-")) r.push_back(voce.path());
    return r;
}

// Requires exactly one simulated root. Zero or several roots fail before any file is read, since
// it would be unclear which one the choices were written to.
bool controlla_file_primo_avvio(const Prova& p) {
    auto radici = radici_simulate(p);
    if (radici.size() != 1) {
        std::fprintf(rapporto, "FALLITO: radici simulate: %zu\n", radici.size());
        return false;
    }
    const fs::path& r = radici.front();
    // With intero set, the whole file must equal the text; without it, the text need only appear
    // somewhere in the file.
    struct Atteso {
        const char* file;
        std::string contenuto;
        bool intero;
    };
    // The user name typed on the account page, the chosen desktop's session, automatic login,
    // portal detection turned off, the light theme and the weather setting. The "\nada:" entry
    // requires a passwd line starting with that user name, and never the file's first line.
    const std::vector<Atteso> attesi = {
        {"var/lib/sddm/state.conf", "[Last]\nUser=ada\nSession=/usr/share/wayland-sessions/lumora-niri-noctalia.desktop\n", true},
        {"etc/sddm.conf.d/20-lumora-autologin.conf", "[Autologin]\nUser=ada\nSession=lumora-niri-noctalia.desktop\nRelogin=false\n", true},
        {"etc/NetworkManager/conf.d/lumora-connettivita.conf", "[connectivity]\nenabled=false\n", true},
        {"home/ada/.config/noctalia/10-utente.toml", "mode = \"light\"", false},
        {"home/ada/.config/noctalia/10-utente.toml", "[weather]\nenabled = true\n", false},
        {"etc/lumora/dms-preset.json", "lockScreenShowPowerActions", false},
        {"etc/passwd", "\nada:", false},
    };
    bool buono = true;
    for (const auto& a : attesi) {
        std::string testo = leggi(r / a.file);
        // Every expectation is checked and reported, even after one has failed, so a single run
        // lists every file that differs.
        bool ok = a.intero ? testo == a.contenuto : testo.find(a.contenuto) != std::string::npos;
        std::fprintf(rapporto, "%s: %s %s\n", ok ? "ok" : "FALLITO", a.file, a.intero ? "come atteso" : "contiene il valore scelto");
        // At most 500 characters of the file's content are printed.
        if (!ok) std::fprintf(rapporto, "  contenuto: %.500s\n", testo.c_str()), buono = false;
    }
    return buono;
}

// Every place a secret must not reach: each file left under the simulated roots, every event
// the page received, and all that either program printed.
bool controlla_segreti(Prova& p, const std::string& eventi, const std::string& pagina) {
    // Pairs of a place name and its whole content. Files come first, followed by four entries that
    // are not files; the summary line later relies on that count of four.
    std::vector<std::pair<std::string, std::string>> luoghi;  // name, content
    for (const auto& radice : radici_simulate(p)) {
        std::error_code ec;
        // Directories that cannot be entered are skipped. Any other error stops the walk of that
        // root, since the error check comes before each entry is used.
        for (auto it = fs::recursive_directory_iterator(radice, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // is_regular_file follows links, so the is_symlink test is what keeps a link to a file
            // outside the root from being read.
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) luoghi.emplace_back(it->path().string(), leggi(it->path()));
        }
    }
    luoghi.emplace_back("eventi ricevuti dalla pagina", eventi);
    luoghi.emplace_back("pagina e campi del wizard alla fine", pagina);
    luoghi.emplace_back("uscita del servizio", leggi(p.registro_servizio));
    // Descriptors 1 and 2 point at the wizard log, so this process's own buffered output is
    // flushed into the file before the file is read.
    std::fflush(stdout);
    std::fflush(stderr);
    luoghi.emplace_back("uscita del wizard", leggi(p.registro_wizard));

    // Each secret is searched in two forms: raw, and as JSON escapes it with the surrounding
    // quotes removed. For the passphrase, the second form contains \" in place of the quote; for
    // the other two secrets the forms are identical, so they are simply searched twice.
    std::vector<std::string> segreti;
    for (const char* s : {segreto_wifi, segreto_luks, segreto_account}) {
        segreti.emplace_back(s);
        std::string in_json = json(s).dump();
        segreti.push_back(in_json.substr(1, in_json.size() - 2));
    }
    bool pulito = true;
    for (const auto& [luogo, contenuto] : luoghi)
        for (const auto& s : segreti)
            if (contenuto.find(s) != std::string::npos) {
                std::fprintf(rapporto, "FALLITO: un segreto in %s\n", luogo.c_str());
                pulito = false;
            }
    // The count subtracts the four entries that are not files. For example, 37 places make "33
    // file".
    std::fprintf(rapporto, "%s: nessun segreto in %zu file, negli eventi, nella pagina e nelle uscite\n", pulito ? "ok" : "FALLITO",
                 luoghi.size() - 4);
    return pulito;
}

// The last step of every scenario. The page gives back its events, its markup and the current
// values of all its inputs in one JSON object, and the native check then looks through those
// together with the files and logs.
Passo passo_finale(bool primo_avvio) {
    // What the page still holds counts too: its markup and the values of its inputs.
    Passo passo{"segreti assenti e file scritti",
                "const valori = [...document.querySelectorAll('input, textarea, select')].map((e) => e.value);"
                "return JSON.stringify({ eventi: window.__eventiProva, pagina: document.documentElement.outerHTML, valori });"};
    // Both checks always run: the file check is evaluated before its && with the parse result, and
    // the secret scan is evaluated first in its own expression. Every problem is therefore
    // reported, not just the first one found.
    passo.verifica = [primo_avvio](Prova& p, const std::string& testo) {
        json raccolto = json::parse(testo, nullptr, false);
        // When the answer is not an object holding an events array, the step fails. The raw answer
        // is then scanned as if it were the events, so a secret inside it is still caught.
        bool buono = raccolto.is_object() && raccolto["eventi"].is_array();
        std::string eventi = buono ? raccolto["eventi"].dump() : testo;
        // The input values are appended as a JSON array, since typed values do not appear in
        // outerHTML.
        std::string pagina = buono ? raccolto["pagina"].get<std::string>() + raccolto["valori"].dump() : "";
        if (primo_avvio) buono = controlla_file_primo_avvio(p) && buono;
        return controlla_segreti(p, eventi, pagina) && buono;
    };
    return passo;
}

// A copy of the default theme of `temi` in the run's temporary folder, for a scenario that changes
// it: the copy's themes root, or an empty path when the copy could not be made.
fs::path copia_tema_predefinito(const Prova& p, const fs::path& temi) {
    const fs::path copia = p.temporanea / "temi";
    std::error_code ec;
    fs::remove_all(copia, ec);
    fs::create_directories(copia, ec);
    fs::copy(temi / "predefinito", copia / "predefinito", fs::copy_options::recursive, ec);
    // An empty path means failure to both callers: main for the English copy and
    // tema_con_nome_riservato.
    return ec ? fs::path() : copia;
}

// Defined after main, in the second anonymous namespace, together with the mouse and typing
// helpers that only the conferma scenario uses.
std::vector<Passo> passi_conferma();
fs::path tema_con_nome_riservato(const Prova& p, const fs::path& temi);
// ---- Accessibility: axe-core in the real web view, texts users need, focus never hidden -------

// axe-core as npm installs it for the page runtime's tests; read once by main.
std::string sorgente_axe;

// The texts these checks expect, per language of the theme.
struct Lingua {
    const char* codice;        // the document language the page must carry
    const char* titolo_bios;   // the error page's title for a machine that did not start in UEFI mode
    const char* controllo;     // words of the readiness check in the bios explanation
    const char* in_controllo;  // the welcome page's line while the machine is checked
    const char* riprova;       // the name of the banner's retry button
};
// These strings are compared exactly, through their JSON-quoted form, so the theme's Italian texts
// must match them to the character, including the ellipsis.
constexpr Lingua lingua_it{"it", "Questo computer non è pronto per Lumora", "controllo del computer",
                           "Controllo del computer in corso…", "Riprova"};
// The English texts that the accessibilita-*-en flows expect from the copied theme after main has
// switched its default language to English.
constexpr Lingua lingua_en{"en", "This computer is not ready for Lumora", "computer check", "Checking the computer…",
                           "Try again"};

// Brings the page into a state with `preparazione`, then audits the whole document with axe-core
// (its default rule set, WCAG 2.2 A and AA included); any violation fails the step, named by
// rule and element.
Passo verifica_axe(std::string nome, std::string preparazione, std::string foto = {}) {
    // The body is the axe source, a ";" to end its final statement, then the preparation, then the
    // audit. A preparation that returns early (any text other than "ok" fails) skips the audit;
    // one that runs to its end passes on to axe.run.
    Passo passo;
    passo.nome = "axe: " + nome;
    passo.foto = std::move(foto);
    // The report has one line per violated rule, in the form "id (impact): help @ target [summary]
    // | target [summary]", with the whitespace inside each summary collapsed to single spaces.
    passo.corpo = sorgente_axe + "\n;" + preparazione +
                  "\nconst esito = await window.axe.run(document, { resultTypes: ['violations'] });"
                  "\nif (esito.violations.length === 0) return 'ok';"
                  "\nreturn esito.violations.map((v) => `${v.id} (${v.impact}): ${v.help} @ ` +"
                  " v.nodes.map((n) => n.target.join(' ') + ' [' + (n.failureSummary || '').replace(/\\s+/g, ' ') + ']').join(' | ')).join('\\n');";
    // Most accessibility steps come from here, so axe-core is evaluated again inside every such
    // body.
    return passo;
}

// Helpers of the accessibility steps, put before each body that needs them.
const char* const aiuti_accessibilita = R"JS(
const mostrato = (el) => el && !el.closest('[hidden]') && getComputedStyle(el).display !== 'none' && getComputedStyle(el).visibility !== 'hidden';
const scritto = (selettore) => { const el = qui(selettore); return el && mostrato(el) && el.textContent.trim() !== '' && el.textContent.trim() !== el.getAttribute('data-testo') ? el : null; };
const lingua = (attesa) => attendi(() => document.documentElement.lang === attesa, `la lingua ${attesa}`);
const descrittoDa = (campo, id) => (qui(campo).getAttribute('aria-describedby') || '').split(/\s+/).includes(id);
// The messages a field shows after it: what its description names, shown.
const messaggiSotto = (campo) => (campo.getAttribute('aria-describedby') || '').split(/\s+/).map((id) => document.getElementById(id))
  .filter((m) => m && mostrato(m) && m.getClientRects().length > 0 && (campo.compareDocumentPosition(m) & Node.DOCUMENT_POSITION_FOLLOWING));
// Whether `el` stands below `sopra` and above `sotto`.
const sta = (sopra, el, sotto) => el.getBoundingClientRect().top >= sopra.getBoundingClientRect().bottom - 0.5
  && el.getBoundingClientRect().bottom <= sotto.getBoundingClientRect().top + 0.5;
// What a screen reader is told of the page: from `ascoltaAnnunci` on, every element added to a live
// region while it speaks (the engine announces additions); `annunci` stops and gives their texts.
const VIVA = '[role=status], [role=alert], [role=log], [aria-live]:not([aria-live=off])';
const ascoltaAnnunci = () => {
  window.__annunci = [];
  if (window.__ascoltoAnnunci) window.__ascoltoAnnunci.disconnect();
  window.__ascoltoAnnunci = new MutationObserver((cambi) => { for (const c of cambi) for (const n of c.addedNodes)
    if (n.nodeType === 1 && c.target.closest && c.target.closest(VIVA)) window.__annunci.push(n.textContent.trim() || n.localName); });
  window.__ascoltoAnnunci.observe(document.getElementById('pagina'), { subtree: true, childList: true });
};
const annunci = () => { if (window.__ascoltoAnnunci) window.__ascoltoAnnunci.disconnect(); window.__ascoltoAnnunci = null; return window.__annunci || []; };
// Where Tab stops, in order.
const fermate = () => [...document.querySelectorAll('a[href], button, input, select, textarea, summary, [tabindex]')]
  .filter((el) => el.tabIndex >= 0 && !el.disabled && mostrato(el) && el.getClientRects().length > 0);
// Whether an element is drawn at all (a hidden ancestor or one not displayed takes it away).
const disegnato = (el) => !!el && el.getClientRects().length > 0;
// Whether two elements' boxes overlap, as drawn.
const coprono = (a, b) => { const r = a.getBoundingClientRect(), q = b.getBoundingClientRect();
  return r.left < q.right && r.right > q.left && r.top < q.bottom && r.bottom > q.top; };
const puntiniDetti = (unoCorrente = true) => {
  const lista = document.querySelector('#navigazione-runtime [data-puntini]');
  const voci = [...lista.children];
  if (lista.getAttribute('role') !== 'list' || voci.some((v) => v.getAttribute('role') !== 'listitem')) return 'i puntini non sono una lista';
  if (voci.filter((v) => v.getAttribute('aria-current') === 'step').length !== (unoCorrente ? 1 : 0)) return 'passo corrente sbagliato';
  return '';
};
)JS";

// The accessibility helpers sit inside the body, and esegui_prossimo later places the general
// helpers in front, so both sets are in scope. In verifica_axe the axe source comes before these
// helpers.
std::string con_aiuti(const std::string& corpo) { return std::string(aiuti_accessibilita) + corpo; }

// While the service checks the machine (lsblk made slow from the start), the welcome page says so,
// and its heading waits for the focus: the page may yet give way to the error page.
Passo controllo_in_corso(const Lingua& l) {
    // Registers a focusin listener that records every heading taking the focus from now on; the
    // bios flow later requires exactly one. It needs the slow lsblk that main sets for these
    // flows. The check line must equal the language's in_controllo text exactly, and the list of
    // checks must still be empty.
    return {"benvenuto: mentre il computer viene controllato la pagina lo dice",
            con_aiuti(std::string("window.__titoliAFuoco = [];"
                      "document.addEventListener('focusin', (e) => { if (e.target.localName === 'h1') window.__titoliAFuoco.push(e.target); });"
                      "await lingua('") + l.codice + "'); await suPagina('benvenuto');"
                      "const riga = await attendi(() => scritto('[data-mostra-se=controllo_macchina]'), 'la riga del controllo in corso', 5000);"
                      "if (riga.textContent.trim() !== " + json(l.in_controllo).dump() + ") return 'riga: ' + riga.textContent;"
                      "if (document.querySelectorAll('#pagina [data-lista=controlli] li').length !== 0) return 'i controlli sono già letti';"
                      "if (attivo(primario())) return 'Continua attivo durante il controllo';"
                      "if (document.activeElement && document.activeElement.localName === 'h1') return 'il titolo ha il fuoco prima della fine del controllo';"
                      "return 'ok';"),
            "benvenuto-controllo"};
}

// The check over: the line goes, and the page that stays takes the focus on its heading.
void fine_del_controllo(Passo& passo) {
    // Attached to the step that follows the check, so the slowness is lifted just before that
    // step's body waits for the results. Until then the slow lsblk keeps the check in progress.
    passo.prima = [](Prova& p) { servizio_lento(p, false); };
}

// From the window's last stop Tab goes on to its first, and Shift+Tab from there back to the last:
// the focus never rests on the document itself.
void giro_con_tab(std::vector<Passo>& v, const std::string& pagina) {
    // Puts the focus on the last Tab stop by script and requires that stop to be inside the footer
    // navigation, so the two key steps that follow start from the window's end.
    v.push_back({pagina + ": il fuoco sull'ultimo controllo, nel piede",
                 con_aiuti("const ultimo = fermate().at(-1); ultimo.focus();"
                           "if (!document.getElementById('navigazione-runtime').contains(ultimo)) return 'l\\'ultimo controllo non è nel piede';"
                           "return document.activeElement === ultimo ? 'ok' : 'fuoco altrove';")});
    Passo avanti{pagina + ": Tab dall'ultimo controllo va al primo, non al documento",
                 con_aiuti("await riposo(50); const el = document.activeElement;"
                           "if (!el || el === document.body || el === document.documentElement) return 'il fuoco è sul documento';"
                           "return el === fermate()[0] ? 'ok' : 'fuoco su ' + (el.id || el.className || el.localName);")};
    // A real Tab press, so the browser's own focus handling decides where the focus goes from the
    // last stop.
    avanti.prima = [](Prova& p) { premi_tasto(p.vista(), GDK_KEY_Tab); };
    v.push_back(std::move(avanti));
    Passo indietro{pagina + ": Maiusc+Tab dal primo controllo torna all'ultimo",
                   con_aiuti("await riposo(50); const el = document.activeElement;"
                             "return el === fermate().at(-1) ? 'ok' : 'fuoco su ' + (el && el !== document.body ? el.id || el.className || el.localName : 'documento');")};
    // GTK delivers Shift+Tab as ISO_Left_Tab with the Shift modifier, which is the combination
    // sent here.
    indietro.prima = [](Prova& p) { premi_tasto(p.vista(), GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK); };
    v.push_back(std::move(indietro));
}

// On the disk page at the smallest screen: Tab from the top through the fields; each input and
// the messages shown under it are in view together, above the footer, the confirmation with its
// mismatch last.
void campo_con_messaggi(std::vector<Passo>& v) {
    // Scrolls the page to the top and focuses the heading, so the Tab walk that follows meets the
    // fields from first to last.
    v.push_back({"disco: dalla cima della pagina", "const m = document.getElementById('pagina'); m.scrollTop = 0; qui('h1').focus(); return 'ok';"});
    Passo passo;
    passo.nome = "disco: il campo a fuoco e i suoi messaggi si vedono insieme, sopra il piede";
    // Up to 40 repetitions, each pressing Tab once, are allowed to get from the heading to the
    // confirmation field.
    passo.ripeti = 40;
    passo.prima = [](Prova& p) { premi_tasto(p.vista(), GDK_KEY_Tab); };
    // Stops that are not inputs answer "ancora". Each input, with the messages it describes, must
    // lie within the visible band, with a 0.5 px tolerance. For example, with the page ending at
    // 700, the footer at 680 and a window 768 high, the band ends at 680, so a message ending at
    // 690 fails.
    passo.corpo = con_aiuti(
        "await riposo(100);"
        "const el = document.activeElement;"
        "if (!el || !document.getElementById('pagina').contains(el) || el.localName !== 'input') return 'ancora';"
        "const vista = document.getElementById('pagina').getBoundingClientRect();"
        "const piede = document.getElementById('navigazione-runtime').getBoundingClientRect();"
        "const fondo = Math.min(vista.bottom, piede.top, window.innerHeight), cima = Math.max(vista.top, 0);"
        "const messaggi = messaggiSotto(el);"
        "for (const x of [el, ...messaggi]) { const r = x.getBoundingClientRect();"
        "  if (r.bottom > fondo + 0.5 || r.top < cima - 0.5) return `${x.id} fuori vista: ${Math.round(r.top)}-${Math.round(r.bottom)}, visibile ${Math.round(cima)}-${Math.round(fondo)}`; }"
        "if (el.id !== 'password_cifratura_conferma') return 'ancora';"
        "return messaggi.some((m) => m.textContent.trim() !== '') ? 'ok' : 'la conferma diversa senza il suo messaggio';");
    // The picture is taken only when the walk reaches the confirmation with its mismatch message
    // shown.
    passo.foto = "disco-conferma-a-fuoco";
    v.push_back(std::move(passo));
    // The page section must be reachable by Tab, labelled by its heading's id, and able to take
    // the focus, which the next step needs before it presses the arrow key.
    v.push_back({"disco: la pagina è una regione con un nome, che prende il fuoco",
                 con_aiuti("const s = sezione('disco'), h = qui('h1');"
                           "if (s.tabIndex !== 0 || !h.id || s.getAttribute('aria-labelledby') !== h.id) return 'la pagina non è una regione raggiungibile con un nome';"
                           "document.getElementById('pagina').scrollTop = 0; s.focus();"
                           "return document.activeElement === s ? 'ok' : 'la regione non prende il fuoco';")});
    // Three Down presses go to the focused region, and the page must have scrolled within 3
    // seconds.
    Passo giu{"disco: con la freccia giù la pagina scorre",
              "await attendi(() => document.getElementById('pagina').scrollTop > 0, 'la pagina scorsa', 3000); return 'ok';"};
    giu.prima = [](Prova& p) {
        for (int i = 0; i < 3; ++i) premi_tasto(p.vista(), GDK_KEY_Down);
    };
    v.push_back(std::move(giu));
}

// The installer flow audited page by page in the given language, with refusals injected through
// the intermediary for the network search and for the Wi-Fi password.
std::vector<Passo> passi_accessibilita_installer(const Lingua& l) {
    const std::string lin = std::string("await lingua('") + l.codice + "');";
    std::vector<Passo> v;
    // Runs while the machine check is still slow from main's setting; the step that follows lifts
    // it.
    v.push_back(controllo_in_corso(l));
    // After the check, the page must list four checks and enable Continua, hide the check line,
    // give the heading the focus, and mark the step dots and the checks as proper lists.
    v.push_back(verifica_axe("benvenuto", con_aiuti(lin +
        "await pulita('benvenuto');"
        "await attendi(() => document.querySelectorAll('#pagina [data-lista=controlli] li').length === 4, 'quattro controlli');"
        "await attendi(() => attivo(primario()), 'Continua attivo');"
        "if (mostrato(qui('[data-mostra-se=controllo_macchina]'))) return 'il controllo è ancora detto in corso';"
        "if (document.activeElement !== qui('h1')) return 'il titolo non ha il fuoco a controllo finito';"
        "const p = puntiniDetti(); if (p) return p;"
        "if (qui('[data-lista=controlli]').getAttribute('role') !== 'list') return 'controlli senza ruolo di lista';"),
        "benvenuto"));
    // v.back() is the welcome audit just added, so the slow lsblk goes away right before that
    // audit waits for the four checks.
    fine_del_controllo(v.back());
    // Switches to the other language and back, requiring the step dots to stay within 0.5 px of
    // their position. The preparation ends without returning, so axe then audits the restored
    // page.
    v.push_back(verifica_axe("lingua", con_aiuti(
        "await premi(primario, 'Continua'); await pulita('lingua');"
        "await attendi(() => qui('select[data-campo=fuso]').options.length > 100, 'i fusi');"
        // The dots stay where they are when the words of the buttons change with the language.
        "const puntini = () => document.querySelector('#navigazione-runtime [data-puntini]').getBoundingClientRect().left;"
        "const dove = puntini(), prima = document.documentElement.lang, scelta = qui('select[data-campo=lingua]').value;"
        "scegli(qui('select[data-campo=lingua]'), prima === 'it' ? 'en_US' : 'it_IT');"
        "await attendi(() => document.documentElement.lang !== prima, 'l\\'altra lingua');"
        "await riposo(100);"
        "const altrove = puntini();"
        "scegli(qui('select[data-campo=lingua]'), scelta);"
        "await lingua(prima);"
        "if (Math.abs(altrove - dove) > 0.5) return `i puntini si spostano di ${altrove - dove} px con la lingua`;")));
    // A language for the installed system that the theme does not speak: the page says so, and
    // goes on in the language the person was reading.
    v.push_back(verifica_axe("lingua: il tedesco, solo per il sistema installato", con_aiuti(
        "const nota = () => qui('[data-mostra-se=lingua_solo_sistema]');"
        "if (mostrato(nota())) return 'la nota senza una lingua solo del sistema';"
        "const prima = document.documentElement.lang, titolo0 = titolo(), scelta = qui('select[data-campo=lingua]').value;"
        "scegli(qui('select[data-campo=lingua]'), 'de_DE');"
        "await attendi(() => scritto('[data-mostra-se=lingua_solo_sistema]'), 'la nota sulla lingua del sistema', 5000);"
        "if (!nota().closest('[role=status]')) return 'la nota non è annunciata';"
        "await dopoIlServizio();"
        "if (document.documentElement.lang !== prima || titolo() !== titolo0) return 'l\\'interfaccia ha cambiato lingua: ' + document.documentElement.lang;"
        "window.__sceltaProva = scelta;"), "lingua-tedesco"));
    // Restores the language that the previous step stored on window.__sceltaProva, so this step
    // must follow it directly.
    v.push_back({"lingua: di nuovo la lingua del tema, la nota va via",
                 con_aiuti("scegli(qui('select[data-campo=lingua]'), window.__sceltaProva);"
                           "await attendi(() => !mostrato(qui('[data-mostra-se=lingua_solo_sistema]')), 'la nota andata via', 5000);"
                           "return 'ok';")});
    // The first search fails: the page says so and how to search again, and neither that nothing
    // was found nor what to choose below; no banner says it a second time.
    Passo fallita = verifica_axe("rete: la prima ricerca non riesce, e la pagina dice come riprovare", con_aiuti(
        "await premi(primario, 'Continua'); await pulita('rete');"
        "const detta = await attendi(() => scritto('[data-mostra-se=ricerca_fallita]'), 'la ricerca fallita detta');"
        "if (!detta.closest('[role=status]')) return 'la ricerca fallita non è annunciata';"
        "if (!detta.textContent.includes(qui('[data-azione=aggiorna-reti]').textContent.trim())) return 'non dice come riprovare: ' + detta.textContent;"
        "if (mostrato(qui('[data-testo=reti-vuote]'))) return '«nessuna rete trovata» dopo una ricerca fallita';"
        "if (mostrato(qui('.manca-rete'))) return '«scegli una rete qui sotto» dopo una ricerca fallita';"
        "if (banner() !== '') return 'banner: ' + banner();"),
        "rete-ricerca-fallita");
    // The refusal of the reti call is single-use and is in place before Continua opens the network
    // page, so the first search fails and the retry in the following step succeeds.
    fallita.prima = [](Prova& p) { simula(p, "rifiuta", "reti", R"({"codice": "interno"})"); };
    v.push_back(std::move(fallita));
    // The network details must be two separate visible elements, the first showing 87%, and the
    // page must say a network is missing while Continua stays disabled.
    v.push_back(verifica_axe("rete: prima di collegarsi, la pagina dice che cosa manca", con_aiuti(
        "await premi(() => qui('[data-azione=aggiorna-reti]'), 'Cerca di nuovo'); await pulita('rete');"
        "await attendi(primaRete, 'una rete');"
        "if (attivo(primario())) return 'Continua attivo senza rete';"
        "if (!scritto('.manca-rete')) return 'la pagina non dice che manca la rete';"
        "const dettagli = [...qui('[data-lista=reti] .rete-dettagli').children].filter(mostrato).map((e) => e.textContent.trim());"
        "if (dettagli.length !== 2 || !/87%/.test(dettagli[0])) return 'segnale e protezione non separati: ' + JSON.stringify(dettagli);"),
        "rete"));
    // A wrong password is told at its field: visible there, marked invalid, in its description;
    // no banner, and no retry button, since the password that was typed is gone.
    Passo errata = verifica_axe("rete: la password errata sta al suo campo", con_aiuti(
        "primaRete().click();"
        "const campo = await campoPasswordWifi();"
        "scrivi(campo, 'sbagliata');"
        "await premi(() => qui('[data-azione=connetti]'), 'Connetti');"
        "const errore = await attendi(() => scritto('#password_wifi_errore'), 'l\\'errore della password');"
        "if (campo.getAttribute('aria-invalid') !== 'true') return 'campo non segnato non valido';"
        "if (!descrittoDa('input[data-campo=password_wifi]', 'password_wifi_errore')) return 'errore fuori dalla descrizione del campo';"
        "const rc = campo.getBoundingClientRect(), re = errore.getBoundingClientRect();"
        "if (!qui('.gruppo-wifi').contains(errore) || re.top < rc.bottom - 0.5 || re.top - rc.bottom > 40) return `errore lontano dal campo: ${Math.round(rc.bottom)} → ${Math.round(re.top)}`;"
        "if (banner() !== '') return 'banner: ' + banner();"
        "if (disegnato(document.getElementById('riprova-runtime'))) return '↻ senza niente da ripetere';"),
        "rete-password-errata");
    // Refuses the connetti call once, reporting a wrong password, so the next step connects
    // normally with the real password.
    errata.prima = [](Prova& p) { simula(p, "rifiuta", "connetti", R"({"codice": "parametri", "dettaglio": "password_errata"})"); };
    v.push_back(std::move(errata));
    // The first network's row must stay within 0.5 px of where it was before connecting. Once
    // connected, the password field must be gone and Connetti disabled.
    v.push_back(verifica_axe("rete: rete scelta e password", con_aiuti(
        "const rete = primaRete();"
        "const prima = rete.getBoundingClientRect().top;"
        "await collegaRete(rete, " + json(segreto_wifi).dump() + ");"
        "if (mostrato(qui('.manca-rete'))) return 'la rete è pronta ma la pagina dice che manca';"
        // Once on the network there is no password to type and nothing to connect.
        "if (mostrato(qui('input[data-campo=password_wifi]'))) return 'il campo vuoto della password resta dopo la connessione';"
        "if (attivo(qui('[data-azione=connetti]'))) return 'Connetti resta attivo sulla rete già connessa';"
        "const dopo = primaRete().getBoundingClientRect().top;"
        "if (Math.abs(dopo - prima) > 0.5) return `la lista si è spostata di ${dopo - prima} px`;"),
        "rete-pronta"));
    // The live-region listener starts before Continua, so anything added to a live region while
    // the disk page appears counts as an announcement, and there must be none after 300 ms.
    v.push_back(verifica_axe("disco: la regola della password prima di ogni errore; entrando si legge la pagina, senza annunci", con_aiuti(
        "ascoltaAnnunci();"
        "await premi(primario, 'Continua'); await pulita('disco');"
        "await attendi(() => document.querySelectorAll('#pagina [data-lista=dischi] [data-scelta]').length === 2, 'due dischi');"
        "if (!scritto('.manca-disco')) return 'la pagina non dice che manca il disco';"
        "await attendi(() => scritto('#password_cifratura_regola'), 'la regola della passphrase', 5000);"
        "await riposo(300);"
        "const detti = annunci(); if (detti.length) return 'entrando nella pagina si annuncia: ' + detti.join(' | ');"
        "if (document.activeElement !== qui('h1')) return 'il titolo non ha il fuoco';"
        "if (!descrittoDa('#password_cifratura', 'password_cifratura_regola')) return 'regola della password slegata';"
        "if (!scritto('.manca-password-cifratura')) return 'la pagina non dice che manca la password';")));
    // Choosing the disk must not move the switch. A short passphrase marks only the passphrase
    // field. Leaving the untouched confirmation marks it as different, and a wrong confirmation
    // marks only the confirmation.
    v.push_back(verifica_axe("disco: conferma diversa, errore legato al campo", con_aiuti(
        "const dischi = document.querySelectorAll('#pagina [data-lista=dischi] [data-scelta]');"
        "const cifra = qui('[role=switch][data-campo=cifratura]');"
        "const dove = cifra.getBoundingClientRect().top;"
        "dischi[1].click();"
        "await attendi(() => dischi[1].getAttribute('aria-pressed') === 'true', 'disco scelto');"
        "if (Math.abs(cifra.getBoundingClientRect().top - dove) > 0.5) return 'la scelta del disco sposta la cifratura';"
        "if (/[●○]/.test(cifra.textContent + getComputedStyle(cifra, '::before').content)) return 'glifo nel nome dell\\'interruttore';"
        // A passphrase too short: its error under it, above the confirmation, which stays unmarked.
        "const pw = qui('input[data-campo=password_cifratura]'), conf = qui('#password_cifratura_conferma');"
        "scrivi(pw, 'corta');"
        "const corta = await attendi(() => mostrato(qui('[data-errore=password_cifratura]')) && qui('[data-errore=password_cifratura]'), 'l\\'errore della passphrase corta');"
        "if (!sta(pw, corta, qui('label[for=password_cifratura_conferma]'))) return 'l\\'errore della passphrase non sta sotto la passphrase';"
        "if (pw.getAttribute('aria-invalid') !== 'true' || !descrittoDa('#password_cifratura', corta.id)) return 'errore slegato dalla passphrase';"
        "if (conf.getAttribute('aria-invalid') === 'true') return 'la conferma segnata per l\\'errore della passphrase';"
        // The passphrase typed, the confirmation untouched: nothing says they differ, until it is left.
        "scrivi(pw, " + json(segreto_luks).dump() + ");"
        "await attendi(() => qui('[data-robustezza=password_cifratura]').getAttribute('data-livello') && !mostrato(qui('[data-errore=password_cifratura]')), 'la robustezza');"
        "await dopoIlServizio();"
        "const mismatch = qui('[data-errore=password_cifratura_conferma]');"
        "if (conf.getAttribute('aria-invalid') === 'true' || mostrato(mismatch) || [...document.querySelectorAll('#pagina [role=alert]')].some((a) => a.textContent.trim() !== ''))"
        "  return 'la conferma non ancora scritta è già detta diversa';"
        "conf.focus(); conf.blur();"
        "await attendi(() => mostrato(mismatch), 'la conferma lasciata vuota detta diversa');"
        "const sotto = cifra.getBoundingClientRect().top;"
        "scrivi(conf, 'diversa');"
        "await attendi(() => mostrato(mismatch), 'la conferma diversa');"
        "if (mismatch.getBoundingClientRect().top < conf.getBoundingClientRect().bottom - 0.5) return 'l\\'errore della conferma non sta sotto la conferma';"
        "if (conf.getAttribute('aria-invalid') !== 'true' || !descrittoDa('#password_cifratura_conferma', mismatch.id)) return 'errore slegato dalla conferma';"
        "if (pw.getAttribute('aria-invalid') === 'true') return 'la passphrase segnata per la conferma diversa';"
        "if (!qui('[data-robustezza=password_cifratura]').closest('[role=status]') || !descrittoDa('#password_cifratura', 'password_cifratura_robustezza')) return 'robustezza non annunciata';"),
        "disco-errore"));
    // Runs on the mismatch that the previous step left in the confirmation, which the walk's final
    // check requires to be shown.
    campo_con_messaggi(v);
    // Runs on the disk page as the previous steps left it, with the confirmation still different.
    giro_con_tab(v, "disco");
    // Typing the matching passphrase must enable Continua and clear both the invalid mark and the
    // note about what is missing.
    v.push_back(verifica_axe("disco: tutto pronto", con_aiuti(
        "scrivi(qui('#password_cifratura_conferma'), " + json(segreto_luks).dump() + ");"
        "await attendi(() => attivo(primario()), 'Continua attivo');"
        "if (qui('#password_cifratura_conferma').getAttribute('aria-invalid') === 'true') return 'conferma ancora segnata';"
        "if (mostrato(qui('.manca-cifratura'))) return 'la pagina dice ancora che manca qualcosa';")));
    // The disk that will be erased is named as the disk page named it: model, size and path, in
    // the line and in the warning.
    v.push_back(verifica_axe("riepilogo", con_aiuti(
        "await premi(primario, 'Continua'); await pulita('riepilogo');"
        "await attendi(() => attivo(primario()), 'Installa attivo');"
        "for (const sel of ['[data-testo=riepilogo-disco]', '[data-testo=riepilogo-avviso]']) {"
        "  const el = await attendi(() => scritto(sel), sel);"
        "  for (const parte of ['WDC WD10EZEX-08W', '932 GiB', '/dev/sda']) if (!el.textContent.includes(parte)) return `${sel} senza ${parte}: ${el.textContent}`;"
        "}"), "riepilogo"));
    // The progress bar's name comes from the element named in aria-labelledby, and the stage line
    // must carry the status role.
    v.push_back(verifica_axe("installazione: barra con un nome, fase annunciata", con_aiuti(
        "await premi(primario, 'Installa'); await suPagina('installazione');"
        "const barra = await attendi(() => { const b = qui('progress[data-avanzamento]'); return b && b.value > 0 && b.value < 100 ? b : null; }, 'un avanzamento');"
        "const nome = document.getElementById(barra.getAttribute('aria-labelledby') || '');"
        "if (!nome || nome.textContent.trim() === '') return 'barra senza nome';"
        "if (qui('[data-testo=installazione-stato]').getAttribute('role') !== 'status') return 'fase non annunciata';"),
        "installazione"));
    // Only the axe audit and an enabled Riavvia; the reboot itself is requested by the step that
    // follows.
    v.push_back(verifica_axe("fine", con_aiuti("await pulita('fine'); await attendi(() => attivo(primario()), 'Riavvia attivo');"),
                             "fine"));
    // Requires the "in progress" text within 5 seconds, then lets four round trips pass; their
    // result is not checked.
    v.push_back({"fine: mentre il riavvio è in corso la pagina lo dice",
                 con_aiuti("await premi(primario, 'Riavvia');"
                           "await attendi(() => scritto('.in-corso'), 'il testo del riavvio in corso', 5000);"
                           "await finoAllaQuiete(4);"
                           "return 'ok';")});
    return v;
}

// The account page at 1024x768 with its errors shown: Tab goes through every control and none
// is ever hidden, under the footer or out of the page's view.
Passo fuoco_mai_nascosto(const std::string& quando) {
    // Begins with the heading focused, as the preceding step leaves it. The heading and anything
    // outside the page answer "ancora". Every other control reached must be inside the visible
    // band, and the walk ends at the automatic-login switch.
    Passo passo;
    passo.nome = "account " + quando + ": nessun controllo a fuoco resta nascosto dal piede";
    passo.ripeti = 40;
    passo.prima = [](Prova& p) { premi_tasto(p.vista(), GDK_KEY_Tab); };
    passo.corpo = "await riposo(50);"
                  "const el = document.activeElement;"
                  "if (!el || !document.getElementById('pagina').contains(el) || el === qui('h1')) return 'ancora';"
                  "const r = el.getBoundingClientRect();"
                  "const vista = document.getElementById('pagina').getBoundingClientRect();"
                  "const piede = document.getElementById('navigazione-runtime').getBoundingClientRect();"
                  "const fondo = Math.min(vista.bottom, piede.top, window.innerHeight);"
                  "if (r.bottom > fondo + 0.5 || r.top < Math.max(vista.top, 0) - 0.5)"
                  "  return `${el.id || el.getAttribute('data-campo')} nascosto: ${Math.round(r.top)}-${Math.round(r.bottom)}, visibile fino a ${Math.round(fondo)}`;"
                  "return el.getAttribute('data-campo') === 'accesso_automatico' ? 'ok' : 'ancora';";
    return passo;
}

// The first-boot flow audited page by page. It does not check the written files, since main passes
// false to passo_finale for the accessibility flows.
std::vector<Passo> passi_accessibilita_primo_avvio(const Lingua& l) {
    const std::string lin = std::string("await lingua('") + l.codice + "');";
    std::vector<Passo> v;
    v.push_back(verifica_axe("ciao", con_aiuti(lin + "await pulita('ciao'); await attendi(() => attivo(primario()), 'Continua attivo');"),
                             "ciao"));
    // The listener starts before Continua. The page must then show the username rule mentioning 32
    // and the password rule mentioning 8, each tied to its field, plus four visible missing items,
    // and no note about a suggestion. The heading is focused again at the end for the Tab walk.
    v.push_back(verifica_axe("account vuoto: le regole sono scritte e la pagina dice che cosa manca, senza annunciarlo entrando", con_aiuti(
        "ascoltaAnnunci();"
        "await premi(primario, 'Continua'); await pulita('account');"
        "await riposo(300);"
        "const detti = annunci(); if (detti.length) return 'entrando nella pagina si annuncia: ' + detti.join(' | ');"
        "if (document.activeElement !== qui('h1')) return 'il titolo non ha il fuoco';"
        "if (!scritto('#nome_utente_regola') || !/32/.test(qui('#nome_utente_regola').textContent)) return 'regola del nome utente assente';"
        "if (!scritto('#password_regola') || !/8/.test(qui('#password_regola').textContent)) return 'regola della password assente';"
        "if (!descrittoDa('#nome_utente', 'nome_utente_regola') || !descrittoDa('#password', 'password_regola')) return 'regole slegate dai campi';"
        "if (!scritto('.manca-account') || document.querySelectorAll('#pagina .manca-account li').length !== 4 ||"
        "    [...document.querySelectorAll('#pagina .manca-account li')].some((li) => !mostrato(li))) return 'la pagina non dice che cosa manca';"
        "if (mostrato(qui('#nome_utente_nota'))) return 'la nota sul suggerimento senza un suggerimento';"
        "qui('h1').focus();"),
        "account-vuoto"));
    // Walks the empty form with Tab from the heading to the automatic-login switch.
    v.push_back(fuoco_mai_nascosto("vuoto"));
    // Each invalid name must bring an error naming its own offending character: "Ada" gives A,
    // "4ada" gives 4, and "Ada!" gives !. The errors must not repeat the rule. The switch must not
    // move even though the errors push content around it.
    v.push_back(verifica_axe("account con gli errori legati ai campi", con_aiuti(
        "scrivi(qui('input[data-campo=nome_completo]'), 'Ada Lovelace');"
        "await attendi(() => qui('input[data-campo=nome_utente]').value === 'ada', 'il nome utente suggerito');"
        "await attendi(() => mostrato(qui('#nome_utente_nota')), 'la nota sul suggerimento');"
        // A field filled takes its item out of the note, leaving no hole.
        "if (qui('.manca-nome-completo').getBoundingClientRect().width > 0 || qui('.manca-nome-utente').getBoundingClientRect().width > 0) return 'i campi riempiti lasciano un buco nella nota';"
        "const interruttore = qui('[data-campo=accesso_automatico]');"
        // Where it stands in the page, whatever the page's scrolling (the focused field's message
        // scrolls into view).
        "const nellaPagina = (el) => el.getBoundingClientRect().top + document.getElementById('pagina').scrollTop;"
        "const dove = nellaPagina(interruttore);"
        // The error says what is wrong with this very name, not the rule written above the field.
        "const regola = qui('#nome_utente_regola').textContent.trim();"
        "for (const [nome, colpa] of [['Ada', 'A'], ['4ada', '4'], ['Ada!', '!']]) {"
        "  scrivi(qui('input[data-campo=nome_utente]'), nome);"
        "  const e = await attendi(() => { const x = qui('[data-errore=nome_utente]'); return x && !x.hidden && x.textContent.includes(colpa) ? x : null; },"
        "                         `l'errore che nomina «${colpa}» in «${nome}»`, 10000);"
        "  if (/32/.test(e.textContent) || e.textContent.includes(regola)) return 'l\\'errore ripete la regola: ' + e.textContent;"
        "}"
        "if (mostrato(qui('#nome_utente_nota'))) return 'la nota resta sotto l\\'errore';"
        "if (qui('#nome_utente').getAttribute('aria-invalid') !== 'true' || !descrittoDa('#nome_utente', 'nome_utente_errore')) return 'errore slegato dal nome utente';"
        // The password too short: its error under it. The confirmation, left empty by the walk with
        // Tab before, differs: that stands under the confirmation.
        "const pw = qui('input[data-campo=password]'), conf = qui('#password_conferma');"
        "scrivi(pw, 'corta');"
        "await attendi(() => qui('[data-robustezza=password]').getAttribute('data-livello'), 'la robustezza');"
        "const corta = await attendi(() => mostrato(qui('[data-errore=password]')) && qui('[data-errore=password]'), 'l\\'errore della password');"
        "if (!sta(pw, corta, qui('label[for=password_conferma]'))) return 'l\\'errore della password non sta sotto la password';"
        "if (pw.getAttribute('aria-invalid') !== 'true' || !descrittoDa('#password', corta.id)) return 'errore slegato dalla password';"
        "scrivi(conf, 'x');"
        "const diversa = await attendi(() => mostrato(qui('[data-errore=password_conferma]')) && qui('[data-errore=password_conferma]'), 'la conferma diversa');"
        "if (corta.textContent === diversa.textContent) return 'la password e la conferma dicono la stessa cosa: ' + corta.textContent;"
        "if (diversa.getBoundingClientRect().top < conf.getBoundingClientRect().bottom - 0.5) return 'l\\'errore della conferma non sta sotto la conferma';"
        "if (conf.getAttribute('aria-invalid') !== 'true' || !descrittoDa('#password_conferma', diversa.id)) return 'errore slegato dalla conferma';"
        "if (!descrittoDa('#password', 'password_robustezza') || !qui('#password_robustezza').closest('[role=status]')) return 'robustezza non annunciata';"
        "if (Math.abs(nellaPagina(interruttore) - dove) > 0.5) return 'gli errori spostano l\\'interruttore';"
        "if (interruttore.textContent.trim() === '' || /[●○]/.test(getComputedStyle(interruttore, '::before').content)) return 'glifo nel nome dell\\'interruttore';"
        "qui('h1').focus();"),
        "account-errori"));
    // The same Tab walk again, now with every error message showing.
    v.push_back(fuoco_mai_nascosto("con gli errori"));
    // Once the fields are corrected, no field may stay marked invalid, and the missing-items note
    // must be hidden and take no height.
    v.push_back(verifica_axe("account compilato", con_aiuti(
        "scrivi(qui('input[data-campo=nome_utente]'), 'ada');"
        "scrivi(qui('input[data-campo=password]'), " + json(segreto_account).dump() + ");"
        "scrivi(qui('#password_conferma'), " + json(segreto_account).dump() + ");"
        "await attendi(() => attivo(primario()), 'Continua attivo');"
        "if (qui('#nome_utente').getAttribute('aria-invalid') === 'true' || qui('#password_conferma').getAttribute('aria-invalid') === 'true') return 'campi ancora segnati';"
        "if (mostrato(qui('.manca-account'))) return 'la pagina dice ancora che manca qualcosa';"
        "if (qui('.manca-account').getBoundingClientRect().height > 0) return 'la nota vuota tiene ancora il suo posto';"),
        "account"));
    // Runs with the page filled in, so the last Tab stop is in the footer with Continua enabled.
    giro_con_tab(v, "account");
    // An audit of the appearance page with its defaults; the choices are not changed in this flow.
    v.push_back(verifica_axe("aspetto", con_aiuti("await premi(primario, 'Continua'); await pulita('aspetto');")));
    // The privacy details are opened before the audit, so their content is audited too.
    v.push_back(verifica_axe("privacy con i dettagli aperti", con_aiuti(
        "await premi(primario, 'Continua'); await pulita('privacy');"
        "await premi(() => qui('[data-azione=apri-privacy]'), 'dettagli');"
        "await attendi(() => { const d = qui('[data-mostra-se=privacy_aperta]'); return d && !d.hidden; }, 'i dettagli');")));
    // An audit of the updates page with nothing changed on it.
    v.push_back(verifica_axe("aggiornamenti", con_aiuti("await premi(primario, 'Continua'); await pulita('aggiornamenti');")));
    // No "in progress" text may be shown before Concludi has been pressed.
    v.push_back(verifica_axe("pronto", con_aiuti(
        "await premi(primario, 'Continua'); await pulita('pronto');"
        "if ([...document.querySelectorAll('#pagina .in-corso')].some(mostrato)) return 'in corso prima di Concludi';")));
    // One of the two progress texts must appear within 5 seconds. After the round trips, only the
    // reboot text may remain, and the account-creation text must be gone.
    v.push_back(verifica_axe("concludi: la pagina dice che cosa sta facendo", con_aiuti(
        "await premi(primario, 'Concludi');"
        "await attendi(() => scritto('[data-testo=concludi-in-corso]') || scritto('[data-testo=riavvio-in-corso]'), 'il testo della conclusione in corso', 5000);"
        "if (!(await finoAllaQuiete(10))) return 'conclusione non riuscita: ' + banner();"
        // Account and choices done, the page says what it does now: the reboot.
        "if (!scritto('[data-testo=riavvio-in-corso]')) return 'il riavvio in corso non è detto';"
        "if (mostrato(qui('[data-testo=concludi-in-corso]'))) return 'la creazione dell\\'account è detta anche dopo';"),
        "concludi"));
    return v;
}

// An installation that fails: the simulated installer cannot write its log, since its folder in the
// simulated root is a plain file. The error page says what happened and what to do, each once,
// and shows no code as a word.
std::vector<Passo> passi_accessibilita_fallita(const Lingua& l) {
    std::vector<Passo> v;
    // Reaches the summary with encryption turned off, so no passphrase is needed. It relies on the
    // disk page proposing encryption as on.
    v.push_back({"fallita: fino al riepilogo",
                 con_aiuti(std::string("await lingua('") + l.codice + "'); await pulita('benvenuto');"
                           "await premi(primario, 'Continua'); await pulita('lingua');"
                           "await premi(primario, 'Continua'); await pulita('rete');"
                           "await collegaRete(await attendi(primaRete, 'una rete'), " + json(segreto_wifi).dump() + ");"
                           "await premi(primario, 'Continua'); await pulita('disco');"
                           "const dischi = await attendi(() => { const d = document.querySelectorAll('#pagina [data-lista=dischi] [data-scelta]'); return d.length === 2 ? d : null; }, 'due dischi');"
                           "dischi[1].click();"
                           "const cifra = qui('[role=switch][data-campo=cifratura]');"
                           "await premi(() => cifra, 'cifratura');"
                           "await attendi(() => cifra.getAttribute('aria-checked') === 'false', 'cifratura spenta');"
                           "await premi(primario, 'Continua'); await pulita('riepilogo');"
                           "await attendi(() => attivo(primario()), 'Installa attivo');"
                           "return 'ok';")});
    // The three texts (title, explanation and cause) must all differ, and none of the internal
    // words matched by the pattern may appear in the text shown. The stage the installation
    // reached must be shown.
    Passo installa = verifica_axe("fallita: la pagina d'errore dice cosa è successo e cosa fare, una volta, senza codici", con_aiuti(
        "await premi(primario, 'Installa');"
        "await pulita('errore');"
        "const spiegazione = await attendi(() => scritto('[data-errore=esito]'), 'la spiegazione');"
        "const causa = await attendi(() => scritto('[data-testo=errore-causa]'), 'la causa');"
        "const detti = [titolo(), spiegazione.textContent.trim(), causa.textContent.trim()];"
        "if (new Set(detti).size !== detti.length) return 'la pagina dice due volte lo stesso: ' + JSON.stringify(detti);"
        "const codice = document.getElementById('pagina').innerText.match(/\\b(archinstall|bios|uefi|errore-[a-z_]+)\\b/);"
        "if (codice) return 'un codice come parola: ' + codice[0];"
        "if (!mostrato(qui('[data-mostra-se=fase]'))) return 'la fase non è detta';"),
        "errore-installazione");
    // For every simulated root, the parent folder is created, whatever was at the log path is
    // removed, and a regular file is written there. The installer then cannot use that path as a
    // folder.
    installa.prima = [](Prova& p) {
        auto radici = radici_simulate(p);
        for (const auto& radice : radici) {
            std::error_code ec;
            fs::create_directories(radice / "var/log", ec);
            fs::remove_all(radice / "var/log/archinstall", ec);
            std::ofstream(radice / "var/log/archinstall") << "non una cartella\n";
        }
        // A count other than one is only reported. The file has then been written in every root
        // found, or in none, and the step's body shows the outcome.
        if (radici.size() != 1) std::fprintf(rapporto, "radici simulate: %zu\n", radici.size());
    };
    v.push_back(std::move(installa));
    return v;
}

// The bios error flow audited in the given language: the check in progress, the error page, then
// saving the logs without a stick, with the service failing, and with a stick.
std::vector<Passo> passi_accessibilita_bios(const Lingua& l) {
    std::vector<Passo> v;
    // Again relies on the slow lsblk set by main; it also starts recording focused headings, which
    // the next step counts.
    v.push_back(controllo_in_corso(l));
    // The title must equal the language's bios title. Exactly one heading may have taken the focus
    // since the check began, and no dash may be shown in place of a stage. The title and the
    // explanation must differ, and no step dot may be current.
    v.push_back(verifica_axe("errore bios: un controllo del computer, senza fase; un solo titolo a fuoco, il suo", con_aiuti(
        std::string("await lingua('") + l.codice + "'); await pulita('errore');"
        "await attendi(() => titolo() === " + json(l.titolo_bios).dump() + ", 'il titolo del controllo, non «' + titolo() + '»');"
        "if (document.activeElement !== qui('h1')) return 'il titolo della pagina d\\'errore non ha il fuoco';"
        "if (window.__titoliAFuoco.length !== 1 || window.__titoliAFuoco[0] !== qui('h1')) return `titoli a fuoco: ${window.__titoliAFuoco.length}`;"
        "if (!qui('[data-errore=esito]').textContent.includes(" + json(l.controllo).dump() + ")) return 'la spiegazione non parla del controllo';"
        "if (mostrato(qui('[data-mostra-se=fase]'))) return 'fase mostrata senza una fase';"
        // innerText: the hidden phase row still holds its translated dash, only what is shown counts.
        "if (/—/.test(document.getElementById('pagina').innerText)) return 'un trattino al posto della fase';"
        // Codes are for the program: none is shown as a word, and nothing is said twice.
        "const parole = document.getElementById('pagina').innerText;"
        "const codice = parole.match(/\\b(bios|uefi|archinstall|errore-[a-z_]+)\\b/);"
        "if (codice) return 'un codice come parola: ' + codice[0];"
        "if (titolo() === qui('[data-errore=esito]').textContent.trim()) return 'titolo e spiegazione dicono lo stesso';"
        "const p = puntiniDetti(false); if (p) return p;"),
        "errore"));
    // Lifts the slowness right before the error page's audit, so the check can end and that page
    // can appear.
    fine_del_controllo(v.back());
    // A failed export is a banner, with a retry in the interface's language; a banner that takes two
    // lines keeps to the right of the logo and the motto.
    Passo senza = verifica_axe("salva i log senza chiavetta: il banner con ↻ nella lingua, fuori dal motto", con_aiuti(
        "await premi(() => qui('[data-azione=salva-log]'), 'Salva i log');"
        "await attendi(() => banner() !== '', 'il banner della chiavetta');"
        "const riprova = document.getElementById('riprova-runtime');"
        "if (!disegnato(riprova)) return '↻ assente, e il salvataggio si ripete';"
        "if (riprova.getAttribute('aria-label') !== " + json(l.riprova).dump() + ") return 'il ↻ si chiama ' + riprova.getAttribute('aria-label');"
        "const area = document.getElementById('avvisi-runtime');"
        "for (const sel of ['.motto', 'img']) if (coprono(area, document.querySelector('#marchio-runtime ' + sel))) return 'il banner copre ' + sel;"),
        "errore-senza-chiavetta");
    // No stick has been inserted yet, so the fixture lsblk shows no stick and saving the logs must
    // end in the banner.
    v.push_back(std::move(senza));
    // No axe audit here. Two animation frames are awaited so the banner's layout has settled
    // before the boxes are compared, and the number of lines appears only in the failure text.
    Passo lungo{"salva i log, il servizio non risponde: il banner su due righe non copre il motto",
                con_aiuti("await premi(() => qui('[data-azione=salva-log]'), 'Salva i log');"
                          "await attendi(() => banner() !== '' && !visibile(qui('[data-testo=salva-log-in-corso]')), 'il banner del servizio');"
                          "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                          "const area = document.getElementById('avvisi-runtime'), testo = document.getElementById('stato-runtime');"
                          "const righe = Math.round(testo.getBoundingClientRect().height / parseFloat(getComputedStyle(testo).lineHeight));"
                          "for (const sel of ['.motto', 'img']) if (coprono(area, document.querySelector('#marchio-runtime ' + sel))) return `il banner su ${righe} righe copre ${sel}`;"
                          "return 'ok';"),
                "errore-banner-lungo"};
    // The salva_log refusal, with codice "demone", is single-use, so the save in the following
    // step goes through.
    lungo.prima = [](Prova& p) { simula(p, "rifiuta", "salva_log", R"({"codice": "demone"})"); };
    v.push_back(std::move(lungo));
    // Saved: a success beside the button, told as one, that says where the files went and which.
    Passo salvati = verifica_axe("salva i log sulla chiavetta: un successo, detto in parole", con_aiuti(
        "await premi(() => qui('[data-azione=salva-log]'), 'Salva i log');"
        "const fatto = await attendi(() => scritto('[data-mostra-se=log_salvato]'), 'i log salvati');"
        "if (banner() !== '') return 'banner: ' + banner();"
        "if (disegnato(document.getElementById('riprova-runtime'))) return '↻ dopo un successo';"
        "if (!fatto.closest('[role=status]')) return 'il successo non è annunciato';"
        "for (const parte of ['USB', 'install.log', 'cfg.json', 'demone.log']) if (!fatto.textContent.includes(parte)) return 'manca ' + parte + ': ' + fatto.textContent;"
        "if (/\\/(run|tmp)\\/|lumora-simula/.test(document.body.innerText)) return 'un percorso di montaggio sulla pagina';"
        "if (getComputedStyle(fatto).color === getComputedStyle(qui('[data-errore=esito]')).color) return 'il successo ha il colore di un errore';"),
        "errore-log-salvati");
    // The stick file is created before the save, so this time a FAT partition is available. The
    // page must then name the saved files, show no mount path, and use a colour different from the
    // error colour.
    salvati.prima = [](Prova& p) { chiavetta(p, true); };
    v.push_back(std::move(salvati));
    return v;
}

// ---- A desktop machine: what only the real page shows -----------------------------------------

// On a machine that is not portable encryption starts off; switched on, the passphrase and its
// confirmation are password inputs; Back from the disk passes over the ready network to the
// language, and a form submitted inside a page leaves the wizard where it was.
std::vector<Passo> passi_fisso() {
    // The desktop-machine scenario needs no control files and no injected refusals; its checks
    // rely on the page itself.
    std::vector<Passo> v;
    // Passes through welcome and language, expecting only each page to appear.
    v.push_back({"fisso: dal benvenuto alla rete",
                 "await suPagina('benvenuto'); await premi(primario, 'Continua');"
                 "await suPagina('lingua'); await premi(primario, 'Continua');"
                 "await suPagina('rete'); return 'ok';"});
    // Connects with the real Wi-Fi secret, so that secret is part of this run's final scan too.
    v.push_back({"fisso: connessione alla rete protetta, poi il disco",
                 "const rete = await attendi(primaRete, 'una rete');"
                 "await collegaRete(rete, " + json(segreto_wifi).dump() + ");"
                 "await premi(primario, 'Continua'); await suPagina('disco'); return 'ok';"});
    // On a desktop machine encryption must start off, with the passphrase group hidden. Once it is
    // turned on, both fields must be password inputs.
    v.push_back({"fisso: cifratura spenta all'inizio; accesa, passphrase e conferma sono mascherate",
                 "await pulita('disco');"
                 "const cifra = qui('[role=switch][data-campo=cifratura]');"
                 "if (cifra.getAttribute('aria-checked') !== 'false') return 'cifratura proposta su un fisso';"
                 "if (!qui('[data-mostra-se=cifratura]').hidden) return 'passphrase offerta a cifratura spenta';"
                 "await premi(() => cifra, 'cifratura');"
                 "await attendi(() => cifra.getAttribute('aria-checked') === 'true' && !qui('[data-mostra-se=cifratura]').hidden, 'la cifratura accesa');"
                 "const tipi = ['#password_cifratura', '#password_cifratura_conferma'].map((s) => qui(s).type);"
                 "return tipi.every((t) => t === 'password') ? 'ok' : 'tipi: ' + tipi.join(', ');",
                 "fisso-disco"});
    // A marker is set on window before the form is submitted. If the document were replaced, the
    // marker would be gone, and su_nuovo_caricamento would already have failed the run on the new
    // load.
    v.push_back({"fisso: un modulo inviato nella pagina non la porta via",
                 "window.__restaProva = true;"
                 "const modulo = document.createElement('form');"
                 "modulo.innerHTML = '<input name=\"q\" value=\"x\"><button type=\"submit\">invia</button>';"
                 "sezione('disco').append(modulo);"
                 "modulo.querySelector('button').click();"
                 "await riposo(500);"
                 "const restata = window.__restaProva === true && sezione('disco') !== null;"
                 "modulo.remove();"
                 "return restata ? 'ok' : 'pagina sostituita: ' + descrivi();"});
    // Back must skip the network page, whose network is ready, and land on the language page;
    // Continua must then return straight to the disk page.
    v.push_back({"fisso: Indietro passa oltre la rete pronta fino alla lingua, Continua torna al disco",
                 "await premi(() => document.querySelector('#navigazione-runtime [data-azione=indietro]'), 'Indietro');"
                 "await attendi(() => !sezione('disco') && document.querySelector('#pagina .pagina-tema'), 'un\\'altra pagina', 10000);"
                 "if (!sezione('lingua')) return 'dopo Indietro: ' + descrivi();"
                 "await premi(primario, 'Continua');"
                 "await attendi(() => !sezione('lingua') && document.querySelector('#pagina .pagina-tema'), 'un\\'altra pagina', 10000);"
                 "return sezione('disco') ? 'ok' : 'dopo Continua: ' + descrivi();"});
    return v;
}

// The wizard's document loads once. A second load means something in the page navigated the view
// (a form submitted, a link followed): the run fails there, rather than wait for a step whose page
// is gone.
void su_nuovo_caricamento(WebKitWebView*, WebKitLoadEvent evento, gpointer dati) {
    // Connected to the same load-changed signal as su_caricamento. The first load's start comes
    // before avviata is set, so only a later load reaches the failure.
    auto* p = static_cast<Prova*>(dati);
    if (evento != WEBKIT_LOAD_STARTED || !p->avviata) return;
    // Names the step that was running, or "fine" when every step had already finished.
    const char* passo = p->prossimo < p->passi.size() ? p->passi[p->prossimo].nome.c_str() : "fine";
    std::fprintf(rapporto, "FALLITO: la vista ha lasciato la pagina del wizard durante «%s»\n", passo);
    fine_prova(p, false);
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly seven arguments. A wrong count or an unknown scenario returns 2 before any file is
    // touched.
    if (argc != 8) {
        std::fprintf(stderr, "uso: prova_e2e <scenario> <servizio> <temi> <radice demo> <repo> <PATH> <uscita>\n");
        return 2;
    }
    auto p = std::make_unique<Prova>();
    p->scenario = argv[1];
    // accessibilita-<flow>-<language>: the flow audited page by page, the theme in that language.
    const std::string accessibile = p->scenario.starts_with("accessibilita-") ? p->scenario.substr(14) : "";
    const bool inglese = accessibile.ends_with("-en");
    // Removes the three-character language suffix. A remainder of three characters or fewer, as in
    // "accessibilita-xy", leaves an empty flow, and the scenario is then rejected.
    const std::string flusso_accessibile = accessibile.size() > 3 ? accessibile.substr(0, accessibile.size() - 3) : "";
    const bool primo_avvio = p->scenario == "primo-avvio" || flusso_accessibile == "primo-avvio";
    // Plain scenarios are accepted by name, and accessibility ones only with one of four flows and
    // an "-it" or "-en" suffix; anything else returns 2.
    if (p->scenario != "installer" && p->scenario != "primo-avvio" && p->scenario != "recupero" && p->scenario != "bios"
        && p->scenario != "conferma" && p->scenario != "fisso"
        && !((accessibile.ends_with("-it") || inglese)
             && (flusso_accessibile == "installer" || flusso_accessibile == "primo-avvio" || flusso_accessibile == "bios"
                 || flusso_accessibile == "fallita")))
        return 2;
    p->uscita = argv[7];
    std::error_code ec;
    // Creates the output folder if needed; the return value and any error are discarded.
    fs::create_directories(p->uscita, ec);
    // Deletes everything a previous run of the same scenario left, its temporary folder included.
    // The prefix has the dash, so "installer-" does not match files of
    // "accessibilita-installer-it".
    for (const auto& voce : fs::directory_iterator(p->uscita, ec))
        if (voce.path().filename().string().starts_with(p->scenario + "-")) fs::remove_all(voce.path(), ec);
    p->temporanea = p->uscita / (p->scenario + "-tmp");
    fs::create_directories(p->temporanea, ec);
    p->socket = p->temporanea / "servizio.sock";
    p->socket_wizard = p->temporanea / "installer.sock";
    // Removes any control file, so the machine starts with a normal lsblk, no stick and no pending
    // refusal or delay.
    for (const char* nome : {"chiavetta", "lsblk-lento"}) fs::remove(p->temporanea / nome, ec);
    for (const auto& voce : fs::directory_iterator(p->temporanea, ec)) {
        const std::string nome = voce.path().filename().string();
        if (nome.starts_with("rifiuta-") || nome.starts_with("ritarda-")) fs::remove(voce.path(), ec);
    }
    // The audited installer flows start on a machine whose check takes its time, so that the
    // welcome page can be seen while it runs.
    servizio_lento(*p, flusso_accessibile == "installer" || flusso_accessibile == "bios");
    p->registro_servizio = p->uscita / (p->scenario + "-servizio.log");
    p->registro_wizard = p->uscita / (p->scenario + "-wizard.log");

    // What the wizard and its web processes print goes to a file, which the canary reads.
    int originale = ::dup(2);
    // `originale` is a duplicate of the error descriptor taken before the redirection, so the
    // report keeps reaching the original destination once descriptor 2 points at the log.
    rapporto = ::fdopen(originale, "w");
    // Line buffering writes each report line out at once, so the report is complete up to the
    // point where the process stops.
    std::setvbuf(rapporto, nullptr, _IOLBF, 0);
    // O_TRUNC starts the wizard log empty for each run, so the final scan sees only this run's
    // output.
    int registro = ::open(p->registro_wizard.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!rapporto || registro < 0) return 1;
    ::dup2(registro, 1);
    ::dup2(registro, 2);
    ::close(registro);

    // The same environment is given to both children. PATH is the one passed as an argument, where
    // the fixture lsblk is found, and TMPDIR is the temporary folder, where the service makes its
    // simulated roots.
    std::vector<std::string> ambiente;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (!v.starts_with("PATH=") && !v.starts_with("TMPDIR=")) ambiente.emplace_back(v);
    }
    ambiente.push_back(std::string("PATH=") + argv[6]);
    ambiente.push_back("TMPDIR=" + p->temporanea.string());
    // Both first-boot scenarios run the service and the wizard in first-boot mode; every other
    // scenario uses installer mode.
    const char* modalita = primo_avvio ? "primo-avvio" : "installer";
    // The service listens on its own socket, while the wizard is later pointed at the
    // intermediary's socket. Its output is appended to the service log, which the secret scan
    // reads.
    p->servizio = std::make_unique<ProcessoServizio>(
        std::vector<std::string>{argv[2], "--modalita", modalita, "--simula", "--radice", argv[4], "--repo", argv[5],
                                 "--socket", p->socket.string()},
        ambiente, p->registro_servizio);
    // When the service does not start, its log is printed and main returns 1; the destructors stop
    // whatever is running.
    if (!p->servizio->avvia() || !attendi_socket(p->socket, *p->servizio)) {
        std::fprintf(rapporto, "FALLITO: il servizio non parte\n%s\n", leggi(p->registro_servizio).c_str());
        return 1;
    }
    // LUMORA_PYTHON and LUMORA_INTERMEDIARIO come from the build. The arguments are the wizard's
    // socket, the service's socket, and the folder where simula leaves its orders. Its log is
    // separate and is not scanned for secrets.
    p->intermediario = std::make_unique<ProcessoServizio>(
        std::vector<std::string>{LUMORA_PYTHON, LUMORA_INTERMEDIARIO, p->socket_wizard.string(), p->socket.string(),
                                 p->temporanea.string()},
        ambiente, p->uscita / (p->scenario + "-intermediario.log"));
    if (!p->intermediario->avvia() || !attendi_socket(p->socket_wizard, *p->intermediario)) {
        std::fprintf(rapporto, "FALLITO: l'intermediario non parte\n");
        return 1;
    }

    // The wizard's own start: the default theme from the themes root, validated with no warning.
    fs::path temi = argv[3];
    // Only the conferma scenario gets the theme copy with the named image. A failed copy stops the
    // run before the wizard starts.
    if (p->scenario == "conferma" && (temi = tema_con_nome_riservato(*p, temi)).empty()) {
        std::fprintf(rapporto, "FALLITO: copia del tema\n");
        return 1;
    }
    // axe-core is read only for the accessibility flows, and it must not be empty, since
    // verifica_axe places it in every audited body.
    if (!accessibile.empty()) {
        std::ifstream axe(LUMORA_AXE);
        // Reads the whole file. A missing file leaves the string empty, which is the failure
        // tested just below.
        sorgente_axe.assign(std::istreambuf_iterator<char>(axe), {});
        if (sorgente_axe.empty()) {
            std::fprintf(rapporto, "FALLITO: axe-core assente in %s (npm ci in runtime/)\n", LUMORA_AXE);
            return 1;
        }
    }
    // Only the English accessibility flows reach this branch. The copy's manifest must contain the
    // exact line setting the default language to it, and only its first occurrence is changed to
    // en.
    if (inglese) {
        // The same theme with English as its own language, as a theme author could ship it.
        temi = copia_tema_predefinito(*p, argv[3]);
        std::string manifesto = temi.empty() ? std::string() : leggi(temi / "predefinito" / "tema.toml");
        auto dove = manifesto.find("lingua_predefinita = \"it\"");
        if (dove == std::string::npos) {
            std::fprintf(rapporto, "FALLITO: copia inglese del tema\n");
            return 1;
        }
        manifesto.replace(dove, std::strlen("lingua_predefinita = \"it\""), "lingua_predefinita = \"en\"");
        std::ofstream(temi / "predefinito" / "tema.toml", std::ios::trunc) << manifesto;
    }
    // Any warning, from the choice itself or from the chosen theme, fails the run, so the default
    // theme must validate cleanly.
    auto scelto = lumora::tema::scegli_tema("", std::nullopt, temi);
    if (!scelto) {
        std::fprintf(rapporto, "FALLITO: tema: %s\n", std::string(scelto.error().codice()).c_str());
        return 1;
    }
    if (!scelto->avvisi.empty() || !scelto->tema.avvisi.empty()) {
        for (const auto& a : scelto->avvisi) std::fprintf(rapporto, "avviso: %s\n", a.c_str());
        for (const auto& a : scelto->tema.avvisi) std::fprintf(rapporto, "avviso: %s\n", a.c_str());
        std::fprintf(rapporto, "FALLITO: il tema predefinito dà avvisi\n");
        return 1;
    }

    // English only for the accessibilita-*-en scenarios; every other scenario is checked against
    // the Italian texts.
    const Lingua& lingua = inglese ? lingua_en : lingua_it;
    // The accessibility flows are tried first, since their flow name is empty for plain scenarios.
    // Recovery is the last case, because the validation above leaves only recupero by then.
    if (flusso_accessibile == "installer") p->passi = passi_accessibilita_installer(lingua);
    else if (flusso_accessibile == "primo-avvio") p->passi = passi_accessibilita_primo_avvio(lingua);
    else if (flusso_accessibile == "bios") p->passi = passi_accessibilita_bios(lingua);
    else if (flusso_accessibile == "fallita") p->passi = passi_accessibilita_fallita(lingua);
    else if (p->scenario == "installer") p->passi = passi_installer();
    else if (primo_avvio) p->passi = passi_primo_avvio();
    else if (p->scenario == "bios") p->passi = passi_bios();
    else if (p->scenario == "conferma") p->passi = passi_conferma();
    else if (p->scenario == "fisso") p->passi = passi_fisso();
    else p->passi = passi_recupero();
    // Every scenario listens to the service's events from its first step, and its last step
    // looks for the secrets in them and everywhere else.
    p->passi.insert(p->passi.begin(), Passo{"ascolto degli eventi", ascolta_eventi});
    // File checks run only for the plain first-boot scenario; the accessibility first-boot flow
    // does not make the choices those files record.
    p->passi.push_back(passo_finale(primo_avvio && accessibile.empty()));

    // Called before the shell exists, so the shell configured with "/lumora_frontend/" can serve
    // the embedded page runtime from its first load.
    lumora_frontend_register_resource();
    webshell::Shell shell(lumora::app::configurazione_shell("/lumora_frontend/"));
    lumora::app::registra_app(shell, scelto->tema);
    // A copy for the start callback to move into prepara_app, since scelto must stay valid for the
    // lambda capturing it by reference.
    auto tema = scelto->tema;
    Prova* prova = p.get();
    // Captures by reference (tema, primo_avvio) and stays valid only because main does not return
    // while shell.esegui() runs. The load handlers are connected only after prepara_app has
    // succeeded.
    shell.al_avvio([&, prova](webshell::Applicazione& app) -> base::Risultato<void, webshell::ErroreShell> {
        prova->app = app;
        // The wizard is given the intermediary's socket, so every call it makes can be refused or
        // delayed through simula.
        auto esito = lumora::app::prepara_app(app, prova->socket_wizard, std::move(tema),
                                              primo_avvio ? lumora::Modalita::primo_avvio : lumora::Modalita::installer);
        if (!esito) return esito;
        g_signal_connect(prova->vista(), "load-changed", G_CALLBACK(su_caricamento), prova);
        g_signal_connect(prova->vista(), "load-changed", G_CALLBACK(su_nuovo_caricamento), prova);
        return {};
    });
    // Runs until a step calls fine_prova or the shell fails; the result, or an error, decides the
    // exit code.
    auto esito = shell.esegui();
    // Both children are stopped before the logs are printed, so the service log is complete when
    // it is dumped below.
    p->servizio->ferma(SIGTERM);
    p->intermediario->ferma(SIGTERM);
    int codice = esito ? *esito : 1;
    if (!esito) std::fprintf(rapporto, "shell: %s\n", esito.error().testo().c_str());
    std::fprintf(rapporto, "%s: scenario %s; immagini in %s\n", codice == 0 ? "RIUSCITO" : "FALLITO", p->scenario.c_str(),
                 p->uscita.c_str());
    // On failure, the whole service log and at most 20000 characters of the wizard log follow the
    // report, after a flush so this process's own output is in the file.
    if (codice != 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::fprintf(rapporto, "--- servizio ---\n%s\n--- wizard ---\n%.20000s\n", leggi(p->registro_servizio).c_str(),
                     leggi(p->registro_wizard).c_str());
    }
    return codice;
}

// ---- A passphrase typed once, on a theme page that names members of the document ---------------

namespace {

// A real click of the first mouse button at (x, y) of the web view, after moving there.
void clic_mouse(WebKitWebView* vista, double x, double y) {
    // A motion event goes first so the view sees the pointer over the point before the press.
    // Coordinates are relative to the view's window, and the screen coordinates add that window's
    // origin.
    GtkWidget* widget = GTK_WIDGET(vista);
    GdkWindow* finestra = gtk_widget_get_window(widget);
    GdkDisplay* schermo = gtk_widget_get_display(widget);
    GdkDevice* puntatore = gdk_seat_get_pointer(gdk_display_get_default_seat(schermo));
    gint ox = 0, oy = 0;
    gdk_window_get_origin(finestra, &ox, &oy);
    GdkEvent* moto = gdk_event_new(GDK_MOTION_NOTIFY);
    moto->motion.window = GDK_WINDOW(g_object_ref(finestra));
    moto->motion.send_event = FALSE;
    moto->motion.time = GDK_CURRENT_TIME;
    moto->motion.x = x;
    moto->motion.y = y;
    moto->motion.x_root = ox + x;
    moto->motion.y_root = oy + y;
    gdk_event_set_device(moto, puntatore);
    gtk_main_do_event(moto);
    gdk_event_free(moto);
    for (GdkEventType tipo : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* e = gdk_event_new(tipo);
        e->button.window = GDK_WINDOW(g_object_ref(finestra));
        e->button.send_event = FALSE;
        e->button.time = GDK_CURRENT_TIME;
        e->button.x = x;
        e->button.y = y;
        e->button.x_root = ox + x;
        e->button.y_root = oy + y;
        e->button.button = 1;
        // The release carries the first button's mask because that button is held at the moment of
        // release; the press carries no mask.
        e->button.state = tipo == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        gdk_event_set_device(e, puntatore);
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
}

// Two steps: the page brings `elemento` (a JS expression giving an element) into view (by `porta`,
// a statement on `el`) and says where its middle is, also as window.__puntoProva; the mouse clicks
// there; then `poi` (a step body) checks what followed.
void con_mouse(std::vector<Passo>& v, const std::string& nome, const std::string& elemento, std::string poi,
               std::string foto = {}, const std::string& porta = "el.scrollIntoView({ block: 'center' });") {
    // Shared by the two steps: the first step's verifica writes the point and the second step's
    // prima reads it. The shared_ptr keeps it alive through the copies and moves of both steps.
    auto punto = std::make_shared<std::pair<double, double>>(0, 0);
    // The element must be rendered. After porta, two animation frames let layout and scrolling
    // settle. Elements inside the page must be within its visible box; those outside it, such as
    // the footer buttons, are not checked for that.
    Passo trova{nome + " (dove)",
                "const el = await attendi(() => { const e = " + elemento + "; return e && e.offsetParent !== null ? e : null; }, 'l\\'elemento da cliccare');"
                + porta +
                "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                "const r = el.getBoundingClientRect();"
                "const vista = document.getElementById('pagina').getBoundingClientRect();"
                "if (document.getElementById('pagina').contains(el) && (r.top < vista.top || r.bottom > vista.bottom)) return 'fuori dalla vista';"
                "window.__puntoProva = { x: r.left + r.width / 2, y: r.top + r.height / 2 };"
                "return JSON.stringify(window.__puntoProva);"};
    // Anything other than an object with numeric x and y fails the locating step, so the click
    // step never runs with stale coordinates.
    trova.verifica = [punto](Prova&, const std::string& testo) {
        json p = json::parse(testo, nullptr, false);
        if (!p.is_object() || !p["x"].is_number() || !p["y"].is_number()) return false;
        *punto = {p["x"].get<double>(), p["y"].get<double>()};
        return true;
    };
    v.push_back(std::move(trova));
    // The picture belongs to the click step, so it shows the page after the click has taken
    // effect.
    Passo clic{nome, std::move(poi), std::move(foto)};
    clic.prima = [punto](Prova& p) { clic_mouse(p.vista(), punto->first, punto->second); };
    v.push_back(std::move(clic));
}

// Types `testo` (plain ASCII without capitals) with real key presses where the focus is.
Passo scrivi_tastiera(std::string nome, std::string testo, std::string poi) {
    // Each byte becomes a keyval through gdk_unicode_to_keyval, with no modifier. A capital letter
    // would need Shift, which is never pressed, so the text is limited as stated above.
    Passo passo{std::move(nome), std::move(poi)};
    passo.prima = [testo](Prova& p) {
        for (char c : testo) premi_tasto(p.vista(), gdk_unicode_to_keyval(guint32(static_cast<unsigned char>(c))));
    };
    return passo;
}

// Typed only in the conferma scenario. Neither this nor the next passphrase is among the secrets
// the final scan looks for.
constexpr const char* passphrase_debole = "password";
constexpr const char* passphrase = "mela verde 7305";

// The default theme, copied, with an image on the first page whose name is a member of the
// document: the runtime must go on showing pages.
fs::path tema_con_nome_riservato(const Prova& p, const fs::path& temi) {
    // Document named access exposes an img element's name attribute as a property of document. An
    // image named adoptNode could therefore hide the real method, which the first step of the
    // conferma scenario checks is still a function.
    const fs::path copia = copia_tema_predefinito(p, temi);
    if (copia.empty()) return {};
    const fs::path pagina = copia / "predefinito" / "pagine" / "benvenuto.html";
    std::string testo = leggi(pagina);
    // The image is inserted just before the last closing section tag. A page without one makes the
    // whole copy count as failed.
    const auto fine = testo.rfind("</section>");
    if (fine == std::string::npos) return {};
    testo.insert(fine, "  <img name=\"adoptNode\" src=\"risorse/logo.png\" alt=\"\" width=\"1\" height=\"1\">\n");
    // Opening with "w" truncates the page. Success needs every byte written and the close to
    // succeed; otherwise an empty path stops the run.
    FILE* f = std::fopen(pagina.c_str(), "w");
    if (!f) return {};
    const bool scritto = std::fwrite(testo.data(), 1, testo.size(), f) == testo.size();
    return std::fclose(f) == 0 && scritto ? copia : fs::path();
}

std::vector<Passo> passi_conferma() {
    // The passphrase as a JSON string literal, ready to be compared inside the page's script.
    const std::string js_passphrase = json(passphrase).dump();
    std::vector<Passo> v;
    // The image with width 1 must still be present, but no img may keep a name attribute, and
    // document.adoptNode must still be a function.
    v.push_back({"benvenuto: l'immagine chiamata adoptNode non oscura il documento",
                 "await pulita('benvenuto');"
                 "if (typeof document.adoptNode !== 'function') return 'document.adoptNode oscurato';"
                 "if (!qui('img[width=\"1\"]') || qui('img[name]')) return 'nome non tolto: ' + (qui('img[name]') ? qui('img[name]').outerHTML : 'immagine assente');"
                 "await attendi(() => attivo(primario()), 'Continua attivo');"
                 "return 'ok';",
                 "benvenuto"});
    // From here on, buttons are pressed with real mouse clicks at the middle of the element.
    con_mouse(v, "benvenuto: Continua apre la lingua", "primario()",
              "await pulita('lingua'); await attendi(() => attivo(primario()), 'Continua attivo'); return 'ok';");
    con_mouse(v, "lingua: Continua apre la rete", "primario()", "await pulita('rete'); return 'ok';");
    v.push_back({"rete: connessione alla rete protetta",
                 "const rete = await attendi(primaRete, 'una rete');"
                 "await collegaRete(rete, " + json(segreto_wifi).dump() + ");"
                 "await premi(primario, 'Continua'); await pulita('disco'); return 'ok';"});
    // The second disk is chosen with a click, and encryption must be on afterwards.
    con_mouse(v, "disco: il disco vuoto scelto col mouse",
              "document.querySelectorAll('#pagina [data-lista=dischi] [data-scelta]')[1]",
              "await attendi(() => document.querySelectorAll('#pagina [data-lista=dischi] [data-scelta]')[1].getAttribute('aria-pressed') === 'true', 'disco scelto');"
              "return qui('[role=switch][data-campo=cifratura]').getAttribute('aria-checked') === 'true' ? 'ok' : 'cifratura non proposta';");
    // The click must leave the keyboard focus in the passphrase field, since the next step types
    // where the focus is.
    con_mouse(v, "disco: clic nel campo della passphrase", "qui('#password_cifratura')",
              "await attendi(() => document.activeElement === qui('#password_cifratura'), 'il fuoco nel campo'); return 'ok';");
    // The weak passphrase is typed with real keys, then the robustness text must appear, which the
    // re-enable step expects to be cleared later.
    v.push_back(scrivi_tastiera("disco: una passphrase debole scritta con la tastiera", passphrase_debole,
                                "await attendi(() => qui('#password_cifratura').value === " + json(passphrase_debole).dump() + ", 'il testo scritto');"
                                "await attendi(() => qui('[data-robustezza=password_cifratura]').textContent.trim() !== '', 'la robustezza');"
                                "return 'ok';"));
    // Scrolled down to the passphrase, as after typing it: the switch turned off stays under the
    // pointer, the page does not scroll.
    con_mouse(v, "disco: Cifra il disco spento dal fondo della pagina", "qui('[role=switch][data-campo=cifratura]')",
              "await attendi(() => qui('[role=switch][data-campo=cifratura]').getAttribute('aria-checked') === 'false', 'cifratura spenta');"
              "if (!qui('.gruppo-cifratura').hidden) return 'campi ancora visibili';"
              "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
              "const r = qui('[role=switch][data-campo=cifratura]').getBoundingClientRect();"
              "const spostato = r.top + r.height / 2 - window.__puntoProva.y;"
              "return Math.abs(spostato) <= 0.5 ? 'ok' : `l'interruttore si è spostato di ${Math.round(spostato)} px`;",
              "disco-senza-cifratura",
              "const pagina = document.getElementById('pagina'); pagina.scrollTop = pagina.scrollHeight;");
    // Turning encryption back on must clear both fields and the old robustness text left by the
    // weak passphrase.
    con_mouse(v, "disco: Cifra il disco riacceso: campo vuoto e nessun giudizio vecchio",
              "qui('[role=switch][data-campo=cifratura]')",
              "await attendi(() => qui('[role=switch][data-campo=cifratura]').getAttribute('aria-checked') === 'true' && !qui('.gruppo-cifratura').hidden, 'cifratura riaccesa');"
              "if (qui('#password_cifratura').value !== '' || qui('#password_cifratura_conferma').value !== '') return 'campi non vuoti';"
              "const forza = qui('[data-robustezza=password_cifratura]');"
              "return forza.textContent.trim() === '' ? 'ok' : 'giudizio rimasto: ' + forza.textContent;",
              "disco-cifratura-riaccesa");
    // Puts the focus back in the now empty passphrase field before the real passphrase is typed.
    con_mouse(v, "disco: clic di nuovo nel campo della passphrase", "qui('#password_cifratura')",
              "await attendi(() => document.activeElement === qui('#password_cifratura'), 'il fuoco nel campo'); return 'ok';");
    // Typed once, the passphrase is not confirmed; the confirmation not typed into yet is missing,
    // not wrong.
    v.push_back(scrivi_tastiera("disco: passphrase scritta una volta sola: non confermata, e la conferma intatta non è detta diversa", passphrase,
                                "await attendi(() => qui('#password_cifratura').value === " + js_passphrase + ", 'il testo scritto');"
                                "if (!(await finoAllaQuiete(4))) return 'banner: ' + banner();"
                                "const errore = qui('[data-errore=password_cifratura_conferma]');"
                                "if (!errore.hidden || qui('#password_cifratura_conferma').getAttribute('aria-invalid') === 'true') return 'conferma detta diversa: «' + errore.textContent + '»';"
                                "if (!qui('[data-errore=password_cifratura]').hidden) return 'errore della passphrase: ' + qui('[data-errore=password_cifratura]').textContent;"
                                "return attivo(primario()) ? 'Continua attivo senza conferma' : 'ok';"));
    // Return is pressed while the passphrase field still has the focus. After two round trips the
    // disk page must still be shown, with Continua disabled.
    v.push_back({"disco: Invio nel campo non porta avanti",
                 "await finoAllaQuiete(2);"
                 "if (!sezione('disco')) return 'pagina lasciata';"
                 "qui('#password_cifratura_conferma').scrollIntoView({ block: 'center' });"
                 "return attivo(primario()) ? 'Continua attivo senza conferma' : 'ok';",
                 "disco-non-confermata"});
    // Attached after the push, so the Return press happens right before this step's body runs.
    v.back().prima = [](Prova& p) { premi_tasto(p.vista(), GDK_KEY_Return); };
    // Clicking the disabled Continua must leave the wizard on the disk page.
    con_mouse(v, "disco: clic su Continua disattivo non porta avanti", "primario()",
              "await finoAllaQuiete(2); return sezione('disco') ? 'ok' : 'pagina lasciata senza conferma';");
    // Puts the focus in the confirmation field so the next Tab leaves it empty.
    con_mouse(v, "disco: clic nel campo di conferma", "qui('#password_cifratura_conferma')",
              "await attendi(() => document.activeElement === qui('#password_cifratura_conferma'), 'il fuoco nella conferma'); return 'ok';");
    // Left empty with Tab, the confirmation is given: now it is wrong, and says so under itself.
    v.push_back(tasto("disco: la conferma lasciata vuota è detta diversa, sotto di sé", GDK_KEY_Tab,
                      "const conf = qui('#password_cifratura_conferma'), errore = qui('[data-errore=password_cifratura_conferma]');"
                      "await attendi(() => !errore.hidden && errore.textContent.includes('non coincidono'), 'la conferma detta diversa', 10000);"
                      "if (conf.getAttribute('aria-invalid') !== 'true') return 'conferma non segnata';"
                      "if (errore.getBoundingClientRect().top < conf.getBoundingClientRect().bottom - 0.5) return 'errore non sotto la conferma';"
                      "errore.scrollIntoView({ block: 'center' });"
                      "return attivo(primario()) ? 'Continua attivo senza conferma' : 'ok';"));
    // Set after the push: the picture shows the mismatch message scrolled to the middle of the
    // view.
    v.back().foto = "disco-conferma-lasciata";
    // The confirmation field gets the focus again, so the typed passphrase goes there.
    con_mouse(v, "disco: clic di nuovo nel campo di conferma", "qui('#password_cifratura_conferma')",
              "await attendi(() => document.activeElement === qui('#password_cifratura_conferma'), 'il fuoco nella conferma'); return 'ok';");
    // The confirmation is typed with the same keys, which must enable Continua and hide the
    // mismatch message.
    v.push_back(scrivi_tastiera("disco: la conferma uguale attiva Continua", passphrase,
                                "await attendi(() => attivo(primario()), 'Continua attivo');"
                                "return qui('[data-errore=password_cifratura_conferma]').hidden ? 'ok' : 'errore ancora visibile';"));
    // The summary must report encryption as on and offer installa as its primary action.
    con_mouse(v, "disco: Continua apre il riepilogo", "primario()",
              "await pulita('riepilogo');"
              "await attendi(() => qui('[data-testo=riepilogo-cifratura]').textContent.startsWith('Sì'), 'la cifratura nel riepilogo');"
              "return primario().getAttribute('data-azione') === 'installa' ? 'ok' : 'il pulsante non installa';",
              "riepilogo");
    // Going Back must keep both fields holding the passphrase, with no error shown and Continua
    // enabled.
    con_mouse(v, "riepilogo: Indietro riporta al disco, confermato",
              "document.querySelector('#navigazione-runtime [data-azione=indietro]')",
              "await pulita('disco');"
              "if (qui('#password_cifratura').value !== " + js_passphrase + " || qui('#password_cifratura_conferma').value !== " + js_passphrase + ") return 'campi cambiati';"
              "for (const e of ['password_cifratura', 'password_cifratura_conferma']) if (!qui(`[data-errore=${e}]`).hidden) return 'errore: ' + qui(`[data-errore=${e}]`).textContent;"
              "await attendi(() => attivo(primario()), 'Continua attivo');"
              "return 'ok';",
              "disco-di-nuovo");
    return v;
}

}  // namespace
