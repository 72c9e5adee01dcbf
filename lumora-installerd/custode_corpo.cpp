// The guardian and its collectors: what runs in the processes below the service.
// System calls on fixed buffers only: the guardian can be the fork of a process whose other
// threads held locks at that moment.

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>

#include "base/processo.hpp"
#include "custode_canale.hpp"

namespace lumora::canale_custode {

namespace {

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
    void raccogli() { (void)base::raccogli_finiti(&raccolto, this); }
};

// Kills everything below the guardian, then ends it.
[[noreturn]] void uccidi_tutto(Tabella& tabella) {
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
    ::close(fd_canale);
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
    constexpr int esito_raccolta = fd_blocco + 1;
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
        (void)base::raccogli_finiti(raccolto, &stato);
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
        letti = ::recvmsg(fd_canale, &m, MSG_CMSG_CLOEXEC);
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

}  // namespace

// The guardian's whole life. Its standard descriptors go to the null device, its channel to
// number 3 and the lock to 4; nothing else of the service stays open in it.
[[noreturn]] void corpo_custode(const ParametriCustode& parametri) {
    // Copies above every target first, so that no dup2 below overwrites a source.
    const int canale = ::fcntl(parametri.canale, F_DUPFD_CLOEXEC, fd_blocco + 1);
    const int nullo = ::fcntl(parametri.nullo, F_DUPFD_CLOEXEC, fd_blocco + 1);
    const int blocco = parametri.blocco < 0 ? -1 : ::fcntl(parametri.blocco, F_DUPFD_CLOEXEC, fd_blocco + 1);
    if (canale < 0 || nullo < 0 || (parametri.blocco >= 0 && blocco < 0)) ::_exit(1);
    if (::dup2(nullo, 0) < 0 || ::dup2(nullo, 1) < 0 || ::dup2(nullo, 2) < 0) ::_exit(1);
    if (::dup3(canale, fd_canale, O_CLOEXEC) < 0) ::_exit(1);
    if (blocco >= 0 ? ::dup3(blocco, fd_blocco, O_CLOEXEC) < 0 : (::close(fd_blocco), false)) ::_exit(1);
    base::chiudi_da(fd_blocco + 1);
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
    if (::send(fd_canale, &pronto, 1, MSG_NOSIGNAL) != 1) ::_exit(1);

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
        pollfd fds[2] = {{fd_canale, POLLIN, 0}, {segnali_custode, POLLIN, 0}};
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

}  // namespace lumora::canale_custode
