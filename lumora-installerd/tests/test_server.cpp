// The socket server: what it does with the socket path, the group, the connection limit, slow
// clients and the broadcast. Real service binary where the behaviour shows on its socket; the
// group and the broadcast through `servi` in this process, where the test can reach `Stato`.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "protocollo.hpp"
#include "prova_servizio.hpp"
#include "server.hpp"

using prova::CartellaTemporanea;
using prova::Cliente;
using prova::Servizio;
namespace fs = std::filesystem;

namespace {

const std::string repo = std::string(LUMORA_SERVIZIO_FIXTURE) + "/frame/repo.toml";
const std::string versione = R"({"id":1,"metodo":"versione"})";
const std::string risposta_versione =
    R"({"id":1,"risultato":{"api":1,"installazione":null,"modalita":"installer"}})";

std::vector<std::string> argomenti(const fs::path& socket) {
    return {"--modalita", "installer", "--simula", "--repo", repo, "--socket", socket.string()};
}

TEST(Server, CioCheTrovaAlPercorsoDelSocket) {
    CartellaTemporanea c;
    prova::Ambiente ambiente{c.percorso(), std::nullopt};

    // A socket left by a service that died: bound once, nobody listening.
    auto vecchio = c / "vecchio.sock";
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, vecchio.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    Servizio rimpiazza(argomenti(vecchio), vecchio, ambiente);
    ASSERT_TRUE(rimpiazza.pronto());
    EXPECT_EQ(rimpiazza.cliente().chiedi(versione), risposta_versione);

    // A running service on the path: the second one fails and the first goes on.
    auto secondo = prova::esegui(argomenti(vecchio), ambiente);
    EXPECT_FALSE(secondo.scaduta) << "the second service did not end by itself";
    EXPECT_EQ(secondo.stato, 1);
    EXPECT_EQ(secondo.stderr_, prova::riga_fallimento);
    EXPECT_EQ(rimpiazza.cliente().chiedi(versione), risposta_versione);

    // Anything else at the path is left exactly as it is.
    prova::scrivi(c / "file.sock", "dati");
    fs::create_directory(c / "cartella.sock");
    fs::create_symlink(c / "altrove", c / "link_rotto.sock");
    fs::create_symlink(vecchio, c / "link_vivo.sock");
    for (const char* nome : {"file.sock", "cartella.sock", "link_rotto.sock", "link_vivo.sock"}) {
        auto u = prova::esegui(argomenti(c / nome), ambiente);
        EXPECT_FALSE(u.scaduta) << nome << ": the service did not end by itself";
        EXPECT_EQ(u.stato, 1) << nome;
        EXPECT_EQ(u.stderr_, prova::riga_fallimento) << nome;
    }
    EXPECT_EQ(prova::leggi(c / "file.sock"), "dati");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(c / "cartella.sock")));
    EXPECT_EQ(fs::read_symlink(c / "link_rotto.sock"), c / "altrove");
    EXPECT_EQ(fs::read_symlink(c / "link_vivo.sock"), vecchio);
    EXPECT_FALSE(fs::exists(c / "altrove"));
}

TEST(Server, TrentaduePiuUna) {
    CartellaTemporanea c;
    auto socket = c / "s.sock";
    Servizio s(argomenti(socket), socket, {c.percorso(), std::nullopt});
    ASSERT_TRUE(s.pronto());
    // Each has been answered, so each is counted by the service.
    std::vector<Cliente> aperti;
    for (int i = 0; i < 32; ++i) {
        aperti.push_back(s.cliente());
        ASSERT_EQ(aperti.back().chiedi(versione), risposta_versione) << i;
    }
    Cliente in_piu = s.cliente();
    in_piu.invia(versione + "\n");
    EXPECT_EQ(in_piu.riga(), std::nullopt);  // closed without a byte

    aperti.front().chiudi();
    // The slot frees once both threads of the closed connection are gone; until then new
    // connections are closed at once, so keep trying until one is answered.
    std::optional<std::string> risposta;
    for (int tentativo = 0; tentativo < 20000 && !risposta; ++tentativo) {
        Cliente nuovo = s.cliente();
        risposta = nuovo.invia(versione + "\n") ? nuovo.riga() : std::nullopt;
        if (!risposta) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(risposta, risposta_versione);
    for (std::size_t i = 1; i < aperti.size(); ++i) EXPECT_EQ(aperti[i].chiedi(versione), risposta_versione);
}

TEST(Server, UnClienteCheNonLeggeVieneChiuso) {
    CartellaTemporanea c;
    auto socket = c / "s.sock";
    Servizio s(argomenti(socket), socket, {c.percorso(), std::nullopt});
    ASSERT_TRUE(s.pronto());
    Cliente lento = s.cliente();
    // The service gives up on the client two seconds after its writes stop going through; the
    // test's own deadline is far beyond that and bounds both the sending and the reading.
    constexpr int limite_s = 20;
    const auto scadenza = std::chrono::steady_clock::now() + std::chrono::seconds(limite_s);
    auto resto = [&] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(scadenza - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::int64_t>(ms.count(), 0));
    };
    // Far more replies than the socket buffers and the 128-line queue hold, none of them read.
    constexpr int richieste = 40000;
    std::string tutte;
    for (int i = 0; i < richieste; ++i) tutte += versione + "\n";
    // Sent until the service has closed the connection (or the deadline passed).
    for (std::size_t inviati = 0; inviati < tutte.size();) {
        pollfd p{lento.fd(), POLLOUT, 0};
        const int pronti = ::poll(&p, 1, resto());
        if (pronti < 0 && errno == EINTR) continue;
        if (pronti <= 0) break;
        const ssize_t n = ::send(lento.fd(), tutte.data() + inviati, tutte.size() - inviati, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) break;
        inviati += static_cast<std::size_t>(n);
    }

    // Read what the service managed to send, until it closes the connection.
    std::string ricevuto;
    bool chiusa = false;
    for (;;) {
        pollfd p{lento.fd(), POLLIN, 0};
        const int pronti = ::poll(&p, 1, resto());
        if (pronti < 0 && errno == EINTR) continue;
        if (pronti <= 0) break;
        char blocco[65536];
        const ssize_t n = ::recv(lento.fd(), blocco, sizeof blocco, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            chiusa = true;  // the end of input, or a reset
            break;
        }
        ricevuto.append(blocco, static_cast<std::size_t>(n));
    }
    ASSERT_TRUE(chiusa) << "the service still held a client that never reads after " << limite_s << " s";
    // Whole replies only, up to a last line the failed write may have cut.
    std::size_t righe = 0;
    for (std::size_t inizio = 0, fine; (fine = ricevuto.find('\n', inizio)) != std::string::npos; inizio = fine + 1) {
        ASSERT_EQ(ricevuto.substr(inizio, fine - inizio), risposta_versione);
        ++righe;
    }
    EXPECT_LT(righe, static_cast<std::size_t>(richieste));
    // Nobody else is affected.
    EXPECT_EQ(s.cliente().chiedi(versione), risposta_versione);
}

TEST(Recapita, CodaPienaToglieLIscrittoEBastaLui) {
    using namespace lumora;
    auto iscritto = [](std::uint64_t id) {
        return Iscritto{std::make_shared<CodaUscita>(), std::make_shared<std::atomic<bool>>(true), id};
    };
    std::vector<Iscritto> iscritti = {iscritto(1), iscritto(2), iscritto(3)};
    for (std::size_t i = 0; i < CodaUscita::capacita - 1; ++i) ASSERT_TRUE(iscritti[1].mittente->prova_invia("x"));
    auto pieno = iscritti[1];

    recapita(iscritti, "e1");  // fills the 128th place of subscriber 2
    ASSERT_EQ(iscritti.size(), 3u);
    recapita(iscritti, "e2");  // no room: subscriber 2 is dropped, the others keep their order
    ASSERT_EQ(iscritti.size(), 2u);
    EXPECT_EQ(iscritti[0].id, 1u);
    EXPECT_EQ(iscritti[1].id, 3u);
    EXPECT_FALSE(pieno.viva->load());
    EXPECT_TRUE(iscritti[0].viva->load());

    std::string riga;
    for (auto& i : iscritti) {
        ASSERT_EQ(i.mittente->ricevi(riga, std::chrono::milliseconds(0)), CodaUscita::Ricezione::riga);
        EXPECT_EQ(riga, "e1");
        ASSERT_EQ(i.mittente->ricevi(riga, std::chrono::milliseconds(0)), CodaUscita::Ricezione::riga);
        EXPECT_EQ(riga, "e2");
    }
    // A queue whose writer has gone refuses at once.
    iscritti[0].mittente->chiudi_ricezione();
    recapita(iscritti, "e3");
    ASSERT_EQ(iscritti.size(), 1u);
    EXPECT_EQ(iscritti[0].id, 3u);

    iscritti.push_back(iscritto(4));
    iscritti.push_back(iscritto(3));
    rimuovi_iscritto(iscritti, 3);
    ASSERT_EQ(iscritti.size(), 1u);
    EXPECT_EQ(iscritti[0].id, 4u);
}

// `servi` on a thread of this process; the thread stays blocked in accept until the test ends.
std::shared_ptr<lumora::Stato> servi_qui(const fs::path& radice, const fs::path& socket, bool simulazione) {
    auto stato = std::make_shared<lumora::Stato>(lumora::Modalita::installer, radice,
                                                 std::make_shared<lumora::EsecutoreSimulato>(), lumora::Repo{});
    stato->simulazione = simulazione;
    std::thread([stato, socket] { (void)lumora::servi(stato, socket); }).detach();
    // A connection is taken as soon as the socket listens, before its mode and group are set; an
    // answer comes only from the accept loop, which starts after them.
    for (int i = 0; i < 12000; ++i) {
        if (auto c = Cliente::connetti(socket)) {
            EXPECT_EQ(c->chiedi(versione), risposta_versione);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return stato;
}

TEST(Server, GruppoDaEtcGroup) {
    const std::string assente =
        "lumora-installerd: gruppo lumora-installer assente; socket mantiene il gruppo corrente\n";
    struct Caso {
        const char* nome;
        std::optional<std::string> group;  // none: no etc/group at all
        bool simulazione;
        gid_t gruppo;
        std::string messaggio;
    };
    const std::vector<Caso> casi = {
        {"riga valida", "root:x:0:\nlumora-installer:x:970:ada,bruno\n", false, 970, ""},
        {"prima non numerica poi valida", "lumora-installer:x:abc:\nlumora-installer:x:971:\n", false, 971, ""},
        {"segno piu e CR LF, ultima riga senza a capo", "wheel:x:1:\r\nlumora-installer:x:+972\r\n", false, 972, ""},
        {"senza a capo finale", "lumora-installer:x:973", false, 973, ""},
        {"nome diverso o in maiuscolo", "lumora:x:5:\nLumora-installer:x:6:\n", false, 0, assente},
        {"numero oltre 32 bit, negativo, vuoto, due segni",
         "lumora-installer:x:4294967296:\nlumora-installer:x:-5:\nlumora-installer:x::\nlumora-installer:x:++7:\n",
         false, 0, assente},
        {"troppo pochi campi", "lumora-installer:x\n", false, 0, assente},
        {"CR in una riga che non finisce con a capo", "lumora-installer:x:974\r", false, 0, assente},
        {"senza etc/group", std::nullopt, false, 0, assente},
        {"in simulazione non si legge", "lumora-installer:x:975:\n", true, 0, ""},
    };
    for (const auto& caso : casi) {
        CartellaTemporanea radice;
        if (caso.group) prova::scrivi(radice / "etc/group", *caso.group);
        auto socket = radice / "s.sock";
        testing::internal::CaptureStderr();
        auto stato = servi_qui(radice.percorso(), socket, caso.simulazione);
        std::string scritto = testing::internal::GetCapturedStderr();
        struct stat st {};
        ASSERT_EQ(::lstat(socket.c_str(), &st), 0) << caso.nome;
        EXPECT_EQ(st.st_gid, caso.gruppo) << caso.nome;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << caso.nome;
        EXPECT_EQ(scritto, caso.messaggio) << caso.nome;
    }
}

TEST(Server, EventiNelloStessoOrdinePerTutti) {
    CartellaTemporanea c;
    auto socket = c / "s.sock";
    auto stato = servi_qui(c.percorso(), socket, true);
    std::vector<Cliente> clienti;
    for (int i = 0; i < 4; ++i) clienti.push_back(*Cliente::connetti(socket));
    // The first client never sends anything; the others have one request answered first.
    for (std::size_t i = 1; i < clienti.size(); ++i) ASSERT_EQ(clienti[i].chiedi(versione), risposta_versione);
    for (int i = 0; i < 12000; ++i) {
        {
            std::lock_guard blocco(stato->mutex_iscritti);
            if (stato->iscritti.size() == clienti.size()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Fewer than 128 in all, so no queue can fill even if its writer never ran meanwhile.
    constexpr int per_filo = 60;
    auto diffondi_da = [&](const char* filo) {
        for (int n = 0; n < per_filo; ++n)
            lumora::diffondi(*stato, lumora::riga_evento("avanzamento", {{"filo", filo}, {"n", n}}));
    };
    std::thread a(diffondi_da, "a"), b(diffondi_da, "b");
    a.join();
    b.join();

    std::vector<std::vector<std::string>> ricevuti;
    for (auto& cliente : clienti) {
        std::vector<std::string> righe;
        for (int i = 0; i < 2 * per_filo; ++i) righe.push_back(cliente.riga().value_or("<fine>"));
        ricevuti.push_back(righe);
    }
    for (std::size_t i = 1; i < ricevuti.size(); ++i) EXPECT_EQ(ricevuti[i], ricevuti[0]) << i;
    // Each thread's own events in its order, interleaved with the other's.
    int attesi_a = 0, attesi_b = 0;
    for (const auto& riga : ricevuti[0]) {
        auto evento = nlohmann::json::parse(riga);
        EXPECT_EQ(evento["evento"], "avanzamento");
        int& atteso = evento["filo"] == "a" ? attesi_a : attesi_b;
        EXPECT_EQ(evento["n"], atteso++);
    }
    EXPECT_EQ(attesi_a, per_filo);
    EXPECT_EQ(attesi_b, per_filo);
    // A connection that closes leaves the subscribers.
    clienti[0].chiudi();
    for (int i = 0; i < 12000; ++i) {
        {
            std::lock_guard blocco(stato->mutex_iscritti);
            if (stato->iscritti.size() == clienti.size() - 1) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard blocco(stato->mutex_iscritti);
    EXPECT_EQ(stato->iscritti.size(), clienti.size() - 1);
}

// Replies and large events on one connection at once: every line arrives whole, replies in the
// order of their requests and events in the order of their broadcasts.
TEST(Server, RisposteEdEventiNonSiMescolano) {
    CartellaTemporanea c;
    auto socket = c / "s.sock";
    auto stato = servi_qui(c.percorso(), socket, true);
    Cliente cliente = *Cliente::connetti(socket);
    ASSERT_EQ(cliente.chiedi(versione), risposta_versione);  // subscribed from here on
    // Fewer lines in all than a queue holds, so none can be dropped however the threads run.
    constexpr int richieste = 60, eventi = 40;
    const std::string carico(100'000, 'x');  // far more than one write takes at once
    std::thread diffusore([&] {
        for (int n = 0; n < eventi; ++n)
            lumora::diffondi(*stato, lumora::riga_evento("avanzamento", {{"n", n}, {"carico", carico}}));
    });
    std::string tutte;
    for (int i = 1; i <= richieste; ++i) tutte += R"({"id":)" + std::to_string(i) + R"(,"metodo":"versione"})" + "\n";
    ASSERT_TRUE(cliente.invia(tutte));
    int id_atteso = 1, n_atteso = 0;
    while (id_atteso <= richieste || n_atteso < eventi) {
        auto riga = cliente.riga();
        ASSERT_TRUE(riga) << "connection ended at id " << id_atteso << ", event " << n_atteso;
        auto json = nlohmann::json::parse(*riga, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << riga->substr(0, 200);
        if (json.contains("evento")) {
            EXPECT_EQ(json["n"], n_atteso++);
            EXPECT_EQ(json["carico"], carico);
        } else {
            EXPECT_EQ(json["id"], id_atteso++);
        }
    }
    diffusore.join();
}

// Many clients pipelining requests while another thread broadcasts events of every size, some far
// larger than one write: every line arrives whole and exactly once, replies in request order and
// events in broadcast order. Requests and events are sent in windows, so that no queue ever
// holds more than a fraction of its 128 lines and no connection may be dropped.
TEST(Server, CaricoDaMoltiClientiSenzaRigheMescolate) {
    CartellaTemporanea c;
    auto socket = c / "s.sock";
    auto stato = servi_qui(c.percorso(), socket, true);
    constexpr int clienti = 32, richieste = 2000, finestra = 32, eventi = 200;

    std::vector<std::string> righe_evento;
    for (int n = 0; n < eventi; ++n) {
        std::string carico(static_cast<std::size_t>((n * 7919) % 150'000 + 1), static_cast<char>('a' + n % 26));
        righe_evento.push_back(lumora::riga_evento("avanzamento", {{"n", n}, {"carico", carico}}));
    }
    auto risposta = [](int id) {
        return R"({"id":)" + std::to_string(id) + R"(,"risultato":{"api":1,"installazione":null,"modalita":"installer"}})";
    };

    // The connection of `servi_qui` may still hold its slot: retry until each one is answered.
    std::vector<Cliente> aperti;
    for (int i = 0; i < clienti; ++i) {
        std::optional<Cliente> cliente;
        for (int tentativo = 0; tentativo < 20000 && !cliente; ++tentativo) {
            cliente = Cliente::connetti(socket);
            if (cliente && cliente->chiedi(versione) != risposta_versione) cliente.reset();
            if (!cliente) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(cliente) << i;
        // A safety stop only: a hung service fails the test instead of holding it for ever.
        timeval limite{120, 0};
        ::setsockopt(cliente->fd(), SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
        aperti.push_back(std::move(*cliente));
    }

    std::mutex mutex;
    std::condition_variable avanzato;
    std::vector<int> eventi_letti(clienti, 0);
    std::atomic<bool> fermo{false};
    std::vector<std::string> errori(clienti);

    std::thread diffusore([&] {
        for (int n = 0; n < eventi; ++n) {
            std::unique_lock blocco(mutex);
            bool pronti = avanzato.wait_for(blocco, std::chrono::seconds(120), [&] {
                return fermo.load() || *std::min_element(eventi_letti.begin(), eventi_letti.end()) + finestra > n;
            });
            blocco.unlock();
            if (!pronti || fermo.load()) return;
            lumora::diffondi(*stato, righe_evento[static_cast<std::size_t>(n)]);
        }
    });

    std::vector<std::thread> fili;
    for (int k = 0; k < clienti; ++k) {
        fili.emplace_back([&, k] {
            Cliente& cliente = aperti[static_cast<std::size_t>(k)];
            int inviate = 0, risposte = 0, letti = 0;
            auto errore = [&](std::string testo) {
                errori[static_cast<std::size_t>(k)] = std::move(testo);
                std::lock_guard blocco(mutex);
                fermo = true;
                avanzato.notify_all();
            };
            while (risposte < richieste || letti < eventi) {
                if (inviate == risposte && inviate < richieste) {
                    std::string lotto;
                    for (int i = 0; i < finestra && inviate < richieste; ++i)
                        lotto += R"({"id":)" + std::to_string(++inviate) + R"(,"metodo":"versione"})" + "\n";
                    if (!cliente.invia(lotto)) return errore("send failed");
                }
                auto riga = cliente.riga();
                if (!riga) return errore("connection ended at reply " + std::to_string(risposte) + ", event " +
                                         std::to_string(letti));
                if (riga->starts_with(R"({"carico")")) {
                    if (letti >= eventi || *riga != righe_evento[static_cast<std::size_t>(letti)])
                        return errore("event " + std::to_string(letti) + " wrong: " + riga->substr(0, 80));
                    std::lock_guard blocco(mutex);
                    eventi_letti[static_cast<std::size_t>(k)] = ++letti;
                    avanzato.notify_all();
                } else if (risposte >= richieste || *riga != risposta(risposte + 1)) {
                    return errore("reply " + std::to_string(risposte + 1) + " wrong: " + riga->substr(0, 80));
                } else {
                    ++risposte;
                }
                if (fermo) return;
            }
        });
    }
    for (auto& filo : fili) filo.join();
    {
        std::lock_guard blocco(mutex);
        fermo = true;
        avanzato.notify_all();
    }
    diffusore.join();
    for (int k = 0; k < clienti; ++k) EXPECT_EQ(errori[static_cast<std::size_t>(k)], "") << "client " << k;
}

// A write that times out halfway leaves half a line on the socket: from then on nothing else may
// be written to it, or a reply would be glued to that half line. A thread plays the reader,
// trying all along to take the socket for a reply of its own.
TEST(Scrittore, DopoUnaScritturaInterrottaIlSocketNonSiRiprende) {
    using namespace lumora;
    for (int giro = 0; giro < 300; ++giro) {
        int coppia[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, coppia), 0);
        Descrittore nostro(coppia[0]), servizio(coppia[1]);
        // Short, so that each round's write gives up soon; the peer never reads meanwhile.
        timeval scadenza{0, 1000};
        ASSERT_EQ(::setsockopt(servizio.get(), SOL_SOCKET, SO_SNDTIMEO, &scadenza, sizeof scadenza), 0);
        auto coda = std::make_shared<CodaUscita>();
        auto viva = std::make_shared<std::atomic<bool>>(true);
        ASSERT_TRUE(coda->prova_invia(std::string(1 << 20, 'e')));  // far more than the socket buffers
        std::atomic<bool> finito{false};
        int fd = ::fcntl(servizio.get(), F_DUPFD_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        std::thread scrittore([&, copia = Descrittore(fd)]() mutable {
            scrittore_connessione(coda, viva, std::move(copia));
            finito = true;
        });
        bool preso = false;
        while (!finito && !preso) {
            if (coda->prendi_socket()) {
                preso = true;
                (void)coda->rilascia("");
            }
        }
        scrittore.join();
        EXPECT_FALSE(preso) << "round " << giro;
        EXPECT_FALSE(coda->prendi_socket());
        if (preso) break;
    }
}

}  // namespace
