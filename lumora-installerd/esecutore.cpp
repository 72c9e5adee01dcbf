#include "esecutore.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <future>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file.hpp"
#include "stato.hpp"
#include "base/utf8.hpp"

extern char** environ;

namespace lumora {

namespace {

struct Tubo {
    Descrittore lettura, scrittura;
};

// Moves a descriptor above the standard three, so that the child's dup2 onto 0, 1 and 2 can
// never overwrite one of its own sources, even when the service runs with a standard stream closed.
RisultatoIO<Descrittore> sopra_i_primi_tre(int fd) {
    Descrittore tenuto(fd);
    if (fd > 2) return tenuto;
    int nuovo = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (nuovo < 0) return std::unexpected(ErroreIO::sistema("fcntl", errno));
    return Descrittore(nuovo);
}

RisultatoIO<Tubo> crea_tubo() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(ErroreIO::sistema("pipe2", errno));
    Descrittore lettura(fds[0]), scrittura(fds[1]);
    Tubo tubo;
    tubo.lettura = TRY(sopra_i_primi_tre(lettura.rilascia()));
    tubo.scrittura = TRY(sopra_i_primi_tre(scrittura.rilascia()));
    return tubo;
}

// The candidate paths that exec would try for a program name, resolved before the fork so
// that the child only calls async-signal-safe functions.
std::vector<std::string> candidati(const std::string& programma, const std::string& path) {
    if (programma.find('/') != std::string::npos) return {programma};
    std::vector<std::string> fuori;
    std::string_view resto = path;
    while (true) {
        auto due_punti = resto.find(':');
        std::string_view cartella = resto.substr(0, due_punti);
        // An empty entry means the current directory, as exec reads it.
        std::string pieno = cartella.empty() ? std::string(".") : std::string(cartella);
        pieno += '/';
        pieno += programma;
        fuori.push_back(std::move(pieno));
        if (due_punti == std::string_view::npos) break;
        resto.remove_prefix(due_punti + 1);
    }
    return fuori;
}

// The service's own environment with LC_ALL replaced by C.
std::vector<std::string> ambiente_c(std::string& path) {
    std::vector<std::string> fuori;
    path = "/usr/local/bin:/usr/bin:/bin";
    for (char** voce = environ; voce != nullptr && *voce != nullptr; ++voce) {
        std::string_view v = *voce;
        if (v.starts_with("LC_ALL=")) continue;
        if (v.starts_with("PATH=")) path = std::string(v.substr(5));
        fuori.emplace_back(v);
    }
    fuori.emplace_back("LC_ALL=C");
    return fuori;
}

RisultatoIO<void> scrivi_tutto(int fd, const std::string& dati) {
    // A SIGPIPE raised by this write is directed at this thread: with it blocked here the broken
    // pipe shows up as EPIPE whatever the process's disposition, and the pending signal dies
    // with the thread.
    sigset_t insieme;
    sigemptyset(&insieme);
    sigaddset(&insieme, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &insieme, nullptr);
    std::size_t fatto = 0;
    while (fatto < dati.size()) {
        ssize_t n = ::write(fd, dati.data() + fatto, dati.size() - fatto);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ErroreIO::sistema("write", errno));
        }
        if (n == 0) return std::unexpected(ErroreIO::di("failed to write whole buffer"));
        fatto += static_cast<std::size_t>(n);
    }
    return {};
}

// Reads what a pipe already holds without waiting for more, then closes it.
RisultatoIO<void> svuota(Descrittore& tubo, std::string& testo) {
    if (tubo.get() < 0) return {};
    int flag = ::fcntl(tubo.get(), F_GETFL);
    if (flag < 0 || ::fcntl(tubo.get(), F_SETFL, flag | O_NONBLOCK) < 0)
        return std::unexpected(ErroreIO::sistema("fcntl", errno));
    char buffer[65536];
    while (true) {
        ssize_t letti = ::read(tubo.get(), buffer, sizeof buffer);
        if (letti > 0) {
            testo.append(buffer, static_cast<std::size_t>(letti));
            continue;
        }
        if (letti == 0 || errno == EAGAIN) break;
        if (errno != EINTR) return std::unexpected(ErroreIO::sistema("read", errno));
    }
    tubo.chiudi();
    return {};
}

// Reads both outputs at the same time, so that neither pipe can fill and stall the child.
// With a pidfd of the child the reading ends once the child has exited, even if a process it
// left behind (a gpg-agent, say) still holds the pipes: everything the child wrote is in them
// by then. Without one, it reads both pipes to their ends.
RisultatoIO<void> drena(Descrittore& uscita, Descrittore& errore, const Descrittore& figlio, std::string& testo_uscita,
                        std::string& testo_errore) {
    char buffer[65536];
    while (uscita.get() >= 0 || errore.get() >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        Descrittore* quale[2];
        std::string* dove[2];
        if (uscita.get() >= 0) {
            fds[n] = {uscita.get(), POLLIN, 0};
            quale[n] = &uscita;
            dove[n++] = &testo_uscita;
        }
        if (errore.get() >= 0) {
            fds[n] = {errore.get(), POLLIN, 0};
            quale[n] = &errore;
            dove[n++] = &testo_errore;
        }
        if (figlio.get() >= 0) fds[n] = {figlio.get(), POLLIN, 0};
        if (::poll(fds, n + (figlio.get() >= 0 ? 1 : 0), -1) < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ErroreIO::sistema("poll", errno));
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t letti = ::read(fds[i].fd, buffer, sizeof buffer);
            if (letti < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return std::unexpected(ErroreIO::sistema("read", errno));
            }
            if (letti == 0)
                quale[i]->chiudi();
            else
                dove[i]->append(buffer, static_cast<std::size_t>(letti));
        }
        if (figlio.get() >= 0 && fds[n].revents != 0) {
            TRY(svuota(uscita, testo_uscita));
            return svuota(errore, testo_errore);
        }
    }
    return {};
}

// The commands running now, so that the service's orderly end can signal them. A command
// leaves the set once it has exited but before it is reaped, so a pid in the set always names
// our own child (running or a zombie), never a reused pid. Never destroyed: threads may still
// run commands while the process exits.
struct InCorso {
    std::mutex mutex;
    std::condition_variable cambiato;
    std::set<pid_t> pid;
    bool chiuso = false;  // the service is ending: no command starts any more
};

InCorso& in_corso() {
    static InCorso* const comandi = new InCorso;
    return *comandi;
}

RisultatoIO<int> attendi(pid_t pid) {
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) break;
    }
    {
        auto& comandi = in_corso();
        std::lock_guard blocco(comandi.mutex);
        comandi.pid.erase(pid);
    }
    in_corso().cambiato.notify_all();
    int stato = 0;
    while (::waitpid(pid, &stato, 0) < 0) {
        if (errno != EINTR) return std::unexpected(ErroreIO::sistema("waitpid", errno));
    }
    if (WIFEXITED(stato)) return WEXITSTATUS(stato);
    return -1;
}

}  // namespace

RisultatoIO<Uscita> EsecutoreReale::esegui(const std::vector<std::string>& argomenti,
                                           const std::optional<std::string>& ingresso) {
    if (argomenti.empty()) return std::unexpected(ErroreIO::di("comando_vuoto"));

    // Everything the child needs is built before the fork: after it, only async-signal-safe calls.
    std::string path;
    std::vector<std::string> ambiente = ambiente_c(path);
    std::vector<char*> envp;
    envp.reserve(ambiente.size() + 1);
    for (auto& v : ambiente) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> copia = argomenti;
    std::vector<char*> argv;
    argv.reserve(copia.size() + 1);
    for (auto& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> percorsi = candidati(argomenti[0], path);
    std::vector<const char*> percorsi_c;
    for (auto& p : percorsi) percorsi_c.push_back(p.c_str());
    const bool maschera_022 = argomenti[0] == "archinstall";

    Descrittore ingresso_figlio, ingresso_nostro;
    if (ingresso) {
        auto tubo = TRY(crea_tubo());
        ingresso_figlio = std::move(tubo.lettura);
        ingresso_nostro = std::move(tubo.scrittura);
    } else {
        int nullo = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nullo < 0) return std::unexpected(ErroreIO::sistema("open", errno));
        ingresso_figlio = TRY(sopra_i_primi_tre(nullo));
    }
    auto tubo_uscita = TRY(crea_tubo());
    auto tubo_errore = TRY(crea_tubo());
    auto tubo_avvio = TRY(crea_tubo());  // carries the exec errno; closed by a successful exec

    auto& comandi = in_corso();
    {
        std::lock_guard blocco(comandi.mutex);
        if (comandi.chiuso) return std::unexpected(ErroreIO::di("servizio_in_chiusura"));
    }
    const pid_t genitore = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(ErroreIO::sistema("fork", errno));
    if (pid == 0) {
        // The command dies with the service, whatever ends it. The signal follows the thread
        // that forked: this one, which waits for the command to its end. A service that died
        // before the request was made shows as another parent.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != genitore) ::_exit(127);
        sigset_t vuoto;
        sigemptyset(&vuoto);
        ::sigprocmask(SIG_SETMASK, &vuoto, nullptr);
        // The service ignores SIGPIPE, and an ignored signal stays ignored across exec.
        struct sigaction predefinita {};
        predefinita.sa_handler = SIG_DFL;
        sigemptyset(&predefinita.sa_mask);
        ::sigaction(SIGPIPE, &predefinita, nullptr);
        int errore = 0;
        if (::dup2(ingresso_figlio.get(), 0) < 0 || ::dup2(tubo_uscita.scrittura.get(), 1) < 0 ||
            ::dup2(tubo_errore.scrittura.get(), 2) < 0) {
            errore = errno;
            (void)!::write(tubo_avvio.scrittura.get(), &errore, sizeof errore);
            ::_exit(127);
        }
        // Whatever another thread opened without O_CLOEXEC does not leak into the command.
        ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
        if (maschera_022) ::umask(022);
        errore = ENOENT;
        bool permesso_negato = false;
        for (const char* p : percorsi_c) {
            ::execve(p, argv.data(), envp.data());
            if (errno == EACCES)
                permesso_negato = true;
            else if (errno != ENOENT && errno != ENOTDIR) {
                errore = errno;
                break;
            }
        }
        if (errore == ENOENT && permesso_negato) errore = EACCES;
        (void)!::write(tubo_avvio.scrittura.get(), &errore, sizeof errore);
        ::_exit(127);
    }

    {
        std::lock_guard blocco(comandi.mutex);
        comandi.pid.insert(pid);
        // The end began between the check and the fork: this command is signalled like the others.
        if (comandi.chiuso) ::kill(pid, SIGTERM);
    }

    ingresso_figlio.chiudi();
    tubo_uscita.scrittura.chiudi();
    tubo_errore.scrittura.chiudi();
    tubo_avvio.scrittura.chiudi();

    int errore_avvio = 0;
    ssize_t letti;
    do {
        letti = ::read(tubo_avvio.lettura.get(), &errore_avvio, sizeof errore_avvio);
    } while (letti < 0 && errno == EINTR);
    if (letti == static_cast<ssize_t>(sizeof errore_avvio)) {
        (void)attendi(pid);
        return std::unexpected(ErroreIO::sistema("execve", errore_avvio));
    }

    // The writer owns its copy of the input and the pipe's write end; its result comes back
    // through the promise, so the thread can be left to finish alone when draining fails.
    std::future<RisultatoIO<void>> esito_scrittura;
    bool scrittore_mancato = false;
    if (ingresso) {
        std::promise<RisultatoIO<void>> promessa;
        esito_scrittura = promessa.get_future();
        try {
            std::thread(
                [](std::promise<RisultatoIO<void>> p, Descrittore fd, std::string dati) {
                    try {
                        auto r = scrivi_tutto(fd.get(), dati);
                        fd.chiudi();
                        p.set_value(std::move(r));
                    } catch (...) {
                        p.set_exception(std::current_exception());
                    }
                },
                std::move(promessa), std::move(ingresso_nostro), *ingresso)
                .detach();
        } catch (...) {
            // Closing the input lets the command finish; the call still fails below.
            scrittore_mancato = true;
            ingresso_nostro.chiudi();
        }
    }

    Uscita uscita;
    std::string grezzo_uscita, grezzo_errore;
    // The child is not reaped before attendi, so the pid still names it; an older kernel
    // without pidfd_open leaves figlio empty and the pipes are read to their ends.
    Descrittore figlio(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)));
    TRY(drena(tubo_uscita.lettura, tubo_errore.lettura, figlio, grezzo_uscita, grezzo_errore));
    uscita.codice_uscita = TRY(attendi(pid));

    if (scrittore_mancato) return std::unexpected(ErroreIO::di("stdin_thread"));
    if (esito_scrittura.valid()) {
        RisultatoIO<void> scritto;
        try {
            scritto = esito_scrittura.get();
        } catch (...) {
            return std::unexpected(ErroreIO::di("stdin_thread"));
        }
        TRY(std::move(scritto));
    }

    uscita.stdout_ = base::utf8_con_sostituzione(grezzo_uscita);
    uscita.stderr_ = base::utf8_con_sostituzione(grezzo_errore);
    return uscita;
}

bool termina_comandi(std::chrono::milliseconds attesa) {
    auto& comandi = in_corso();
    std::unique_lock blocco(comandi.mutex);
    comandi.chiuso = true;
    for (pid_t pid : comandi.pid) ::kill(pid, SIGTERM);
    return comandi.cambiato.wait_for(blocco, attesa, [&] { return comandi.pid.empty(); });
}

Risultato<Uscita> esegui_comando(const Stato& stato, const std::vector<std::string>& argomenti,
                                 const std::optional<std::string>& ingresso) {
    auto uscita = stato.esecutore->esegui(argomenti, ingresso);
    if (!uscita) return std::unexpected(ErroreMetodo::interno());
    return std::move(*uscita);
}

Risultato<std::string> esegui_comando_ok(const Stato& stato, const std::vector<std::string>& argomenti,
                                         const std::optional<std::string>& ingresso) {
    auto uscita = TRY(esegui_comando(stato, argomenti, ingresso));
    if (uscita.codice_uscita != 0) return std::unexpected(ErroreMetodo::interno());
    return std::move(uscita.stdout_);
}

Risultato<std::vector<std::string>> righe_comando(const Stato& stato, const std::vector<std::string>& argomenti) {
    const std::string testo = TRY(esegui_comando_ok(stato, argomenti));
    std::vector<std::string> righe;
    std::string_view resto = testo;
    while (!resto.empty()) {
        auto fine = resto.find('\n');
        std::string_view riga = resto.substr(0, fine);
        if (fine != std::string_view::npos && riga.ends_with('\r')) riga.remove_suffix(1);
        if (!riga.empty()) righe.emplace_back(riga);
        if (fine == std::string_view::npos) break;
        resto.remove_prefix(fine + 1);
    }
    return righe;
}

}  // namespace lumora
