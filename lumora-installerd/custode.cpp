#include "custode.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "file.hpp"

namespace lumora {

namespace {

using base::Descrittore;

// Bounds of one request: its bytes, its strings, and the commands the guardian runs at once.
constexpr std::size_t massimo_messaggio = 128 * 1024;
constexpr std::size_t massimo_stringhe = 8192;
constexpr std::size_t massimo_comandi = 512;
// How long the guardian lets its processes end after SIGTERM before it kills them, when the
// service does not close the channel first.
constexpr int grazia_s = 5;
constexpr char nome_custode[] = "lumora-custode";
constexpr std::uint32_t senza_maschera = 0xFFFFFFFF;
// The channel's number inside the guardian.
constexpr int canale_custode = 3;

// A request is this header and then its NUL-ended strings: the paths, argv, envp.
struct Intestazione {
    std::uint32_t maschera;
    std::uint32_t percorsi, argomenti, ambiente;
};

// What comes back on the start pipe when a command did not start: the step and its errno.
// A pipe closed without it means the exec succeeded.
enum : int { fase_fork = 0, fase_exec = 1, fase_rifiuto = 2 };
struct ErroreAvvio {
    int fase, numero;
};

// ---- Inside the guardian --------------------------------------------------------------------
// System calls on fixed buffers only: the guardian can be the fork of a process whose other
// threads held locks at that moment.

void scrivi_errore(int fd, int fase, int numero) {
    const ErroreAvvio errore{fase, numero};
    (void)!::write(fd, &errore, sizeof errore);
}

// One past the highest descriptor number this process can be given: its RLIMIT_NOFILE. Walking
// up to it is the way to reach every descriptor where close_range is missing (kernels before
// 5.9, and before 5.11 for its CLOEXEC flag); /proc/self/fd would need an allocation.
int fine_descrittori() {
    rlimit limite{};
    if (::getrlimit(RLIMIT_NOFILE, &limite) != 0) return 1 << 20;  // the kernel's default ceiling, fs.nr_open
    return static_cast<int>(std::min<rlim_t>(limite.rlim_cur, std::numeric_limits<int>::max()));
}

// What /proc/<pid>/stat says of a process. Read on fixed buffers only, so that the guardian
// can use it as well as the service.
struct StatProcesso {
    char nome[64];  // the name the kernel gives it, cut to fit
    char stato;     // the state letter
    pid_t genitore, gruppo;
    unsigned long long avvio;  // the start time, in clock ticks after boot
};

bool leggi_stat(pid_t pid, StatProcesso& fuori) {
    char percorso[32] = "/proc/";
    char cifre[16];
    int n = 0;
    for (unsigned long v = static_cast<unsigned long>(pid); n == 0 || v != 0; v /= 10) cifre[n++] = static_cast<char>('0' + v % 10);
    int i = 6;
    while (n > 0) percorso[i++] = cifre[--n];
    std::memcpy(percorso + i, "/stat", 6);
    const int fd = ::open(percorso, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char testo[512];
    const ssize_t letti = ::read(fd, testo, sizeof testo);
    ::close(fd);
    if (letti <= 0) return false;
    // The name, in parentheses, may hold anything: the fields follow its last ')'.
    const char* apre = nullptr;
    const char* p = nullptr;
    for (ssize_t k = 0; k < letti; ++k) {
        if (testo[k] == '(' && apre == nullptr) apre = testo + k + 1;
        if (testo[k] == ')') p = testo + k + 1;
    }
    if (apre == nullptr || p == nullptr || p <= apre) return false;
    const std::size_t lunghezza = std::min<std::size_t>(static_cast<std::size_t>(p - 1 - apre), sizeof fuori.nome - 1);
    std::memcpy(fuori.nome, apre, lunghezza);
    fuori.nome[lunghezza] = '\0';
    const char* const fine = testo + letti;
    const auto campo = [&](long long& valore) {
        while (p < fine && *p == ' ') ++p;
        const bool negativo = p < fine && *p == '-';
        if (negativo) ++p;
        if (p >= fine || *p < '0' || *p > '9') return false;
        valore = 0;
        while (p < fine && *p >= '0' && *p <= '9') valore = valore * 10 + (*p++ - '0');
        if (negativo) valore = -valore;
        return true;
    };
    while (p < fine && *p == ' ') ++p;
    if (p >= fine) return false;
    fuori.stato = *p++;
    // Fields 4 and 5 are the parent and the group; the start time is field 22.
    long long valore = 0;
    for (int numero = 4; numero <= 22; ++numero) {
        if (!campo(valore)) return false;
        if (numero == 4) fuori.genitore = static_cast<pid_t>(valore);
        if (numero == 5) fuori.gruppo = static_cast<pid_t>(valore);
    }
    fuori.avvio = static_cast<unsigned long long>(valore);
    return true;
}

// Sends `segnale` to every child of the guardian, and to the process group of each child that
// leads one. A child stays the guardian's until the guardian reaps it, and only this thread
// reaps, so every pid signalled here is one of its own.
void segnala_figli(pid_t io, int segnale) {
    const int cartella = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cartella < 0) return;
    alignas(dirent64) char buffer[16384];
    for (;;) {
        const long letti = ::syscall(SYS_getdents64, cartella, buffer, sizeof buffer);
        if (letti <= 0) break;
        for (long posizione = 0; posizione < letti;) {
            dirent64 voce;
            std::memcpy(&voce, buffer + posizione, std::min<std::size_t>(sizeof voce, static_cast<std::size_t>(letti - posizione)));
            const char* nome = buffer + posizione + offsetof(dirent64, d_name);
            posizione += voce.d_reclen;
            if (voce.d_reclen == 0) break;
            pid_t pid = 0;
            bool numero = *nome != '\0';
            for (const char* c = nome; *c != '\0'; ++c) {
                if (*c < '0' || *c > '9' || pid > 100000000) {
                    numero = false;
                    break;
                }
                pid = pid * 10 + (*c - '0');
            }
            StatProcesso stat;
            if (!numero || !leggi_stat(pid, stat) || stat.genitore != io) continue;
            ::kill(pid, segnale);
            if (stat.gruppo == pid) ::kill(-pid, segnale);
        }
    }
    ::close(cartella);
}

// The commands the guardian started and the pipe on which each one's wait status goes back.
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
            (void)!::write(voci[i].esito, &stato, sizeof stato);
            ::close(voci[i].esito);
            voci[i] = voci[--n];
            return;
        }
    }
    void raccogli() {
        for (;;) {
            int stato = 0;
            const pid_t pid = ::waitpid(-1, &stato, WNOHANG);
            if (pid <= 0) return;
            finito(pid, stato);
        }
    }
};

// Kills everything below the guardian, in rounds: each round kills the guardian's children,
// whose own children then become the guardian's, until it has none left. Then it ends.
[[noreturn]] void uccidi_tutto(Tabella& tabella, pid_t io) {
    for (;;) {
        tabella.raccogli();
        segnala_figli(io, SIGKILL);
        int stato = 0;
        const pid_t pid = ::waitpid(-1, &stato, 0);
        if (pid > 0) {
            tabella.finito(pid, stato);
            continue;
        }
        if (errno != EINTR) break;  // ECHILD: nothing is left
    }
    ::_exit(0);
}

// The command's side of the fork, in the fixed order: parent-death signal, process group,
// signal mask and SIGPIPE reset, standard descriptors, everything else closed at exec, mask, exec.
[[noreturn]] void figlio(pid_t custode, std::uint32_t maschera, char* const* percorsi, std::size_t n_percorsi,
                         char* const* argv, char* const* envp, const int (&fds)[5]) {
    const int avvio = fds[3];
    // The command dies with the guardian, whatever ends it; a guardian that died before the
    // request was made shows as another parent.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != custode) ::_exit(127);
    // A group of its own, so that the end can reach the processes it starts in it.
    ::setpgid(0, 0);
    sigset_t vuoto;
    sigemptyset(&vuoto);
    ::sigprocmask(SIG_SETMASK, &vuoto, nullptr);
    // The guardian ignores SIGPIPE, and an ignored signal stays ignored across exec.
    struct sigaction predefinita {};
    predefinita.sa_handler = SIG_DFL;
    sigemptyset(&predefinita.sa_mask);
    ::sigaction(SIGPIPE, &predefinita, nullptr);
    // The received descriptors lie above the guardian's 0 to 3, so no dup2 overwrites a source.
    if (::dup2(fds[0], 0) < 0 || ::dup2(fds[1], 1) < 0 || ::dup2(fds[2], 2) < 0) {
        scrivi_errore(avvio, fase_exec, errno);
        ::_exit(127);
    }
    // Everything of the guardian's is O_CLOEXEC already; this also covers anything it missed.
    // Without close_range each descriptor is closed here instead, but for the start pipe: it
    // must outlive a failed exec, and it goes with a successful one, received close-on-exec.
    if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0) {
        const int fine = fine_descrittori();
        for (int fd = 3; fd < fine; ++fd)
            if (fd != avvio) ::close(fd);
    }
    if (maschera != senza_maschera) ::umask(static_cast<mode_t>(maschera));
    int errore = ENOENT;
    bool permesso_negato = false;
    for (std::size_t i = 0; i < n_percorsi; ++i) {
        ::execve(percorsi[i], argv, envp);
        if (errno == EACCES)
            permesso_negato = true;
        else if (errno != ENOENT && errno != ENOTDIR) {
            errore = errno;
            break;
        }
    }
    if (errore == ENOENT && permesso_negato) errore = EACCES;
    scrivi_errore(avvio, fase_exec, errore);
    ::_exit(127);
}

// Receives one request and starts its command. False when the channel has ended: the service
// is gone.
bool ricevi_richiesta(Tabella& tabella, pid_t io, bool in_chiusura) {
    alignas(Intestazione) static char messaggio[massimo_messaggio];
    static char* puntatori[massimo_stringhe + 2];
    iovec iov{messaggio, sizeof messaggio};
    alignas(cmsghdr) char controllo[CMSG_SPACE(sizeof(int) * 5)];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = controllo;
    m.msg_controllen = sizeof controllo;
    const ssize_t letti = ::recvmsg(canale_custode, &m, MSG_CMSG_CLOEXEC);
    if (letti < 0) return errno == EINTR || errno == EAGAIN;
    if (letti == 0) return false;

    int fds[5];
    std::size_t n_fds = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t quanti = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t k = 0; k < quanti; ++k) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + k * sizeof(int), sizeof fd);
            if (n_fds < 5)
                fds[n_fds++] = fd;
            else
                ::close(fd);
        }
    }
    const auto chiudi_tutti = [&] {
        for (std::size_t k = 0; k < n_fds; ++k) ::close(fds[k]);
    };
    if (n_fds != 5) {
        chiudi_tutti();
        return true;
    }
    const auto rifiuta = [&](int fase, int numero) {
        scrivi_errore(fds[3], fase, numero);
        chiudi_tutti();
        return true;
    };
    if ((m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return rifiuta(fase_rifiuto, EMSGSIZE);
    if (in_chiusura) return rifiuta(fase_rifiuto, ECANCELED);
    if (tabella.n == massimo_comandi) return rifiuta(fase_fork, EAGAIN);

    Intestazione testa;
    if (static_cast<std::size_t>(letti) < sizeof testa) return rifiuta(fase_rifiuto, EINVAL);
    std::memcpy(&testa, messaggio, sizeof testa);
    const std::size_t conti[3] = {testa.percorsi, testa.argomenti, testa.ambiente};
    if (conti[0] == 0 || conti[1] == 0 || conti[0] > massimo_stringhe || conti[1] > massimo_stringhe ||
        conti[2] > massimo_stringhe || conti[0] + conti[1] + conti[2] > massimo_stringhe)
        return rifiuta(fase_rifiuto, EINVAL);
    // Paths, then argv and its null, then envp and its null.
    char* p = messaggio + sizeof testa;
    char* const fine = messaggio + letti;
    std::size_t posto = 0;
    char** inizi[3];
    for (int gruppo = 0; gruppo < 3; ++gruppo) {
        inizi[gruppo] = puntatori + posto;
        for (std::size_t k = 0; k < conti[gruppo]; ++k) {
            auto* zero = static_cast<char*>(std::memchr(p, '\0', static_cast<std::size_t>(fine - p)));
            if (zero == nullptr) return rifiuta(fase_rifiuto, EINVAL);
            puntatori[posto++] = p;
            p = zero + 1;
        }
        if (gruppo > 0) puntatori[posto++] = nullptr;
    }

    const pid_t pid = ::fork();
    if (pid == 0) figlio(io, testa.maschera, inizi[0], conti[0], inizi[1], inizi[2], fds);
    if (pid < 0) return rifiuta(fase_fork, errno);
    tabella.aggiungi(pid, fds[4]);
    for (int k = 0; k < 4; ++k) ::close(fds[k]);
    return true;
}

// The guardian's whole life. Its standard descriptors go to the null device and its channel to
// number 3; nothing else of the service stays open in it.
[[noreturn]] void corpo_custode(int canale, int nullo) {
    const int mio_canale = ::fcntl(canale, F_DUPFD_CLOEXEC, canale_custode);
    const int mio_nullo = ::fcntl(nullo, F_DUPFD_CLOEXEC, canale_custode);
    if (mio_canale < 0 || mio_nullo < 0) ::_exit(1);
    if (::dup2(mio_nullo, 0) < 0 || ::dup2(mio_nullo, 1) < 0 || ::dup2(mio_nullo, 2) < 0) ::_exit(1);
    if (mio_canale != canale_custode && ::dup3(mio_canale, canale_custode, O_CLOEXEC) < 0) ::_exit(1);
    if (::syscall(SYS_close_range, static_cast<unsigned>(canale_custode + 1), ~0U, 0U) != 0) {
        const int fine = fine_descrittori();
        for (int fd = canale_custode + 1; fd < fine; ++fd) ::close(fd);
    }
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
    const int fd_segnali = ::signalfd(-1, &segnali, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_segnali < 0) ::_exit(1);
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
            if (resto <= 0) uccidi_tutto(tabella, io);
            attesa = static_cast<int>(resto);
        }
        pollfd fds[2] = {{canale_custode, POLLIN, 0}, {fd_segnali, POLLIN, 0}};
        if (::poll(fds, 2, attesa) < 0) {
            if (errno == EINTR) continue;
            uccidi_tutto(tabella, io);
        }
        if (fds[1].revents != 0) {
            signalfd_siginfo info;
            while (::read(fd_segnali, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGCHLD || in_chiusura) continue;
                // The end of the service, or of the guardian: everything it holds is asked to end.
                in_chiusura = true;
                ::clock_gettime(CLOCK_MONOTONIC, &scadenza);
                scadenza.tv_sec += grazia_s;
                segnala_figli(io, SIGTERM);
            }
            tabella.raccogli();
        }
        if (fds[0].revents != 0 && !ricevi_richiesta(tabella, io, in_chiusura)) uccidi_tutto(tabella, io);
    }
}

// ---- In the service ---------------------------------------------------------------------------

// The guardian of this process. Never destroyed: threads may still run commands while the
// process exits.
struct Custode {
    std::mutex mutex;
    std::condition_variable cambiato;
    pid_t pid = -1;
    pid_t processo = -1;  // whose guardian it is: a forked copy of this record is not the copy's own
    Descrittore canale;
    std::size_t in_corso = 0;
    bool chiuso = false;  // the service is ending: no command starts any more
};

Custode& custode() {
    static Custode* const c = new Custode;
    return *c;
}

// Under the record's mutex.
RisultatoIO<void> avvia_custode_bloccato(Custode& c) {
    if (c.processo == ::getpid()) {
        if (c.pid > 0) return {};
    } else {
        // Inherited through a fork: that guardian serves the parent. Only the copy of its channel
        // is closed here.
        c.canale.chiudi();
        c.pid = -1;
        c.in_corso = 0;
        c.chiuso = false;
        c.processo = ::getpid();
    }
    int coppia[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, coppia) != 0)
        return std::unexpected(ErroreIO::sistema("socketpair", errno));
    Descrittore nostro(coppia[0]), suo(coppia[1]);
    Descrittore nullo(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nullo) return std::unexpected(ErroreIO::sistema("open", errno));
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(ErroreIO::sistema("fork", errno));
    if (pid == 0) corpo_custode(suo.get(), nullo.get());
    suo.chiudi();
    char pronto = 0;
    ssize_t letti;
    do {
        letti = ::recv(nostro.get(), &pronto, 1, 0);
    } while (letti < 0 && errno == EINTR);
    if (letti != 1) {
        // It ended before it was ready: it is reaped here so that its pid names no one.
        int stato = 0;
        while (::waitpid(pid, &stato, 0) < 0 && errno == EINTR) {}
        return std::unexpected(ErroreIO::di("custode_non_avviato"));
    }
    c.pid = pid;
    c.canale = std::move(nostro);
    return {};
}

void aggiungi_stringa(std::string& messaggio, const std::string& s) {
    messaggio += s;
    messaggio += '\0';
}

// The process at `pid`, when there is one.
std::optional<StatProcesso> identita(pid_t pid) {
    StatProcesso stat;
    if (!leggi_stat(pid, stat)) return std::nullopt;
    return stat;
}

std::string avvio_macchina() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string testo;
    std::getline(file, testo);
    return testo;
}

std::filesystem::path registro(std::string_view modo) {
    return std::filesystem::path("run/lumora") / ("custode-" + std::string(modo));
}

}  // namespace

ComandoAvviato::~ComandoAvviato() {
    if (!esito_) return;
    auto& c = custode();
    {
        std::lock_guard blocco(c.mutex);
        --c.in_corso;
    }
    c.cambiato.notify_all();
}

RisultatoIO<int> ComandoAvviato::fine() {
    int stato = 0;
    ssize_t letti;
    do {
        letti = ::read(esito_.get(), &stato, sizeof stato);
    } while (letti < 0 && errno == EINTR);
    if (letti == static_cast<ssize_t>(sizeof stato)) return stato;
    if (letti < 0) return std::unexpected(ErroreIO::sistema("read", errno));
    return std::unexpected(ErroreIO::di("custode_perso"));
}

RisultatoIO<void> avvia_custode() {
    auto& c = custode();
    std::lock_guard blocco(c.mutex);
    return avvia_custode_bloccato(c);
}

RisultatoIO<ComandoAvviato> avvia_comando(const RichiestaComando& richiesta) {
    std::string messaggio(sizeof(Intestazione), '\0');
    const Intestazione testa{richiesta.maschera ? static_cast<std::uint32_t>(*richiesta.maschera) : senza_maschera,
                             static_cast<std::uint32_t>(richiesta.percorsi.size()),
                             static_cast<std::uint32_t>(richiesta.argomenti.size()),
                             static_cast<std::uint32_t>(richiesta.ambiente.size())};
    std::memcpy(messaggio.data(), &testa, sizeof testa);
    for (const auto* gruppo : {&richiesta.percorsi, &richiesta.argomenti, &richiesta.ambiente})
        for (const auto& s : *gruppo) aggiungi_stringa(messaggio, s);
    if (messaggio.size() > massimo_messaggio || testa.percorsi + testa.argomenti + testa.ambiente > massimo_stringhe)
        return std::unexpected(ErroreIO::di("comando_troppo_lungo"));

    base::Tubo avvio = TRY(base::crea_tubo());
    base::Tubo esito = TRY(base::crea_tubo());
    auto& c = custode();
    int canale = -1;
    {
        std::lock_guard blocco(c.mutex);
        // Checked first: an ending service must not get a new guardian.
        if (c.processo == ::getpid() && c.chiuso) return std::unexpected(ErroreIO::di("servizio_in_chiusura"));
        TRY(avvia_custode_bloccato(c));
        ++c.in_corso;
        canale = c.canale.get();
    }
    ComandoAvviato comando(std::move(esito.lettura));

    const int fds[5] = {richiesta.ingresso, richiesta.uscita, richiesta.errore, avvio.scrittura.get(),
                        esito.scrittura.get()};
    iovec iov{messaggio.data(), messaggio.size()};
    alignas(cmsghdr) char controllo[CMSG_SPACE(sizeof fds)] = {};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = controllo;
    m.msg_controllen = sizeof controllo;
    cmsghdr* c_fds = CMSG_FIRSTHDR(&m);
    c_fds->cmsg_level = SOL_SOCKET;
    c_fds->cmsg_type = SCM_RIGHTS;
    c_fds->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(c_fds), fds, sizeof fds);
    // The channel is a sequenced-packet socket: each request arrives whole, whichever thread sends it.
    while (::sendmsg(canale, &m, MSG_NOSIGNAL) < 0)
        if (errno != EINTR) return std::unexpected(ErroreIO::sistema("sendmsg", errno));
    avvio.scrittura.chiudi();
    esito.scrittura.chiudi();

    ErroreAvvio errore{};
    ssize_t letti;
    do {
        letti = ::read(avvio.lettura.get(), &errore, sizeof errore);
    } while (letti < 0 && errno == EINTR);
    if (letti == 0) return comando;
    if (letti < 0) return std::unexpected(ErroreIO::sistema("read", errno));
    if (letti != static_cast<ssize_t>(sizeof errore)) return std::unexpected(ErroreIO::di("custode_perso"));
    if (errore.fase == fase_fork) return std::unexpected(ErroreIO::sistema("fork", errore.numero));
    if (errore.fase == fase_exec) return std::unexpected(ErroreIO::sistema("execve", errore.numero));
    if (errore.numero == EMSGSIZE) return std::unexpected(ErroreIO::di("comando_troppo_lungo"));
    return std::unexpected(ErroreIO::di("servizio_in_chiusura"));
}

bool termina_comandi(std::chrono::milliseconds attesa) {
    auto& c = custode();
    std::unique_lock blocco(c.mutex);
    c.chiuso = true;
    if (c.processo != ::getpid() || c.pid <= 0) return true;
    // The guardian is this process's own unreaped child: its pid names no one else.
    ::kill(c.pid, SIGTERM);
    const bool comandi_finiti = c.cambiato.wait_for(blocco, attesa, [&] { return c.in_corso == 0; });
    // The end of the channel: the guardian kills whatever is left below it, then ends.
    ::shutdown(c.canale.get(), SHUT_WR);
    const pid_t pid = std::exchange(c.pid, -1);
    blocco.unlock();
    const auto limite = std::chrono::steady_clock::now() + attesa;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) != 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (info.si_pid == pid) return comandi_finiti;
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

RisultatoIO<void> registra_custode(const std::filesystem::path& radice, std::string_view modo) {
    pid_t pid = -1;
    {
        auto& c = custode();
        std::lock_guard blocco(c.mutex);
        if (c.processo == ::getpid()) pid = c.pid;
    }
    const auto chi = pid > 0 ? identita(pid) : std::nullopt;
    const std::string macchina = avvio_macchina();
    if (!chi || std::string_view(chi->nome) != nome_custode || macchina.empty()) return std::unexpected(ErroreIO::di("custode_assente"));
    const std::string testo = std::to_string(pid) + " " + std::to_string(chi->avvio) + " " + macchina + "\n";
    return scrivi_file_privato(radice, registro(modo), testo);
}

bool attendi_custode_precedente(const std::filesystem::path& radice, std::string_view modo,
                                std::chrono::milliseconds attesa) {
    const auto testo = leggi_file(radice, registro(modo));
    if (!testo) return true;
    std::istringstream campi(*testo);
    long long pid = 0;
    unsigned long long avvio = 0;
    std::string macchina;
    if (!(campi >> pid >> avvio >> macchina) || pid <= 0 || pid > 0x3FFFFFFF || macchina != avvio_macchina()) return true;
    const auto limite = std::chrono::steady_clock::now() + attesa;
    for (;;) {
        // Checked anew each time: the name and the start time tell the guardian from whatever
        // process may take its pid once it is gone.
        const auto chi = identita(static_cast<pid_t>(pid));
        if (!chi || std::string_view(chi->nome) != nome_custode || chi->avvio != avvio || chi->stato == 'Z' || chi->stato == 'X')
            return true;
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace lumora
