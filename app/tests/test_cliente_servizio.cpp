// ClienteServizio and ConnessioneDemone against the real `lumora-installerd --simula` on a
// temporary socket, and ClienteServizio's reconnection and event forwarding against a scripted
// peer.

#include "cliente_servizio.hpp"

#include <condition_variable>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "pari.hpp"

using lumora::app::ConnessioneDemone;
using lumora::app::EsitoChiamata;
using lumora::app::ErroreComando;
using lumora::app::ClienteServizio;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const EsitoChiamata demone = std::unexpected(ErroreComando::nuovo("demone"));

// The real service in simulation; killed when dropped.
class ServizioReale {
public:
    ServizioReale(const prova::CartellaTemporanea& cartella) : socket_(cartella / "s.sock") {
        std::filesystem::create_directories(cartella / "tmp");
        prova::scrivi(cartella / "repo.toml", "nome = \"lumora\"\nserver = \"https://repo.example/$arch\"\n"
                                               "url_chiave = \"https://repo.example/k.gpg\"\nimpronta = \"ABCDEF\"\n");
        std::string tmp = (cartella / "tmp").string(), repo = (cartella / "repo.toml").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            int nulla = ::open("/dev/null", O_WRONLY);
            ::dup2(nulla, 1);
            ::setenv("TMPDIR", tmp.c_str(), 1);
            ::execl(LUMORA_INSTALLERD, LUMORA_INSTALLERD, "--modalita", "installer", "--simula", "--socket",
                    socket_.c_str(), "--repo", repo.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Waits for the event "the socket accepts", bounded far beyond a healthy start.
        for (int i = 0; i < 12000; ++i) {
            if (ConnessioneDemone::apri(socket_, 1, 0ms)) return;
            int stato;
            if (::waitpid(pid_, &stato, WNOHANG) == pid_) break;
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the service did not start";
    }
    ~ServizioReale() { uccidi(); }
    void ferma() { ::kill(pid_, SIGSTOP); }
    void riprendi() { ::kill(pid_, SIGCONT); }
    void uccidi() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int stato;
        ::waitpid(pid_, &stato, 0);
        pid_ = -1;
    }

private:
    std::filesystem::path socket_;
    pid_t pid_ = -1;
};

void attendi_tentativo(const ClienteServizio& s) {
    prova::attendi_che([&] { return !s.in_connessione(); }, "the connection attempt to end");
}

// A call that keeps being made until a connection stands; every failure is `demone`.
EsitoChiamata chiama_finche_connesso(ClienteServizio& s, const char* metodo, json parametri = json::object()) {
    for (int i = 0; i < 3; ++i) {
        attendi_tentativo(s);
        auto esito = s.chiama(metodo, parametri);
        if (esito || esito.error() != ErroreComando::nuovo("demone")) return esito;
    }
    return demone;
}

struct Eventi {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<json> ricevuti;
    lumora::app::GestoreEvento gestore() {
        return [this](json e) {
            std::lock_guard b(mutex);
            ricevuti.push_back(std::move(e));
            cv.notify_all();
        };
    }
    // What came so far once `quanti` events came; fewer, with a failure, at the deadline.
    std::vector<json> attendi(std::size_t quanti) {
        std::unique_lock b(mutex);
        if (!cv.wait_for(b, prova::scadenza, [&] { return ricevuti.size() >= quanti; }))
            ADD_FAILURE() << "only " << ricevuti.size() << " of " << quanti << " events within "
                          << prova::scadenza.count() << " s";
        return ricevuti;
    }
};

}  // namespace

TEST(ClienteServizio, AvviatoDopoIlCliente) {
    prova::CartellaTemporanea cartella;
    auto s = ClienteServizio::avvia(cartella / "s.sock", 1, 0ms, [](json) {});
    attendi_tentativo(*s);
    EXPECT_EQ(s->chiama("versione", json::object()), demone);
    ServizioReale servizio(cartella);
    // The first call after the service came up still finds no connection and starts one.
    attendi_tentativo(*s);
    EXPECT_EQ(s->chiama("versione", json::object()), demone);
    attendi_tentativo(*s);
    auto versione = s->chiama("versione", json::object());
    ASSERT_TRUE(versione.has_value()) << versione.error().codice;
    EXPECT_EQ(versione->value("modalita", ""), "installer");
    // An error of the service passes through with its code.
    auto rifiuto = s->chiama("crea_account", json::object());
    ASSERT_FALSE(rifiuto.has_value());
    EXPECT_NE(rifiuto.error().codice, "demone");
}

TEST(ClienteServizio, ServizioUccisoMentreDueChiamateAttendonoERiavviato) {
    prova::CartellaTemporanea cartella;
    std::optional<ServizioReale> servizio(std::in_place, cartella);
    auto aperta = ConnessioneDemone::apri(cartella / "s.sock", 1, 0ms);
    ASSERT_TRUE(aperta.has_value());
    auto connessione = *aperta;
    // A stopped service answers nothing; without the close both calls would wait out their
    // long time-out.
    servizio->ferma();
    auto prima = std::async(std::launch::async,
                            [&] { return connessione->chiama("versione", json::object(), prova::attesa_lunga); });
    auto seconda = std::async(std::launch::async,
                              [&] { return connessione->chiama("versione", json::object(), prova::attesa_lunga); });
    servizio->uccidi();
    EXPECT_EQ(prova::entro_scadenza(prima, "the first waiting call"), demone);
    EXPECT_EQ(prova::entro_scadenza(seconda, "the second waiting call"), demone);
    EXPECT_FALSE(connessione->aperta());

    auto s = ClienteServizio::avvia(cartella / "s.sock", 1, 0ms, [](json) {});
    attendi_tentativo(*s);
    EXPECT_EQ(s->chiama("versione", json::object()), demone);
    servizio.emplace(cartella);
    EXPECT_TRUE(chiama_finche_connesso(*s, "versione").has_value());
    servizio->uccidi();
    servizio.emplace(cartella);
    // The stored connection is closed now: the next call fails and reconnects.
    EXPECT_TRUE(chiama_finche_connesso(*s, "versione").has_value());
}

TEST(ClienteServizio, RichiestaAlLimiteAccettataDalServizio) {
    prova::CartellaTemporanea cartella;
    ServizioReale servizio(cartella);
    auto aperta = ConnessioneDemone::apri(cartella / "s.sock", 1, 0ms);
    ASSERT_TRUE(aperta.has_value());
    // The request ids of this program stay single-digit up to here, as for id 1: {"id":1,"metodo":"versione","parametri":{"x":"…"}}.
    const std::size_t vuota = json{{"id", 1}, {"metodo", "versione"}, {"parametri", {{"x", ""}}}}.dump().size();
    auto esatta = (*aperta)->chiama("versione", json{{"x", std::string(1024 * 1024 - 1 - vuota, 'x')}}, 30s);
    EXPECT_TRUE(esatta.has_value());
    auto oltre = (*aperta)->chiama("versione", json{{"x", std::string(1024 * 1024 - vuota, 'x')}}, 30s);
    EXPECT_EQ(oltre, EsitoChiamata(std::unexpected(ErroreComando::nuovo("parametri"))));
    EXPECT_TRUE((*aperta)->aperta());
}

TEST(ClienteServizio, AttesaPerMetodo) {
    prova::CartellaTemporanea cartella;
    ServizioReale servizio(cartella);
    auto aperta = ConnessioneDemone::apri(cartella / "s.sock", 1, 0ms);
    ASSERT_TRUE(aperta.has_value());
    const struct {
        const char* metodo;
        std::chrono::milliseconds attesa;
    } casi[] = {{"connetti", 120s}, {"versione", 30s}, {"installa", 30s}, {"Connetti", 30s}, {"connetti ", 30s}};
    for (const auto& caso : casi) EXPECT_EQ(ClienteServizio::attesa_per(**aperta, caso.metodo), caso.attesa) << caso.metodo;
}

TEST(ClienteServizio, EventiInoltratiAncheDopoLaRiconnessione) {
    prova::CartellaTemporanea cartella;
    prova::Pari pari(cartella / "s.sock");
    Eventi eventi;
    auto s = ClienteServizio::avvia(cartella / "s.sock", 1, 0ms, eventi.gestore());
    ASSERT_TRUE(pari.accetta());
    pari.invia("{\"evento\":\"avanzamento\",\"percento\":5}\n");
    EXPECT_EQ(eventi.attendi(1).back(), json::parse(R"({"evento":"avanzamento","percento":5})"));

    // The service goes away: calls fail with `demone`, and one that finds the connection
    // closed starts a reconnection, which the peer accepts.
    pari.chiudi();
    std::atomic<bool> accettato{false};
    std::thread accoglie([&] {
        if (!pari.accetta()) return;
        accettato = true;
        // A call that already reached the new connection gets an answer at once.
        while (auto riga = pari.riga())
            pari.invia("{\"errore\":{\"codice\":\"occupato\"},\"id\":" +
                       std::to_string(json::parse(*riga)["id"].get<std::uint64_t>()) + "}\n");
    });
    const auto fine = std::chrono::steady_clock::now() + prova::scadenza;
    while (!accettato && std::chrono::steady_clock::now() < fine) {
        auto esito = s->chiama("versione", json::object());
        EXPECT_FALSE(esito.has_value());
        if (esito) break;
        EXPECT_TRUE(esito.error().codice == "demone" || esito.error().codice == "occupato");
    }
    if (!accettato) {
        ADD_FAILURE() << "no reconnection within " << prova::scadenza.count() << " s";
        s.reset();
        accoglie.join();
        return;
    }
    pari.invia("{\"evento\":\"esito\",\"ok\":true}\n");
    auto tutti = eventi.attendi(2);
    EXPECT_EQ(tutti.back(), json::parse(R"({"evento":"esito","ok":true})"));
    s.reset();  // closes the connection, which ends the peer's loop
    accoglie.join();
}

TEST(ClienteServizio, UnaConnessioneApertaNonVieneSostituita) {
    // A call that found the old connection closed may ask for a new one just after another
    // call's attempt stored it: the open connection stays, and calls keep reaching the peer
    // on it.
    prova::CartellaTemporanea cartella;
    prova::Pari pari(cartella / "s.sock");
    auto s = ClienteServizio::avvia(cartella / "s.sock", 1, 0ms, [](json) {});
    ASSERT_TRUE(pari.accetta());
    attendi_tentativo(*s);
    s->avvia_connessione();
    attendi_tentativo(*s);
    auto esito = std::async(std::launch::async, [&] { return s->chiama("versione", json::object()); });
    auto riga = pari.riga();
    ASSERT_TRUE(riga.has_value()) << "the client closed its open connection";
    pari.invia("{\"id\":" + std::to_string(json::parse(*riga)["id"].get<std::uint64_t>()) + ",\"risultato\":7}\n");
    EXPECT_EQ(prova::entro_scadenza(esito, "the call on the open connection"), EsitoChiamata(json(7)));
}

TEST(ClienteServizio, ParametriPiuProfondiDelServizioRifiutatiSenzaChiudere) {
    prova::CartellaTemporanea cartella;
    ServizioReale servizio(cartella);
    auto aperta = ConnessioneDemone::apri(cartella / "s.sock", 1, 0ms);
    ASSERT_TRUE(aperta.has_value());
    auto connessione = *aperta;
    // {"x":[[…]]} of `livelli` levels; the request object adds one.
    auto annidati = [](std::size_t livelli) {
        return json::parse("{\"x\":" + std::string(livelli - 1, '[') + std::string(livelli - 1, ']') + "}");
    };
    // 126 levels of parameters make a request of 127, the deepest the service reads.
    auto al_limite = connessione->chiama("versione", annidati(126), prova::attesa_lunga);
    EXPECT_TRUE(al_limite.has_value()) << al_limite.error().codice;

    // One level more is refused here, at once, and a call already waiting is not disturbed.
    servizio.ferma();
    auto in_attesa = std::async(std::launch::async,
                                [&] { return connessione->chiama("versione", json::object(), prova::attesa_lunga); });
    auto profonda = std::async(std::launch::async,
                               [&] { return connessione->chiama("versione", annidati(127), prova::attesa_lunga); });
    const bool subito = profonda.wait_for(prova::scadenza) == std::future_status::ready;
    servizio.riprendi();
    EXPECT_TRUE(subito) << "the deep call waited for the service";
    EXPECT_EQ(profonda.get(), EsitoChiamata(std::unexpected(ErroreComando::nuovo("parametri"))));
    auto altra = prova::entro_scadenza(in_attesa, "the waiting call");
    EXPECT_TRUE(altra.has_value()) << altra.error().codice;
    EXPECT_TRUE(connessione->aperta());
}
