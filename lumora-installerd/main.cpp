// lumora-installerd: the root service of the installer and of the first boot.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "custode.hpp"
#include "esecutore.hpp"
#include "file.hpp"
#include "lumora/modalita.hpp"
#include "lumora/repo.hpp"
#include "server.hpp"
#include "stato.hpp"

namespace {

using namespace lumora;
namespace fs = std::filesystem;

constexpr std::string_view riga_uso =
    "lumora-installerd --modalita installer|primo-avvio [--socket P] [--radice /] [--simula] [--repo P]\n";
constexpr const char* socket_predefinito = "/run/lumora/installer.sock";
// A host under .invalid never resolves, so a simulated mirror check fails the way an offline one does.
constexpr std::string_view mirror_segnaposto = "Server = https://mirror.lumora.invalid/$repo/os/$arch\n";

struct Opzioni {
    std::optional<Modalita> modalita;
    std::string socket = socket_predefinito;
    std::string radice = "/";
    std::string repo = "/etc/lumora-installer/repo.toml";
    bool simula = false;
    bool aiuto = false;
};

// The internal reason of a start failure; never printed, it only tells the paths apart.
struct Fallimento {
    std::string codice;
};

std::expected<Opzioni, Fallimento> leggi_opzioni(int argc, char** argv) {
    Opzioni o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto valore = [&](const char* mancante) -> std::expected<std::string, Fallimento> {
            if (i + 1 >= argc) return std::unexpected(Fallimento{mancante});
            return std::string(argv[++i]);
        };
        if (a == "--modalita") {
            o.modalita = modalita_da_nome(TRY(valore("modalita_mancante")));
        } else if (a == "--socket") {
            o.socket = TRY(valore("socket_mancante"));
        } else if (a == "--radice") {
            o.radice = TRY(valore("radice_mancante"));
        } else if (a == "--repo") {
            o.repo = TRY(valore("repo_mancante"));
        } else if (a == "--simula") {
            o.simula = true;
        } else if (a == "--help") {
            o.aiuto = true;
            return o;
        } else {
            return std::unexpected(Fallimento{"opzione_non_valida"});
        }
    }
    return o;
}

// A path's components as paths compare them: repeated and trailing slashes add nothing, and a
// "." is dropped unless it begins a relative path. The flag tells an absolute path.
std::pair<bool, std::vector<std::string_view>> componenti(std::string_view percorso) {
    std::pair<bool, std::vector<std::string_view>> fuori{!percorso.empty() && percorso.front() == '/', {}};
    std::size_t i = 0;
    while (i <= percorso.size()) {
        auto j = percorso.find('/', i);
        if (j == std::string_view::npos) j = percorso.size();
        auto parte = percorso.substr(i, j - i);
        if (!parte.empty() && (parte != "." || (i == 0 && !fuori.first))) fuori.second.push_back(parte);
        i = j + 1;
    }
    return fuori;
}

// Whether the path names "/" component by component ("//" and "/." do).
bool e_la_radice(std::string_view percorso) {
    if (percorso.empty() || percorso.front() != '/') return false;
    std::size_t i = 0;
    while (i < percorso.size()) {
        auto j = percorso.find('/', i);
        if (j == std::string_view::npos) j = percorso.size();
        auto parte = percorso.substr(i, j - i);
        if (!parte.empty() && parte != ".") return false;
        i = j + 1;
    }
    return true;
}

std::expected<std::string, Fallimento> leggi_testo(const std::string& percorso) {
    auto file = base::apri_lettura(percorso);
    if (!file) return std::unexpected(Fallimento{"repo_illeggibile"});
    auto testo = base::leggi_tutto(file->get());
    if (!testo) return std::unexpected(Fallimento{"repo_illeggibile"});
    return std::move(*testo);
}

// A new directory lumora-simula-XXXXXX in the system's temporary directory, with the ordinary
// mode (0777 less the umask): mkdtemp would make it 0700.
std::expected<fs::path, Fallimento> crea_radice_simulata() {
    std::error_code ec;
    fs::path temporanea = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(Fallimento{"temporanea"});
    static constexpr std::string_view alfabeto = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int tentativo = 0; tentativo < 100; ++tentativo) {
        const auto byte = byte_casuali(6);
        if (!byte) return std::unexpected(Fallimento{"temporanea"});
        std::string nome = "lumora-simula-";
        for (unsigned char b : *byte) nome += alfabeto[b % alfabeto.size()];
        fs::path percorso = temporanea / nome;
        if (::mkdir(percorso.c_str(), 0777) == 0) return percorso;
        if (errno != EEXIST) return std::unexpected(Fallimento{"temporanea"});
    }
    return std::unexpected(Fallimento{"temporanea"});
}

std::expected<void, Fallimento> riempi_radice_simulata(const Stato& stato) {
    auto copia = [&](const char* relativo, std::optional<std::string_view> riserva) -> std::expected<void, Fallimento> {
        auto testo = leggi_file(stato.radice_reale, relativo);
        std::string dati;
        if (testo) dati = std::move(*testo);
        else if (riserva) dati = *riserva;
        else return {};
        if (!scrivi_file(stato.radice, relativo, dati,
                         {.esistente = FileEsistente::errore, .modo_file = 0600, .modo_cartelle = 0700}))
            return std::unexpected(Fallimento{"copia_simulazione"});
        return {};
    };
    TRY(copia("etc/pacman.d/mirrorlist", mirror_segnaposto));
    if (stato.modalita == Modalita::primo_avvio) {
        TRY(copia("etc/passwd", std::nullopt));
        TRY(copia("etc/group", std::nullopt));
    }
    return {};
}

// Every signal whose default action would end the process ends the service in order instead:
// no secret file stays behind, every process below the guardian is asked to end and given a
// little time, then the guardian kills what is left and the process exits once it has (a SIGKILL
// of the service leaves that last part to the guardian). A terminal's hang-up, a CPU-time limit
// or a stray timer signal is as much an end as SIGTERM, and none of them may leave the root hash
// or the disk's passphrase behind. Left out: SIGPIPE, ignored (a write to a peer that has gone
// fails instead), and the fault signals below. A SIGXFSZ that a write of this process raises
// goes to that thread and stays pending there, the write failing with EFBIG; only one sent from
// outside ends the service.
sigset_t segnali_di_fine() {
    sigset_t segnali;
    sigemptyset(&segnali);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTRAP, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS})
        sigaddset(&segnali, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&segnali, s);
    return segnali;
}

// SIGSEGV, SIGBUS, SIGFPE and SIGILL are not blocked: raised by a fault of this process's own
// code they go to the faulting thread, which the kernel would end by the default action even
// with them blocked, and the sanitizers report through their handlers. Sent by another process
// they are an end like the others: the handler hands them on as SIGTERM. A fault puts back what
// was there before (the default, or a sanitizer's handler) and returns, so that the faulting
// instruction runs again under it. Only async-signal-safe calls here.
constexpr int segnali_di_guasto[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction azioni_precedenti[std::size(segnali_di_guasto)];

void su_guasto(int segnale, siginfo_t* info, void*) {
    // SI_USER, SI_QUEUE, SI_TKILL and the other codes at or below zero: sent, not raised.
    if (info != nullptr && info->si_code <= 0) {
        ::kill(::getpid(), SIGTERM);
        return;
    }
    for (std::size_t i = 0; i < std::size(segnali_di_guasto); ++i)
        if (segnali_di_guasto[i] == segnale) ::sigaction(segnale, &azioni_precedenti[i], nullptr);
}

void intercetta_guasti() {
    struct sigaction azione {};
    azione.sa_sigaction = su_guasto;
    azione.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&azione.sa_mask);
    for (std::size_t i = 0; i < std::size(segnali_di_guasto); ++i)
        ::sigaction(segnali_di_guasto[i], &azione, &azioni_precedenti[i]);
}

void attendi_fine(std::shared_ptr<Stato> stato) {
    const sigset_t segnali = segnali_di_fine();
    int segnale = 0;
    while (::sigwait(&segnali, &segnale) != 0) {}
    chiudi_segreti(stato->radice);
    (void)termina_comandi(grazia_fine);
    std::_Exit(0);
}

// How long a start waits for the lock of a run still ending.
constexpr std::chrono::seconds attesa_blocco{10};

// The start-up lock of the mode, run/lumora/<mode>.lock below the root: one exclusive flock
// held for the life of the service and, through the copies the guardian and its collectors
// inherit, until everything of this run has ended. Taken before anything that could touch the
// files or the socket of a running service; a start that does not get it within `attesa_blocco`
// fails having changed nothing. The directories on the way are made as the socket's directory
// would be (0777 less the umask), so that they do not narrow what the socket allows.
std::expected<Descrittore, Fallimento> prendi_blocco_avvio(const fs::path& radice, std::string_view modo) {
    // Read without a second thread about: umask(2) cannot read it alone.
    const mode_t maschera = ::umask(0);
    ::umask(maschera);
    const unsigned modo_cartelle = 0777 & ~maschera;
    auto genitore = apri_genitore(radice, fs::path("run/lumora") / "x",
                                  {.mancante = CartellaMancante::creata, .modo = modo_cartelle});
    if (!genitore) return std::unexpected(Fallimento{"blocco_avvio"});
    const std::string nome = std::string(modo) + ".lock";
    Descrittore blocco(::openat(genitore->first.get(), nome.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    struct stat info {};
    // A file someone else made there could be held by them for ever.
    if (!blocco || ::fstat(blocco.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return std::unexpected(Fallimento{"blocco_avvio"});
    if (::flock(blocco.get(), LOCK_EX | LOCK_NB) == 0) return blocco;
    if (errno != EWOULDBLOCK) return std::unexpected(Fallimento{"blocco_avvio"});
    // flock has no deadline of its own: a helper thread waits in it, and a start that gives up
    // exits at once, the thread with it. It is joined before the guardian is made.
    std::promise<bool> preso;
    auto futuro = preso.get_future();
    std::thread attesa;
    try {
        attesa = std::thread([fd = blocco.get(), p = std::move(preso)]() mutable {
            int esito;
            do {
                esito = ::flock(fd, LOCK_EX);
            } while (esito != 0 && errno == EINTR);
            p.set_value(esito == 0);
        });
    } catch (const std::system_error&) {
        return std::unexpected(Fallimento{"blocco_avvio"});
    }
    if (futuro.wait_for(attesa_blocco) != std::future_status::ready) {
        attesa.detach();
        (void)blocco.rilascia();  // the waiting thread still uses it until the process ends
        return std::unexpected(Fallimento{"blocco_occupato"});
    }
    attesa.join();
    if (!futuro.get()) return std::unexpected(Fallimento{"blocco_avvio"});
    return blocco;
}

std::expected<void, Fallimento> avvia(int argc, char** argv, std::optional<fs::path>& radice_simulata) {
    Opzioni o = TRY(leggi_opzioni(argc, argv));
    if (o.aiuto) {
        std::fputs(riga_uso.data(), stdout);
        std::fflush(stdout);
        return {};
    }
    if (!o.modalita) return std::unexpected(Fallimento{"modalita_non_valida"});
    if (o.radice.empty() || o.radice.front() != '/') return std::unexpected(Fallimento{"radice_non_assoluta"});
    if (!o.simula && !e_la_radice(o.radice)) return std::unexpected(Fallimento{"radice_reale_deve_essere_root"});

    std::string testo_repo = TRY(leggi_testo(o.repo));
    auto repo = leggi_repo(testo_repo);
    if (!repo) return std::unexpected(Fallimento{"repo_non_valido"});

    fs::path radice = o.radice;
    if (o.simula) {
        radice = TRY(crea_radice_simulata());
        radice_simulata = radice;
    }
    std::shared_ptr<Esecutore> esecutore;
    if (o.simula) esecutore = std::make_shared<EsecutoreSimulato>();
    else esecutore = std::make_shared<EsecutoreReale>();
    auto stato = std::make_shared<Stato>(*o.modalita, radice, std::move(esecutore), std::move(*repo));
    stato->simulazione = o.simula;
    stato->radice_reale = o.radice;

    // Before anything of a service that may still run (or of one still ending) is touched.
    const std::string_view modo = nome_modalita(*o.modalita);
    const Descrittore blocco = TRY(prendi_blocco_avvio(stato->radice, modo));

    if (o.simula) TRY(riempi_radice_simulata(*stato));

    // Secrets of a run that was killed before it could remove them: the lock says that no
    // service of this mode runs any more.
    rimuovi_segreti_rimasti(stato->radice);
    // This run's guardian, while the main thread is still the only one.
    if (!avvia_custode({.blocco = blocco.get(), .sorvegliato = true})) return std::unexpected(Fallimento{"custode"});
    try {
        std::thread(attendi_fine, stato).detach();
    } catch (const std::system_error&) {
        // Without the thread these signals end the service at once, as they would by default.
        const sigset_t segnali = segnali_di_fine();
        ::pthread_sigmask(SIG_UNBLOCK, &segnali, nullptr);
    }

    fs::path socket = o.socket;
    if (componenti(o.socket) == componenti(socket_predefinito)) {
        if (o.simula) {
            socket = radice / "installer.sock";
            std::fprintf(stderr, "lumora-installerd: socket simulato %s\n", socket.c_str());
        } else {
            std::error_code ec;
            fs::create_directories("/run/lumora", ec);
            if (ec) return std::unexpected(Fallimento{"run_lumora"});
        }
    }
    ErroreIO errore = servi(stato, socket);
    return std::unexpected(Fallimento{errore.codice});
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a peer that has gone must fail with EPIPE, not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    // Blocked before any thread exists, so that every thread inherits the mask and only the
    // thread of attendi_fine takes these signals.
    const sigset_t segnali = segnali_di_fine();
    ::pthread_sigmask(SIG_BLOCK, &segnali, nullptr);
    intercetta_guasti();
    std::optional<fs::path> radice_simulata;
    auto esito = avvia(argc, argv, radice_simulata);
    if (esito) return 0;
    if (radice_simulata) {
        std::error_code ec;
        fs::remove_all(*radice_simulata, ec);
    }
    std::fputs("lumora-installerd: avvio fallito (parametri, configurazione o socket)\n", stderr);
    return 1;
}
