// How much the service's frame costs per request: `versione` round trips on the service socket
// against the same traffic on a line-echo server that does nothing but read and write back.
//
//   bench_versione [round trips per client, default 20000]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "servizio_banco.hpp"

namespace {

using banco::connetti;
using banco::indirizzo;
using banco::leggi_riga;
using banco::scrivi_tutto;

using Orologio = std::chrono::steady_clock;

// The reference: one thread per connection that writes every line back as it comes.
void server_eco(int ascolto) {
    // Any failed accept ends the loop and the echo server with it. Each connection gets its own
    // detached thread, so a slow client never holds up the others.
    for (;;) {
        int fd = ::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::thread([fd] {
            std::string resto, riga;
            while (leggi_riga(fd, resto, riga)) {
                // leggi_riga strips the line feed, so it is put back before echoing; a failed
                // write means the client has gone.
                riga.push_back('\n');
                if (!scrivi_tutto(fd, riga.data(), riga.size())) break;
            }
            ::close(fd);
        }).detach();
    }
}

struct Misura {
    double microsecondi_per_giro;  // mean round-trip time seen by one client
    double giri_al_secondo;        // all clients together
};

// Each client thread warms up, then spins on `via`, so that all measured loops start together. The
// total time runs from that release to the last join.
Misura misura(const std::string& socket, int clienti, int giri) {
    std::atomic<int> pronti{0};
    std::atomic<bool> via{false};
    std::vector<double> durate(static_cast<std::size_t>(clienti));
    std::vector<std::thread> fili;
    for (int c = 0; c < clienti; ++c) {
        // The capture by reference is valid because every thread is joined before misura returns.
        fili.emplace_back([&, c] {
            int fd = connetti(socket);
            if (fd < 0) std::abort();
            std::string resto, riga;
            // Each client sends the same request every time, with its own id, c + 1.
            const std::string richiesta = "{\"id\":" + std::to_string(c + 1) + ",\"metodo\":\"versione\"}\n";
            // Warm-up outside the measure.
            for (int i = 0; i < 100; ++i) {
                scrivi_tutto(fd, richiesta.data(), richiesta.size());
                // The result of the write is not checked; a peer that has gone shows up here
                // instead, as a failed read, and aborts the run.
                if (!leggi_riga(fd, resto, riga)) std::abort();
            }
            // The count goes up only after warm-up, so connection setup and the first replies stay
            // out of the measure.
            ++pronti;
            while (!via.load()) std::this_thread::yield();
            auto inizio = Orologio::now();
            for (int i = 0; i < giri; ++i) {
                scrivi_tutto(fd, richiesta.data(), richiesta.size());
                if (!leggi_riga(fd, resto, riga)) std::abort();
            }
            // Each thread writes only its own slot, and the slots are read after the joins, so no
            // lock is needed.
            durate[static_cast<std::size_t>(c)] = std::chrono::duration<double>(Orologio::now() - inizio).count();
            ::close(fd);
        });
    }
    while (pronti.load() < clienti) std::this_thread::yield();
    auto inizio = Orologio::now();
    via = true;
    for (auto& f : fili) f.join();
    double totale = std::chrono::duration<double>(Orologio::now() - inizio).count();
    double somma = 0;
    for (double d : durate) somma += d;
    // For example, with 32 clients each running 2500 round trips in 0.5 s, each client sees 200 us
    // per round trip; if the whole run takes 0.55 s, the rate is 80000 / 0.55, about 145455 per
    // second.
    return {somma / clienti / giri * 1e6, clienti * static_cast<double>(giri) / totale};
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so bad input also exits with status 2.
    int giri = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (giri <= 0) return 2;

    // mkdtemp fills in the Xs in place, so the template must be a writable array.
    char modello[] = "/tmp/lumora-bench-XXXXXX";
    if (!::mkdtemp(modello)) return 1;
    const std::string cartella = modello;
    const std::string socket_servizio = cartella + "/servizio.sock";
    const std::string socket_eco = cartella + "/eco.sock";

    int ascolto = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto a = indirizzo(socket_eco);
    if (::bind(ascolto, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ascolto, SOMAXCONN) != 0) return 1;
    std::thread(server_eco, ascolto).detach();

    const pid_t pid = banco::avvia_servizio(cartella, socket_servizio);
    // Polls until the service accepts; that first connection only proves readiness and is closed
    // at once.
    const int pronto = banco::attendi_servizio(pid, socket_servizio);
    if (pronto < 0) return 1;
    ::close(pronto);

    std::printf("round trips per client: %d\n", giri);
    std::printf("%-8s %-9s %14s %16s\n", "clients", "server", "us/round trip", "round trips/s");
    for (int clienti : {1, 32}) {
        // With 32 clients each one runs giri / 8 round trips, and at least 1; the default 20000
        // gives 2500 each.
        Misura eco = misura(socket_eco, clienti, clienti == 1 ? giri : std::max(1, giri / 8));
        Misura servizio = misura(socket_servizio, clienti, clienti == 1 ? giri : std::max(1, giri / 8));
        std::printf("%-8d %-9s %14.2f %16.0f\n", clienti, "echo", eco.microsecondi_per_giro, eco.giri_al_secondo);
        std::printf("%-8d %-9s %14.2f %16.0f\n", clienti, "service", servizio.microsecondi_per_giro,
                    servizio.giri_al_secondo);
        // A ratio above 1 is the extra round-trip time that the service costs over a bare echo.
        std::printf("%-8d ratio service/echo (round-trip time): %.2f\n", clienti,
                    servizio.microsecondi_per_giro / eco.microsecondi_per_giro);
    }

    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(ascolto);
    // The error_code overload turns a failed cleanup into no exception and no exit status.
    std::error_code ec;
    std::filesystem::remove_all(cartella, ec);
    return 0;
}
