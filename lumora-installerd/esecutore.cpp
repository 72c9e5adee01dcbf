#include "esecutore.hpp"

#include <cerrno>
#include <charconv>
#include <exception>
#include <future>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "custode.hpp"
#include "file.hpp"
#include "stato.hpp"
#include "base/descrittore.hpp"
#include "base/parole.hpp"
#include "base/utf8.hpp"

extern char** environ;

namespace lumora {

namespace {

// The service's own file-creation mask, read without changing it (umask(2) cannot read it
// alone, and another thread could see the changed value meanwhile); none when /proc cannot tell.
std::optional<mode_t> maschera_del_servizio() {
    const auto stato = base::leggi_file_regolare("/proc/self/status", 64 * 1024);
    if (!stato) return std::nullopt;
    for (auto riga : base::righe(*stato)) {
        if (!riga.starts_with("Umask:")) continue;
        const auto valore = base::rifila(riga.substr(6));
        unsigned maschera = 0;
        const auto [fine, errore] = std::from_chars(valore.data(), valore.data() + valore.size(), maschera, 8);
        if (errore != std::errc() || fine != valore.data() + valore.size() || maschera > 0777) return std::nullopt;
        return static_cast<mode_t>(maschera);
    }
    return std::nullopt;
}

// The candidate paths that exec would try for a program name, resolved here so that the
// command's side of the fork only calls async-signal-safe functions.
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

RisultatoIO<void> scrivi_ingresso(int fd, const std::string& dati) {
    // A SIGPIPE raised by this write is directed at this thread: with it blocked here the broken
    // pipe shows up as EPIPE whatever the process's disposition, and the pending signal dies
    // with the thread.
    sigset_t insieme;
    sigemptyset(&insieme);
    sigaddset(&insieme, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &insieme, nullptr);
    return base::scrivi_tutto(fd, dati);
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
// The reading ends once `fine` turns readable (the command has ended), even if a process it left
// behind (a gpg-agent, say) still holds the pipes: everything the command wrote is in them by then.
RisultatoIO<void> drena(Descrittore& uscita, Descrittore& errore, int fine, std::string& testo_uscita,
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
        fds[n] = {fine, POLLIN, 0};
        if (::poll(fds, n + 1, -1) < 0) {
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
        if (fds[n].revents != 0) {
            TRY(svuota(uscita, testo_uscita));
            return svuota(errore, testo_errore);
        }
    }
    return {};
}

}  // namespace

RisultatoIO<Uscita> EsecutoreReale::esegui(const std::vector<std::string>& argomenti,
                                           const std::optional<std::string>& ingresso) {
    if (argomenti.empty()) return std::unexpected(ErroreIO::di("comando_vuoto"));

    RichiestaComando richiesta;
    std::string path;
    richiesta.ambiente = ambiente_c(path);
    richiesta.percorsi = candidati(argomenti[0], path);
    richiesta.argomenti = argomenti;
    // archinstall alone starts with 022: what it creates is the installed system (its /etc, the
    // packages' files, the home directories), which its users and services must be able to read
    // as on any system, whereas the service, running as root over secrets, may be started with a
    // tighter mask. Every other command keeps the service's own mask.
    richiesta.maschera = argomenti[0] == "archinstall" ? std::optional<mode_t>(022) : maschera_del_servizio();

    Descrittore ingresso_figlio, ingresso_nostro;
    if (ingresso) {
        auto tubo = TRY(base::crea_tubo());
        ingresso_figlio = std::move(tubo.lettura);
        ingresso_nostro = std::move(tubo.scrittura);
    } else {
        ingresso_figlio = Descrittore(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!ingresso_figlio) return std::unexpected(ErroreIO::sistema("open", errno));
    }
    auto tubo_uscita = TRY(base::crea_tubo());
    auto tubo_errore = TRY(base::crea_tubo());
    richiesta.ingresso = ingresso_figlio.get();
    richiesta.uscita = tubo_uscita.scrittura.get();
    richiesta.errore = tubo_errore.scrittura.get();
    auto comando = TRY(avvia_comando(richiesta));
    ingresso_figlio.chiudi();
    tubo_uscita.scrittura.chiudi();
    tubo_errore.scrittura.chiudi();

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
                        auto r = scrivi_ingresso(fd.get(), dati);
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
    TRY(drena(tubo_uscita.lettura, tubo_errore.lettura, comando.descrittore(), grezzo_uscita, grezzo_errore));
    const int stato = TRY(comando.fine());
    uscita.codice_uscita = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;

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
    for (auto riga : base::righe(testo, {.vuote = base::RigheVuote::saltate})) righe.emplace_back(riga);
    return righe;
}

}  // namespace lumora
