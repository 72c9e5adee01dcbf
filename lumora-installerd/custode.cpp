#include "custode.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/processo.hpp"

namespace lumora {

namespace {

using base::Descrittore;

// Bounds of one request: its bytes, its strings, and the commands the guardian runs at once.
constexpr std::size_t massimo_messaggio = 128 * 1024;
constexpr std::size_t massimo_stringhe = 8192;
constexpr std::size_t massimo_comandi = 512;
constexpr char nome_custode[] = "lumora-custode";
constexpr char nome_raccolta[] = "lumora-raccolta";
constexpr std::uint32_t senza_maschera = 0xFFFFFFFF;
// The guardian's own descriptors, by number: its channel and, when it has one, the start-up lock.
constexpr int canale_custode = 3;
constexpr int blocco_custode = 4;

// A request is this header and then its NUL-ended strings: the paths, argv, envp.
enum : std::uint32_t { comando_del_lavoro = 1 };
struct Intestazione {
    std::uint32_t maschera;
    std::uint32_t percorsi, argomenti, ambiente;
    std::uint32_t opzioni;
};

// The descriptors that travel with a request, in this order.
struct DescrittoriRichiesta {
    int ingresso, uscita, errore;  // the command's 0, 1 and 2
    int avvio;                     // closed by the command's exec, or it carries one ErroreAvvio
    int esito;                     // the command's wait status, once it has ended
};
constexpr std::size_t numero_descrittori = sizeof(DescrittoriRichiesta) / sizeof(int);

// What comes back on the start pipe when a command did not start: the step, and the errno of
// fork or exec or, for a refusal, the guardian's own code.
enum class Passo : std::int32_t { fork = 0, exec = 1, rifiuto = 2 };
enum class Rifiuto : std::int32_t { richiesta_non_valida = 1, troppo_lunga = 2, in_chiusura = 3, troppi_comandi = 4 };
struct ErroreAvvio {
    Passo passo;
    std::int32_t numero;
};

// What the guardian is given at its birth by the service.
struct ParametriCustode {
    int canale, nullo, blocco;
    std::chrono::milliseconds grazia_fine, grazia_lavoro;
};

// ---- Inside the guardian and its collectors -------------------------------------------------
// System calls on fixed buffers only: the guardian can be the fork of a process whose other
// threads held locks at that moment.

void scrivi_errore(int fd, Passo passo, std::int32_t numero) {
    const ErroreAvvio errore{passo, numero};
    (void)!::write(fd, &errore, sizeof errore);
}

void scrivi_rifiuto(int fd, Rifiuto rifiuto) { scrivi_errore(fd, Passo::rifiuto, static_cast<std::int32_t>(rifiuto)); }

// The commands the guardian started, with the pipe on which each one's wait status goes back;
// a collector sends its command's status itself (esito -1).
struct Tabella {
    struct Voce {
        pid_t pid;
        int esito;
    };
    Voce voci[massimo_comandi];
    std::size_t n = 0;

    void aggiungi(pid_t pid, int esito) { voci[n++] = {pid, esito}; }
    // A child reaped: when it is a command, its status goes back to the service. Children the
    // guardian adopted go without a word.
    void finito(pid_t pid, int stato) {
        for (std::size_t i = 0; i < n; ++i) {
            if (voci[i].pid != pid) continue;
            if (voci[i].esito >= 0) {
                (void)!::write(voci[i].esito, &stato, sizeof stato);
                ::close(voci[i].esito);
            }
            voci[i] = voci[--n];
            return;
        }
    }
    static void raccolto(pid_t pid, int stato, void* tabella) { static_cast<Tabella*>(tabella)->finito(pid, stato); }
    void raccogli() {
        for (;;) {
            int stato = 0;
            const pid_t pid = ::waitpid(-1, &stato, WNOHANG);
            if (pid <= 0) return;
            finito(pid, stato);
        }
    }
};

// Kills everything below the guardian, then ends it.
[[noreturn]] void uccidi_tutto(Tabella& tabella) {
    tabella.raccogli();
    base::uccidi_figli(&Tabella::raccolto, &tabella);
    ::_exit(0);
}

// The collector of one job command: a subreaper between the guardian and the command. It waits
// for the command, passing on the guardian's SIGTERM, then ends whatever the command left below
// it (SIGTERM, the grace, SIGKILL until nothing is left), and only then sends the command's
// status. When the guardian dies it ends the command's tree the same way: a next start of the
// service waits for the lock, which the collector holds till then.
[[noreturn]] void raccoglitore(pid_t custode, base::OpzioniProgramma programma, const DescrittoriRichiesta& fds,
                               std::chrono::milliseconds grazia) {
    if (::prctl(PR_SET_PDEATHSIG, SIGHUP) != 0 || ::getppid() != custode) {
        scrivi_errore(fds.avvio, Passo::fork, ESRCH);
        ::_exit(127);
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        scrivi_errore(fds.avvio, Passo::fork, errno);
        ::_exit(127);
    }
    ::prctl(PR_SET_NAME, nome_raccolta);
    ::setpgid(0, 0);
    ::close(canale_custode);
    const pid_t io = ::getpid();
    programma.genitore = io;
    const pid_t comando = ::fork();
    if (comando == 0) {
        scrivi_errore(fds.avvio, Passo::exec, base::esegui_programma(programma));
        ::_exit(127);
    }
    if (comando < 0) {
        scrivi_errore(fds.avvio, Passo::fork, errno);
        ::_exit(127);
    }
    // The collector keeps only the lock (4) and its status pipe, moved to 5: a copy of another
    // command's pipe, inherited from the guardian, would keep that one from ever closing.
    constexpr int esito_raccolta = blocco_custode + 1;
    if (fds.esito != esito_raccolta && ::dup3(fds.esito, esito_raccolta, O_CLOEXEC) < 0) ::_exit(127);
    base::chiudi_da(esito_raccolta + 1);

    struct Comando {
        pid_t pid;
        int stato = 0;
        bool finito = false;
    } stato{comando};
    const base::Raccolto raccolto = [](pid_t pid, int s, void* dati) {
        auto* c = static_cast<Comando*>(dati);
        if (pid != c->pid) return;
        c->stato = s;
        c->finito = true;
    };
    // Inherited from the guardian: these four are blocked, and are waited for here.
    sigset_t attesi;
    sigemptyset(&attesi);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&attesi, s);
    for (;;) {
        for (;;) {
            int s = 0;
            const pid_t pid = ::waitpid(-1, &s, WNOHANG);
            if (pid <= 0) break;
            raccolto(pid, s, &stato);
        }
        if (stato.finito) break;
        siginfo_t info{};
        const int segnale = ::sigwaitinfo(&attesi, &info);
        // SIGHUP is the parent-death signal; a SIGHUP the command's group sent means nothing.
        if (segnale == SIGHUP && ::getppid() != custode) break;
        if ((segnale == SIGTERM || segnale == SIGINT) && info.si_pid == custode) base::segnala_figli(SIGTERM);
    }
    base::termina_figli(grazia, raccolto, &stato);
    if (stato.finito) (void)!::write(esito_raccolta, &stato.stato, sizeof stato.stato);
    ::_exit(0);
}

// Receives one request and starts its command. False when the channel has ended: the service
// is gone.
bool ricevi_richiesta(Tabella& tabella, pid_t io, bool in_chiusura, std::chrono::milliseconds grazia_lavoro) {
    alignas(Intestazione) static char messaggio[massimo_messaggio];
    static char* puntatori[massimo_stringhe + 2];
    iovec iov{messaggio, sizeof messaggio};
    alignas(cmsghdr) char controllo[CMSG_SPACE(sizeof(int) * numero_descrittori)];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = controllo;
    m.msg_controllen = sizeof controllo;
    ssize_t letti;
    do {
        letti = ::recvmsg(canale_custode, &m, MSG_CMSG_CLOEXEC);
    } while (letti < 0 && errno == EINTR);
    if (letti <= 0) return false;

    int ricevuti[numero_descrittori];
    std::size_t n_fds = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t quanti = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < quanti; ++k) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + k * sizeof(int), sizeof fd);
            if (n_fds < numero_descrittori)
                ricevuti[n_fds++] = fd;
            else
                ::close(fd);
        }
    }
    const auto chiudi_tutti = [&] {
        for (std::size_t k = 0; k < n_fds; ++k) ::close(ricevuti[k]);
    };
    // Without its five descriptors a request has no pipe to be answered on.
    if (n_fds != numero_descrittori) {
        chiudi_tutti();
        return true;
    }
    DescrittoriRichiesta fds;
    std::memcpy(&fds, ricevuti, sizeof fds);
    const auto rifiuta = [&](Rifiuto rifiuto) {
        scrivi_rifiuto(fds.avvio, rifiuto);
        chiudi_tutti();
        return true;
    };
    if ((m.msg_flags & MSG_TRUNC) != 0) return rifiuta(Rifiuto::troppo_lunga);
    if ((m.msg_flags & MSG_CTRUNC) != 0) return rifiuta(Rifiuto::richiesta_non_valida);
    if (in_chiusura) return rifiuta(Rifiuto::in_chiusura);
    if (tabella.n == massimo_comandi) return rifiuta(Rifiuto::troppi_comandi);

    Intestazione testa;
    if (static_cast<std::size_t>(letti) < sizeof testa) return rifiuta(Rifiuto::richiesta_non_valida);
    std::memcpy(&testa, messaggio, sizeof testa);
    const std::size_t conti[3] = {testa.percorsi, testa.argomenti, testa.ambiente};
    if (conti[0] == 0 || conti[1] == 0 || conti[0] > massimo_stringhe || conti[1] > massimo_stringhe ||
        conti[2] > massimo_stringhe || conti[0] + conti[1] + conti[2] > massimo_stringhe ||
        (testa.opzioni & ~comando_del_lavoro) != 0 || (testa.maschera != senza_maschera && testa.maschera > 0777))
        return rifiuta(Rifiuto::richiesta_non_valida);
    // Paths, then argv and its null, then envp and its null.
    char* p = messaggio + sizeof testa;
    char* const fine = messaggio + letti;
    std::size_t posto = 0;
    char** inizi[3];
    for (int gruppo = 0; gruppo < 3; ++gruppo) {
        inizi[gruppo] = puntatori + posto;
        for (std::size_t k = 0; k < conti[gruppo]; ++k) {
            auto* zero = static_cast<char*>(std::memchr(p, '\0', static_cast<std::size_t>(fine - p)));
            if (zero == nullptr) return rifiuta(Rifiuto::richiesta_non_valida);
            puntatori[posto++] = p;
            p = zero + 1;
        }
        if (gruppo > 0) puntatori[posto++] = nullptr;
    }

    base::OpzioniProgramma programma{
        .percorsi = inizi[0],
        .n_percorsi = conti[0],
        .argv = inizi[1],
        .envp = inizi[2],
        .ingresso = fds.ingresso,
        .uscita = fds.uscita,
        .errore = fds.errore,
        .tieni = fds.avvio,
        // The command dies with its parent, whatever ends it; a group of its own, so that an
        // end can reach the processes it starts in it.
        .segnale_morte_genitore = SIGKILL,
        .genitore = io,
        .gruppo_proprio = true,
        .maschera = testa.maschera == senza_maschera ? std::nullopt : std::optional<mode_t>(testa.maschera),
    };
    const bool del_lavoro = (testa.opzioni & comando_del_lavoro) != 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (del_lavoro) raccoglitore(io, programma, fds, grazia_lavoro);
        scrivi_errore(fds.avvio, Passo::exec, base::esegui_programma(programma));
        ::_exit(127);
    }
    if (pid < 0) {
        scrivi_errore(fds.avvio, Passo::fork, errno);
        chiudi_tutti();
        return true;
    }
    tabella.aggiungi(pid, del_lavoro ? -1 : fds.esito);
    for (int fd : {fds.ingresso, fds.uscita, fds.errore, fds.avvio}) ::close(fd);
    if (del_lavoro) ::close(fds.esito);
    return true;
}

// The guardian's whole life. Its standard descriptors go to the null device, its channel to
// number 3 and the lock to 4; nothing else of the service stays open in it.
[[noreturn]] void corpo_custode(const ParametriCustode& parametri) {
    // Copies above every target first, so that no dup2 below overwrites a source.
    const int canale = ::fcntl(parametri.canale, F_DUPFD_CLOEXEC, blocco_custode + 1);
    const int nullo = ::fcntl(parametri.nullo, F_DUPFD_CLOEXEC, blocco_custode + 1);
    const int blocco = parametri.blocco < 0 ? -1 : ::fcntl(parametri.blocco, F_DUPFD_CLOEXEC, blocco_custode + 1);
    if (canale < 0 || nullo < 0 || (parametri.blocco >= 0 && blocco < 0)) ::_exit(1);
    if (::dup2(nullo, 0) < 0 || ::dup2(nullo, 1) < 0 || ::dup2(nullo, 2) < 0) ::_exit(1);
    if (::dup3(canale, canale_custode, O_CLOEXEC) < 0) ::_exit(1);
    if (blocco >= 0 ? ::dup3(blocco, blocco_custode, O_CLOEXEC) < 0 : (::close(blocco_custode), false)) ::_exit(1);
    base::chiudi_da(blocco_custode + 1);
    // Without the subreaper role the guardian could keep none of its promises: it ends, and the
    // service's commands fail.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) ::_exit(1);
    ::prctl(PR_SET_NAME, nome_custode);
    struct sigaction ignora {};
    ignora.sa_handler = SIG_IGN;
    sigemptyset(&ignora.sa_mask);
    ::sigaction(SIGPIPE, &ignora, nullptr);
    sigset_t segnali;
    sigemptyset(&segnali);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&segnali, s);
    ::sigprocmask(SIG_SETMASK, &segnali, nullptr);
    const int segnali_custode = ::signalfd(-1, &segnali, SFD_CLOEXEC | SFD_NONBLOCK);
    if (segnali_custode < 0) ::_exit(1);
    const pid_t io = ::getpid();
    // The service waits for this byte: from here on the guardian answers to its name.
    const char pronto = 1;
    if (::send(canale_custode, &pronto, 1, MSG_NOSIGNAL) != 1) ::_exit(1);

    static Tabella tabella;
    bool in_chiusura = false;
    timespec scadenza{};
    for (;;) {
        int attesa = -1;
        if (in_chiusura) {
            timespec adesso{};
            ::clock_gettime(CLOCK_MONOTONIC, &adesso);
            const long long resto = (scadenza.tv_sec - adesso.tv_sec) * 1000LL + (scadenza.tv_nsec - adesso.tv_nsec) / 1000000;
            if (resto <= 0) uccidi_tutto(tabella);
            attesa = static_cast<int>(resto);
        }
        pollfd fds[2] = {{canale_custode, POLLIN, 0}, {segnali_custode, POLLIN, 0}};
        if (::poll(fds, 2, attesa) < 0) {
            if (errno == EINTR) continue;
            uccidi_tutto(tabella);
        }
        if (fds[1].revents != 0) {
            signalfd_siginfo info;
            while (::read(segnali_custode, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGCHLD || in_chiusura) continue;
                // The end of the service, or of the guardian: everything it holds is asked to end.
                in_chiusura = true;
                ::clock_gettime(CLOCK_MONOTONIC, &scadenza);
                const auto ms = parametri.grazia_fine.count();
                scadenza.tv_sec += static_cast<time_t>(ms / 1000);
                scadenza.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
                if (scadenza.tv_nsec >= 1000000000L) {
                    scadenza.tv_nsec -= 1000000000L;
                    ++scadenza.tv_sec;
                }
                base::segnala_figli(SIGTERM);
            }
            tabella.raccogli();
        }
        if (fds[0].revents != 0 && !ricevi_richiesta(tabella, io, in_chiusura, parametri.grazia_lavoro))
            uccidi_tutto(tabella);
    }
}

// ---- In the service ---------------------------------------------------------------------------

RisultatoIO<void> segnala(int pidfd, int segnale) {
    if (::syscall(SYS_pidfd_send_signal, pidfd, segnale, nullptr, 0) != 0 && errno != ESRCH)
        return std::unexpected(ErroreIO::sistema("pidfd_send_signal", errno));
    return {};
}

// Reaps the process of `pid`, which has ended or is about to.
void raccogli(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {}
}

bool terminato(int pidfd) {
    const auto fine = base::attendi_pidfd(pidfd, std::chrono::milliseconds(0));
    return fine && *fine;
}

thread_local AmbitoLavoro* ambito_corrente = nullptr;

}  // namespace

// One guardian of this process: its pid is this process's own unreaped child until `raccogli`,
// so it names no one else while the record is in use.
struct ComandoAvviato::Guardiano {
    pid_t pid = -1;
    std::uint64_t generazione = 0;
    Descrittore canale, pidfd;
};

// The guardian of this process. Never destroyed: threads may still run commands while the
// process exits.
struct Custode {
    std::mutex mutex;
    std::condition_variable cambiato;
    pid_t processo = -1;  // whose guardian it is: a forked copy of this record is not the copy's own
    OpzioniCustode opzioni;
    std::shared_ptr<ComandoAvviato::Guardiano> attuale;
    std::uint64_t generazioni = 0;  // guardians started so far
    std::uint64_t recuperata = 0;   // the last lost guardian whose leftovers are ended
    std::size_t in_corso = 0;
    bool chiuso = false;      // the service is ending: no command starts any more
    bool in_recupero = false; // a lost guardian's leftovers are being ended
    bool sorveglianza = false;
};

namespace {

Custode& custode() {
    static Custode* const c = new Custode;
    return *c;
}

// Under the record's mutex.
RisultatoIO<void> avvia_custode_bloccato(Custode& c) {
    if (c.processo != ::getpid()) {
        // Inherited through a fork: that guardian serves the parent. Only the copies of its
        // descriptors are closed here.
        c.attuale.reset();
        c.opzioni = {};
        c.in_corso = 0;
        c.chiuso = c.in_recupero = c.sorveglianza = false;
        c.processo = ::getpid();
    }
    if (c.attuale) {
        // A watched guardian that died is replaced by the watcher; an unwatched one here.
        if (c.opzioni.sorvegliato || !terminato(c.attuale->pidfd.get())) return {};
        raccogli(c.attuale->pid);
        c.attuale.reset();
    }
    int coppia[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, coppia) != 0)
        return std::unexpected(ErroreIO::sistema("socketpair", errno));
    Descrittore nostro(coppia[0]), suo(coppia[1]);
    Descrittore nullo(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nullo) return std::unexpected(ErroreIO::sistema("open", errno));
    const ParametriCustode parametri{suo.get(), nullo.get(), c.opzioni.blocco, grazia_fine, grazia_lavoro};
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(ErroreIO::sistema("fork", errno));
    if (pid == 0) corpo_custode(parametri);
    suo.chiudi();
    auto pidfd = base::apri_pidfd(pid);
    const auto fallito = [&](ErroreIO errore) -> RisultatoIO<void> {
        // It is reaped here so that its pid names no one.
        ::kill(pid, SIGKILL);
        raccogli(pid);
        return std::unexpected(std::move(errore));
    };
    if (!pidfd) return fallito(pidfd.error());
    pollfd attesa{nostro.get(), POLLIN, 0};
    int pronti;
    do {
        pronti = ::poll(&attesa, 1, static_cast<int>(attesa_avvio.count()));
    } while (pronti < 0 && errno == EINTR);
    char pronto = 0;
    if (pronti != 1 || ::recv(nostro.get(), &pronto, 1, MSG_DONTWAIT) != 1)
        return fallito(ErroreIO::di("custode_non_avviato"));
    auto g = std::make_shared<ComandoAvviato::Guardiano>();
    g->pid = pid;
    g->generazione = ++c.generazioni;
    g->canale = std::move(nostro);
    g->pidfd = std::move(*pidfd);
    c.attuale = std::move(g);
    c.cambiato.notify_all();
    return {};
}

// The watcher of the service's guardian: when it dies other than at the service's end, whatever
// it left (come to this process, a subreaper) is killed, and a new guardian takes its place.
void sorveglia() {
    auto& c = custode();
    std::unique_lock blocco(c.mutex);
    for (;;) {
        c.cambiato.wait(blocco, [&] { return c.chiuso || c.attuale; });
        if (c.chiuso) return;
        const auto g = c.attuale;
        blocco.unlock();
        (void)base::attendi_pidfd(g->pidfd.get(), std::nullopt);
        blocco.lock();
        if (c.chiuso) return;
        if (c.attuale != g) continue;
        c.in_recupero = true;
        c.attuale.reset();
        blocco.unlock();
        raccogli(g->pid);
        // Nothing else of this process is its child: only what the guardian left.
        base::uccidi_figli(nullptr, nullptr);
        blocco.lock();
        c.recuperata = g->generazione;
        const auto nuovo = c.chiuso ? RisultatoIO<void>{} : avvia_custode_bloccato(c);
        c.in_recupero = false;
        c.cambiato.notify_all();
        if (!nuovo) {
            // Without a guardian no command can run: the service ends in order.
            blocco.unlock();
            ::kill(::getpid(), SIGTERM);
            return;
        }
    }
}

// After a command's guardian went away: waits until the service has ended what it left.
void attendi_recupero(const ComandoAvviato::Guardiano& g) {
    auto& c = custode();
    std::unique_lock blocco(c.mutex);
    if (c.processo != ::getpid() || !c.opzioni.sorvegliato || !terminato(g.pidfd.get())) return;
    c.cambiato.wait(blocco, [&] { return c.recuperata >= g.generazione || c.chiuso; });
}

// A guardian that does not answer is killed; the watcher (or, unwatched, this call) replaces it.
void abbandona(const std::shared_ptr<ComandoAvviato::Guardiano>& g) {
    (void)segnala(g->pidfd.get(), SIGKILL);
    auto& c = custode();
    std::unique_lock blocco(c.mutex);
    if (c.processo != ::getpid()) return;
    if (c.opzioni.sorvegliato) {
        c.cambiato.wait(blocco, [&] { return c.recuperata >= g->generazione || c.chiuso; });
    } else if (c.attuale == g) {
        raccogli(g->pid);
        c.attuale.reset();
    }
}

}  // namespace

ComandoAvviato::~ComandoAvviato() {
    if (!esito_) return;
    // A job command's record waits for its end, and so for its leftovers' (an early way out of
    // the executor must not let the job go on beside them).
    if (del_lavoro_ && !finito_) {
        pollfd fine{esito_.get(), POLLIN, 0};
        while (::poll(&fine, 1, -1) < 0 && errno == EINTR) {}
    }
    auto& c = custode();
    {
        std::lock_guard blocco(c.mutex);
        if (c.processo == ::getpid() && c.in_corso > 0) --c.in_corso;
    }
    c.cambiato.notify_all();
}

RisultatoIO<int> ComandoAvviato::fine() {
    int stato = 0;
    ssize_t letti;
    do {
        letti = ::read(esito_.get(), &stato, sizeof stato);
    } while (letti < 0 && errno == EINTR);
    if (letti < 0) return std::unexpected(ErroreIO::sistema("read", errno));
    finito_ = true;
    if (letti == static_cast<ssize_t>(sizeof stato)) return stato;
    if (guardiano_) attendi_recupero(*guardiano_);
    return std::unexpected(ErroreIO::di("custode_perso"));
}

RisultatoIO<void> avvia_custode(const OpzioniCustode& opzioni) {
    auto& c = custode();
    std::lock_guard blocco(c.mutex);
    if (c.processo != ::getpid()) {
        c.attuale.reset();
        c.processo = ::getpid();
        c.in_corso = 0;
        c.chiuso = c.in_recupero = c.sorveglianza = false;
    }
    c.opzioni = opzioni;
    // What the guardian leaves when it dies comes here, to be ended, not to init.
    if (opzioni.sorvegliato && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return std::unexpected(ErroreIO::sistema("prctl", errno));
    TRY(avvia_custode_bloccato(c));
    if (opzioni.sorvegliato && !c.sorveglianza) {
        try {
            std::thread(sorveglia).detach();
        } catch (const std::system_error&) {
            return std::unexpected(ErroreIO::di("sorveglianza"));
        }
        c.sorveglianza = true;
    }
    return {};
}

AmbitoLavoro::AmbitoLavoro() : precedente_(ambito_corrente) {
    ambito_corrente = this;
    auto& c = custode();
    std::unique_lock blocco(c.mutex);
    if (c.processo == ::getpid()) c.cambiato.wait(blocco, [&] { return !c.in_recupero; });
    if (avvia_custode_bloccato(c) && c.attuale) generazione_ = c.attuale->generazione;
}

AmbitoLavoro::~AmbitoLavoro() { ambito_corrente = precedente_; }

RisultatoIO<ComandoAvviato> avvia_comando(const RichiestaComando& richiesta) {
    const AmbitoLavoro* ambito = ambito_corrente;
    std::string messaggio(sizeof(Intestazione), '\0');
    const Intestazione testa{richiesta.maschera ? static_cast<std::uint32_t>(*richiesta.maschera) : senza_maschera,
                             static_cast<std::uint32_t>(richiesta.percorsi.size()),
                             static_cast<std::uint32_t>(richiesta.argomenti.size()),
                             static_cast<std::uint32_t>(richiesta.ambiente.size()),
                             ambito != nullptr ? comando_del_lavoro : 0U};
    std::memcpy(messaggio.data(), &testa, sizeof testa);
    for (const auto* gruppo : {&richiesta.percorsi, &richiesta.argomenti, &richiesta.ambiente})
        for (const auto& s : *gruppo) {
            messaggio += s;
            messaggio += '\0';
        }
    if (messaggio.size() > massimo_messaggio ||
        richiesta.percorsi.size() + richiesta.argomenti.size() + richiesta.ambiente.size() > massimo_stringhe)
        return std::unexpected(ErroreIO::di("comando_troppo_lungo"));

    base::Tubo avvio = TRY(base::crea_tubo());
    base::Tubo esito = TRY(base::crea_tubo());
    auto& c = custode();
    std::shared_ptr<ComandoAvviato::Guardiano> g;
    {
        std::unique_lock blocco(c.mutex);
        if (c.processo == ::getpid()) {
            // Checked first: an ending service must not get a new guardian.
            c.cambiato.wait(blocco, [&] { return !c.in_recupero || c.chiuso; });
            if (c.chiuso) return std::unexpected(ErroreIO::di("servizio_in_chiusura"));
        }
        TRY(avvia_custode_bloccato(c));
        if (ambito != nullptr && ambito->generazione() != c.attuale->generazione)
            return std::unexpected(ErroreIO::di("custode_perso"));
        ++c.in_corso;
        g = c.attuale;
    }
    ComandoAvviato comando(std::move(esito.lettura), g, false);

    const DescrittoriRichiesta descrittori{richiesta.ingresso, richiesta.uscita, richiesta.errore,
                                           avvio.scrittura.get(), esito.scrittura.get()};
    iovec iov{messaggio.data(), messaggio.size()};
    alignas(cmsghdr) char controllo[CMSG_SPACE(sizeof descrittori)] = {};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = controllo;
    m.msg_controllen = sizeof controllo;
    cmsghdr* c_fds = CMSG_FIRSTHDR(&m);
    c_fds->cmsg_level = SOL_SOCKET;
    c_fds->cmsg_type = SCM_RIGHTS;
    c_fds->cmsg_len = CMSG_LEN(sizeof descrittori);
    std::memcpy(CMSG_DATA(c_fds), &descrittori, sizeof descrittori);
    // The channel is a sequenced-packet socket: each request arrives whole, whichever thread sends it.
    while (::sendmsg(g->canale.get(), &m, MSG_NOSIGNAL) < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE || errno == ECONNRESET) {
            attendi_recupero(*g);
            return std::unexpected(ErroreIO::di("custode_perso"));
        }
        return std::unexpected(ErroreIO::sistema("sendmsg", errno));
    }
    avvio.scrittura.chiudi();
    esito.scrittura.chiudi();

    pollfd risposta{avvio.lettura.get(), POLLIN, 0};
    int pronti;
    do {
        pronti = ::poll(&risposta, 1, static_cast<int>(attesa_avvio.count()));
    } while (pronti < 0 && errno == EINTR);
    if (pronti < 0) return std::unexpected(ErroreIO::sistema("poll", errno));
    if (pronti == 0) {
        // A guardian that does not answer (stopped, say) could start the command at any later
        // moment, with no one waiting for it: it is replaced first.
        abbandona(g);
        return std::unexpected(ErroreIO::di("custode_non_risponde"));
    }
    ErroreAvvio errore{};
    ssize_t letti;
    do {
        letti = ::read(avvio.lettura.get(), &errore, sizeof errore);
    } while (letti < 0 && errno == EINTR);
    if (letti == 0) {
        comando.del_lavoro_ = ambito != nullptr;
        return comando;
    }
    if (letti < 0) return std::unexpected(ErroreIO::sistema("read", errno));
    if (letti != static_cast<ssize_t>(sizeof errore)) return std::unexpected(ErroreIO::di("custode_perso"));
    switch (errore.passo) {
        case Passo::fork: return std::unexpected(ErroreIO::sistema("fork", errore.numero));
        case Passo::exec: return std::unexpected(ErroreIO::sistema("execve", errore.numero));
        case Passo::rifiuto: break;
    }
    switch (static_cast<Rifiuto>(errore.numero)) {
        case Rifiuto::troppo_lunga: return std::unexpected(ErroreIO::di("comando_troppo_lungo"));
        case Rifiuto::in_chiusura: return std::unexpected(ErroreIO::di("servizio_in_chiusura"));
        case Rifiuto::troppi_comandi: return std::unexpected(ErroreIO::di("troppi_comandi"));
        case Rifiuto::richiesta_non_valida: break;
    }
    return std::unexpected(ErroreIO::di("richiesta_non_valida"));
}

RisultatoIO<void> termina_comandi(std::chrono::milliseconds attesa) {
    auto& c = custode();
    std::unique_lock blocco(c.mutex);
    c.chiuso = true;
    c.cambiato.notify_all();
    if (c.processo != ::getpid()) return {};
    bool in_tempo = c.cambiato.wait_for(blocco, attesa, [&] { return !c.in_recupero; });
    const auto g = c.attuale;
    if (!g) return in_tempo ? RisultatoIO<void>{} : std::unexpected(ErroreIO::di("recupero_in_corso"));
    TRY(segnala(g->pidfd.get(), SIGTERM));
    in_tempo = c.cambiato.wait_for(blocco, attesa, [&] { return c.in_corso == 0; }) && in_tempo;
    // The end of the channel: the guardian kills whatever is left below it, then ends.
    ::shutdown(g->canale.get(), SHUT_WR);
    const bool sorvegliato = c.opzioni.sorvegliato;
    blocco.unlock();
    const auto finito = base::attendi_pidfd(g->pidfd.get(), attesa);
    if (!finito || !*finito) {
        // A guardian that does not end (stopped, say) is killed, and what it held comes here.
        (void)segnala(g->pidfd.get(), SIGKILL);
        raccogli(g->pid);
        if (sorvegliato) base::uccidi_figli(nullptr, nullptr);
        return std::unexpected(ErroreIO::di("custode_in_ritardo"));
    }
    raccogli(g->pid);
    if (!in_tempo) return std::unexpected(ErroreIO::di("comandi_in_ritardo"));
    return {};
}

}  // namespace lumora
