// The accept loop under a full descriptor table: the real service, started with a low limit of
// open descriptors, meets EMFILE when clients fill its table; it must wait and accept again,
// and serve once the clients have left.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include "prova_servizio.hpp"

namespace {

using namespace std::chrono_literals;

const std::string repo_fixture = std::string(LUMORA_SERVIZIO_FIXTURE) + "/frame/repo.toml";
const std::string richiesta = R"({"id":1,"metodo":"versione"})";
const std::string risposta = R"({"id":1,"risultato":{"api":1,"installazione":null,"modalita":"installer"}})";

enum class Esito { risposta, fine, silenzio };

// What each client got within the deadline: its reply, the end of input, or nothing at all
// (a connection the service has not accepted yet).
std::vector<Esito> raccogli(std::vector<prova::Cliente>& clienti, std::chrono::milliseconds attesa) {
    std::vector<Esito> esiti(clienti.size(), Esito::silenzio);
    std::vector<std::string> letti(clienti.size());
    const auto limite = std::chrono::steady_clock::now() + attesa;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> quale;
        for (std::size_t i = 0; i < clienti.size(); ++i)
            if (esiti[i] == Esito::silenzio) {
                fds.push_back({clienti[i].fd(), POLLIN, 0});
                quale.push_back(i);
            }
        const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        if (fds.empty() || resto <= 0ms) break;
        if (::poll(fds.data(), fds.size(), static_cast<int>(resto.count())) <= 0) continue;
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            const std::size_t i = quale[k];
            char blocco[4096];
            const ssize_t n = ::recv(fds[k].fd, blocco, sizeof blocco, MSG_DONTWAIT);
            if (n > 0) {
                letti[i].append(blocco, static_cast<std::size_t>(n));
                if (letti[i].find('\n') != std::string::npos) {
                    EXPECT_EQ(letti[i], risposta + "\n") << "client " << i;
                    esiti[i] = Esito::risposta;
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                esiti[i] = Esito::fine;
            }
        }
    }
    return esiti;
}

// One run under the given limit; true when some connections were left waiting unaccepted, which
// only a full table does (the limit of 32 would close them at once).
bool con_limite(rlim_t limite_descrittori) {
    prova::CartellaTemporanea cartella;
    const auto socket = cartella / "s.sock";
    prova::Servizio servizio({"--modalita", "installer", "--simula", "--repo", repo_fixture, "--socket", socket.string()},
                             socket, prova::Ambiente{cartella.percorso(), std::nullopt, limite_descrittori});
    EXPECT_TRUE(servizio.pronto());
    if (!servizio.pronto()) return false;

    // A few served connections fill the table, well before the limit of 32 connections.
    std::vector<prova::Cliente> clienti;
    for (int i = 0; i < 40; ++i) {
        auto c = prova::Cliente::connetti(socket);
        EXPECT_TRUE(c) << "client " << i;
        if (!c) return false;
        EXPECT_TRUE(c->invia(richiesta + "\n"));
        clienti.push_back(std::move(*c));
    }
    const auto esiti = raccogli(clienti, 3s);
    std::size_t servite = 0, in_attesa = 0;
    for (auto e : esiti) {
        servite += e == Esito::risposta;
        in_attesa += e == Esito::silenzio;
    }
    EXPECT_GT(servite, 0u) << "limit " << limite_descrittori;
    // Give the accept loop time to meet the full table again and again.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(servizio.finito()) << "limit " << limite_descrittori << ": the service ended: " << servizio.ferma();
    if (servizio.finito()) return in_attesa > 0;

    clienti.clear();
    // Once the clients have left, the service serves again.
    const auto limite = std::chrono::steady_clock::now() + 20s;
    bool servito = false;
    while (!servito && std::chrono::steady_clock::now() < limite && !servizio.finito()) {
        auto c = prova::Cliente::connetti(socket);
        if (!c) break;
        timeval scadenza{2, 0};
        ::setsockopt(c->fd(), SOL_SOCKET, SO_RCVTIMEO, &scadenza, sizeof scadenza);
        servito = c->chiedi(richiesta) == risposta;
    }
    EXPECT_TRUE(servito) << "limit " << limite_descrittori;
    EXPECT_FALSE(servizio.finito()) << "limit " << limite_descrittori;
    return in_attesa > 0;
}

// How many descriptors the service holds at rest: what it inherits from whoever ran the test
// (CTest, a shell, a debugger) varies, so the limits below are counted from here.
rlim_t descrittori_a_riposo() {
    prova::CartellaTemporanea cartella;
    const auto socket = cartella / "s.sock";
    prova::Servizio servizio({"--modalita", "installer", "--simula", "--repo", repo_fixture, "--socket", socket.string()},
                             socket, prova::Ambiente{.tmpdir = cartella.percorso(), .umask = std::nullopt});
    EXPECT_TRUE(servizio.pronto());
    rlim_t aperti = 0;
    std::error_code ec;
    for (auto it = prova::fs::directory_iterator("/proc/" + std::to_string(servizio.pid()) + "/fd", ec);
         !ec && it != prova::fs::directory_iterator(); it.increment(ec))
        ++aperti;
    EXPECT_GT(aperti, 0u);
    return aperti;
}

// Whether the last connection fills the table exactly depends on how many descriptors each
// connection takes; of two limits one apart, one always makes accept meet EMFILE. Both sit a
// few descriptors above the service at rest, far below the limit of 32 connections.
TEST(Accettazione, TabellaDeiDescrittoriPienaNonFermaIlServizio) {
    const rlim_t riposo = descrittori_a_riposo();
    bool piena = false;
    for (rlim_t limite : {riposo + 8, riposo + 9}) piena = con_limite(limite) || piena;
    EXPECT_TRUE(piena) << "the descriptor table never filled (" << riposo << " descriptors at rest)";
}

}  // namespace
