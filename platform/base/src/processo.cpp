#include "base/processo.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <limits>

#include "base/decimale.hpp"

namespace base {

namespace {

// CLOCK_MONOTONIC's reading in nanoseconds, the clock of every deadline here. Async-signal-safe.
long long adesso_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

Risultato<StatProcesso, int> leggi_stat(pid_t pid) {
    if (pid <= 0) return std::unexpected(EINVAL);
    char percorso[32] = "/proc/";
    char cifre[16];
    int n = 0;
    for (auto v = static_cast<unsigned long>(pid); n == 0 || v != 0; v /= 10) cifre[n++] = static_cast<char>('0' + v % 10);
    int i = 6;
    while (n > 0) percorso[i++] = cifre[--n];
    std::memcpy(percorso + i, "/stat", 6);
    const int fd = ::open(percorso, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    // The name holds at most 64 bytes and the 52 numeric fields fit in far less than the rest.
    char testo[1024];
    ssize_t letti;
    do {
        letti = ::read(fd, testo, sizeof testo);
    } while (letti < 0 && errno == EINTR);
    const int errore = errno;
    ::close(fd);
    if (letti < 0) return std::unexpected(errore);
    const char* const fine = testo + letti;
    const char* apre = static_cast<const char*>(std::memchr(testo, '(', static_cast<std::size_t>(letti)));
    const char* chiude = nullptr;
    for (const char* c = fine; c > testo; --c)
        if (c[-1] == ')') {
            chiude = c - 1;
            break;
        }
    if (apre == nullptr || chiude == nullptr || chiude < apre) return std::unexpected(EINVAL);
    StatProcesso fuori{};
    const auto lunghezza = std::min<std::size_t>(static_cast<std::size_t>(chiude - apre - 1), sizeof fuori.nome - 1);
    std::memcpy(fuori.nome, apre + 1, lunghezza);
    fuori.nome[lunghezza] = '\0';
    // Field 3 is the state letter, then one number per field, each after one space. Fields 4
    // and 5, the parent and the process group, are never negative (0 for what the kernel itself
    // started): a sign there is a text that does not read.
    const char* p = chiude + 1;
    const auto campo = [&](std::string_view& parola) {
        if (p >= fine || *p != ' ') return false;
        ++p;
        const char* inizio = p;
        while (p < fine && *p != ' ' && *p != '\n') ++p;
        parola = std::string_view(inizio, static_cast<std::size_t>(p - inizio));
        return !parola.empty();
    };
    std::string_view parola;
    if (!campo(parola) || parola.size() != 1) return std::unexpected(EINVAL);
    fuori.stato = parola[0];
    for (int numero = 4; numero <= 22; ++numero) {
        if (!campo(parola)) return std::unexpected(EINVAL);
        if (numero == 4 || numero == 5) {
            const auto valore = decimale(parola, 0x7FFFFFFF);
            if (!valore) return std::unexpected(EINVAL);
            (numero == 4 ? fuori.genitore : fuori.gruppo) = static_cast<pid_t>(*valore);
        } else if (numero == 22) {
            const auto valore = decimale(parola);
            if (!valore) return std::unexpected(EINVAL);
            fuori.avvio = *valore;
        }
    }
    return fuori;
}

Risultato<Descrittore> apri_pidfd(pid_t pid) {
    // pidfd_open's descriptors are close-on-exec from birth.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return std::unexpected(Errore::sistema("pidfd_open", errno));
    return Descrittore(fd);
}

Risultato<bool> attendi_pidfd(int pidfd, std::optional<std::chrono::milliseconds> attesa) {
    const long long limite = attesa ? adesso_ns() + static_cast<long long>(attesa->count()) * 1000000LL : 0;
    for (;;) {
        int resto = -1;
        if (attesa) resto = static_cast<int>(std::max(0LL, (limite - adesso_ns()) / 1000000LL));
        pollfd fd{pidfd, POLLIN, 0};
        const int pronti = ::poll(&fd, 1, resto);
        if (pronti > 0) return true;
        if (pronti == 0) return false;
        if (errno != EINTR) return std::unexpected(Errore::sistema("poll", errno));
    }
}

void segnala_figli(int segnale) {
    const int cartella = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cartella < 0) return;
    const pid_t io = ::getpid();
    alignas(dirent64) char buffer[16384];
    for (;;) {
        const long letti = ::syscall(SYS_getdents64, cartella, buffer, sizeof buffer);
        if (letti <= 0) break;
        for (long posizione = 0; posizione < letti;) {
            dirent64 voce;
            std::memcpy(&voce, buffer + posizione,
                        std::min<std::size_t>(sizeof voce, static_cast<std::size_t>(letti - posizione)));
            const char* nome = buffer + posizione + offsetof(dirent64, d_name);
            if (voce.d_reclen == 0) break;
            posizione += voce.d_reclen;
            const auto numero = decimale(std::string_view(nome, ::strnlen(nome, 32)), 0x3FFFFFFF);
            if (!numero) continue;
            const auto pid = static_cast<pid_t>(*numero);
            const auto stat = leggi_stat(pid);
            if (!stat || stat->genitore != io) continue;
            ::kill(pid, segnale);
            if (stat->gruppo == pid) ::kill(-pid, segnale);
        }
    }
    ::close(cartella);
}

bool raccogli_finiti(Raccolto raccolto, void* dati) {
    for (;;) {
        int stato = 0;
        const pid_t pid = ::waitpid(-1, &stato, WNOHANG);
        if (pid > 0) {
            if (raccolto) raccolto(pid, stato, dati);
            continue;
        }
        if (pid == 0) return true;  // children, none ended
        if (errno != EINTR) return false;  // ECHILD
    }
}

void uccidi_figli(Raccolto raccolto, void* dati) {
    for (;;) {
        if (!raccogli_finiti(raccolto, dati)) return;
        segnala_figli(SIGKILL);
        int stato = 0;
        const pid_t pid = ::waitpid(-1, &stato, 0);
        if (pid > 0) {
            if (raccolto) raccolto(pid, stato, dati);
            continue;
        }
        if (errno != EINTR) return;  // ECHILD: nothing is left
    }
}

void termina_figli(std::chrono::milliseconds grazia, Raccolto raccolto, void* dati) {
    if (!raccogli_finiti(raccolto, dati)) return;
    segnala_figli(SIGTERM);
    const long long limite = adesso_ns() + static_cast<long long>(grazia.count()) * 1000000LL;
    sigset_t figli;
    sigemptyset(&figli);
    sigaddset(&figli, SIGCHLD);
    while (raccogli_finiti(raccolto, dati)) {
        const long long ns = limite - adesso_ns();
        if (ns <= 0) break;
        const timespec resto{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
        ::sigtimedwait(&figli, nullptr, &resto);
    }
    uccidi_figli(raccolto, dati);
}

namespace {

// One past the highest descriptor number this process can be given: its RLIMIT_NOFILE. Walking
// up to it is the way to reach every descriptor where close_range is missing (kernels before
// 5.9, and before 5.11 for its CLOEXEC flag); /proc/self/fd would need an allocation.
int fine_descrittori() {
    rlimit limite{};
    if (::getrlimit(RLIMIT_NOFILE, &limite) != 0) return 1 << 20;  // the kernel's default ceiling, fs.nr_open
    return static_cast<int>(std::min<rlim_t>(limite.rlim_cur, std::numeric_limits<int>::max()));
}

}  // namespace

void chiudi_da(int primo) {
    if (::syscall(SYS_close_range, static_cast<unsigned>(primo), ~0U, 0U) == 0) return;
    const int fine = fine_descrittori();
    for (int fd = primo; fd < fine; ++fd) ::close(fd);
}

int esegui_programma(const OpzioniProgramma& o) {
    if (o.segnale_morte_genitore != 0) {
        // A parent that died before the call shows as another parent.
        if (::prctl(PR_SET_PDEATHSIG, o.segnale_morte_genitore) != 0) return errno;
        if (o.genitore > 0 && ::getppid() != o.genitore) return ESRCH;
    }
    if (o.gruppo_proprio) ::setpgid(0, 0);
    sigset_t vuoto;
    sigemptyset(&vuoto);
    ::sigprocmask(SIG_SETMASK, &vuoto, nullptr);
    // An ignored signal stays ignored across exec; a program expects SIGPIPE's default.
    struct sigaction predefinita {};
    predefinita.sa_handler = SIG_DFL;
    sigemptyset(&predefinita.sa_mask);
    ::sigaction(SIGPIPE, &predefinita, nullptr);
    if (o.ingresso < 3 || o.uscita < 3 || o.errore < 3) return EBADF;
    if (::dup2(o.ingresso, 0) < 0 || ::dup2(o.uscita, 1) < 0 || ::dup2(o.errore, 2) < 0) return errno;
    // Everything above 2 closes at exec; without close_range's CLOEXEC flag each descriptor is
    // closed here instead, but for `tieni`, which must outlive a failed exec.
    if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0) {
        const int fine = fine_descrittori();
        for (int fd = 3; fd < fine; ++fd)
            if (fd != o.tieni) ::close(fd);
    }
    if (o.maschera) ::umask(*o.maschera);
    int errore = ENOENT;
    bool permesso_negato = false;
    for (std::size_t i = 0; i < o.n_percorsi; ++i) {
        ::execve(o.percorsi[i], o.argv, o.envp);
        if (errno == EACCES)
            permesso_negato = true;
        else if (errno != ENOENT && errno != ENOTDIR)
            return errno;
    }
    if (permesso_negato) errore = EACCES;
    return errore;
}

}  // namespace base
