// The service's side of the guardian: starting it, its watcher, the client of its channel and
// the policy of what is ended when (custode.hpp). The guardian's own body is custode_corpo.cpp.

#include "custode.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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
#include <mutex>
#include <system_error>
#include <thread>

#include "base/processo.hpp"
#include "custode_canale.hpp"

namespace lumora {

namespace {

using base::Descrittore;
using namespace canale_custode;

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

// Waits up to `attesa_avvio` for the guardian's answer on `fd` (a byte, or its other end
// closed): 1 when it came, 0 at the deadline, -1 with errno when poll failed.
int attendi_risposta(int fd) {
    pollfd risposta{fd, POLLIN, 0};
    int pronti;
    do {
        pronti = ::poll(&risposta, 1, static_cast<int>(attesa_avvio.count()));
    } while (pronti < 0 && errno == EINTR);
    return pronti;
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

// Under the record's mutex. A record inherited through a fork names the parent's guardian,
// which serves the parent: the copy starts empty, and only the copies of its descriptors are
// closed here.
void adotta(Custode& c) {
    if (c.processo == ::getpid()) return;
    c.attuale.reset();
    c.opzioni = {};
    c.in_corso = 0;
    c.chiuso = c.in_recupero = c.sorveglianza = false;
    c.processo = ::getpid();
}

// Under the record's mutex.
RisultatoIO<void> avvia_custode_bloccato(Custode& c) {
    adotta(c);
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
    char pronto = 0;
    if (attendi_risposta(nostro.get()) != 1 || ::recv(nostro.get(), &pronto, 1, MSG_DONTWAIT) != 1)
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
    adotta(c);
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

    const int pronti = attendi_risposta(avvio.lettura.get());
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
