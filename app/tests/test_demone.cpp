// ConnessioneDemone against a scripted peer that sends the lines the wizard must survive.

#include "demone.hpp"

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pari.hpp"

using lumora::app::ConnessioneDemone;
using lumora::app::EsitoChiamata;
using lumora::app::ErroreComando;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Connessione {
    prova::CartellaTemporanea cartella;
    prova::Pari pari{cartella / "s.sock"};
    std::shared_ptr<ConnessioneDemone> connessione;

    Connessione() {
        auto aperta = ConnessioneDemone::apri(cartella / "s.sock", 1, 0ms);
        if (!aperta) std::abort();
        connessione = *aperta;
        pari.accetta();  // a failure is reported; the test then fails on what it expects
    }
    std::future<EsitoChiamata> chiama(std::chrono::milliseconds attesa = prova::attesa_lunga) {
        return std::async(std::launch::async, [c = connessione, attesa] { return c->chiama("versione", json::object(), attesa); });
    }
    // The id of the next request line the peer reads.
    std::uint64_t id_richiesta() {
        auto riga = pari.riga();
        if (!riga) return 0;
        return json::parse(*riga).at("id").get<std::uint64_t>();
    }
};

std::string annidato(std::size_t livelli) {
    return std::string(livelli, '[') + std::string(livelli, ']');
}

// A reply line of exactly `lunghezza` bytes, newline included.
std::string riga_lunga(std::uint64_t id, std::size_t lunghezza) {
    std::string vuota = "{\"id\":" + std::to_string(id) + ",\"risultato\":\"\"}\n";
    std::string riga = vuota;
    riga.insert(riga.size() - 3, std::string(lunghezza - vuota.size(), 'x'));
    return riga;
}

struct CasoRisposta {
    const char* nome;
    std::function<std::string(std::uint64_t)> righe;  // what the peer sends for request `id`
    std::function<EsitoChiamata(std::uint64_t)> atteso;
    bool resta_aperta;
    bool chiudi_dopo = false;  // the peer closes after sending
};

std::function<EsitoChiamata(std::uint64_t)> fisso(EsitoChiamata e) {
    return [e](std::uint64_t) { return e; };
}

ErroreComando errore(const char* codice, std::optional<std::string> dettaglio = std::nullopt) {
    return {codice, std::move(dettaglio)};
}

}  // namespace

TEST(ConnessioneDemone, OgniRigaDelServizio) {
    auto id_ = [](std::uint64_t id) { return std::to_string(id); };
    const std::vector<CasoRisposta> casi = {
        {"risultato", [&](auto id) { return "{\"id\":" + id_(id) + ",\"risultato\":{\"a\":[1,2]}}\n"; },
         fisso(json{{"a", {1, 2}}}), true},
        {"risultato null", [&](auto id) { return "{\"id\":" + id_(id) + ",\"risultato\":null}\n"; }, fisso(json(nullptr)),
         true},
        {"errore senza dettaglio",
         [&](auto id) {
             return "{\"errore\":{\"codice\":\"occupato\",\"messaggio\":\"errore-occupato\"},\"id\":" + id_(id) + "}\n";
         },
         fisso(std::unexpected(errore("occupato"))), true},
        {"errore con dettaglio",
         [&](auto id) {
             return "{\"errore\":{\"codice\":\"parametri\",\"dettaglio\":\"disco_non_trovato\",\"messaggio\":\"x\"},"
                    "\"id\":" + id_(id) + "}\n";
         },
         fisso(std::unexpected(errore("parametri", "disco_non_trovato"))), true},
        {"dettaglio che non è testo",
         [&](auto id) { return "{\"errore\":{\"codice\":\"occupato\",\"dettaglio\":3},\"id\":" + id_(id) + "}\n"; },
         fisso(std::unexpected(errore("occupato"))), true},
        {"errore e risultato insieme",
         [&](auto id) { return "{\"errore\":{\"codice\":\"interno\"},\"id\":" + id_(id) + ",\"risultato\":1}\n"; },
         fisso(std::unexpected(errore("interno"))), true},
        {"evento prima della risposta",
         [&](auto id) {
             return "{\"evento\":\"avanzamento\",\"percento\":5}\n{\"id\":" + id_(id) + ",\"risultato\":2}\n";
         },
         fisso(json(2)), true},
        {"risposta per un id che nessuno attende",
         [&](auto id) { return "{\"id\":999999,\"risultato\":0}\n{\"id\":" + id_(id) + ",\"risultato\":3}\n"; },
         fisso(json(3)), true},
        {"127 livelli", [&](auto id) { return "{\"id\":" + id_(id) + ",\"risultato\":" + annidato(126) + "}\n"; },
         fisso(json::parse(annidato(126))), true},
        {"riga di 1 MiB esatto", [&](auto id) { return riga_lunga(id, 1024 * 1024); },
         [&](auto id) { return EsitoChiamata(json(std::string(1024 * 1024 - 23 - id_(id).size(), 'x'))); }, true},
        // Everything below is unusable: the connection closes and the caller gets `demone`.
        {"riga di 1 MiB e un byte", [&](auto id) { return riga_lunga(id, 1024 * 1024 + 1); },
         fisso(std::unexpected(errore("demone"))), false},
        {"128 livelli", [&](auto id) { return "{\"id\":" + id_(id) + ",\"risultato\":" + annidato(127) + "}\n"; },
         fisso(std::unexpected(errore("demone"))), false},
        {"evento molto annidato", [&](auto) { return "{\"evento\":\"x\",\"d\":" + annidato(100000) + "}\n"; },
         fisso(std::unexpected(errore("demone"))), false},
        {"evento che non è testo", [&](auto) { return std::string("{\"evento\":5}\n"); },
         fisso(std::unexpected(errore("demone"))), false},
        {"errore senza id", [&](auto) { return std::string("{\"errore\":{\"codice\":\"richiesta\"}}\n"); },
         fisso(std::unexpected(errore("demone"))), false},
        {"id negativo", [&](auto) { return std::string("{\"id\":-1,\"risultato\":1}\n"); },
         fisso(std::unexpected(errore("demone"))), false},
        {"id frazionario", [&](auto) { return std::string("{\"id\":1.5,\"risultato\":1}\n"); },
         fisso(std::unexpected(errore("demone"))), false},
        {"id di testo", [&](auto id) { return "{\"id\":\"" + id_(id) + "\",\"risultato\":1}\n"; },
         fisso(std::unexpected(errore("demone"))), false},
        {"id oltre 64 bit", [&](auto) { return std::string("{\"id\":18446744073709551616,\"risultato\":1}\n"); },
         fisso(std::unexpected(errore("demone"))), false},
        {"né errore né risultato", [&](auto id) { return "{\"id\":" + id_(id) + "}\n"; },
         fisso(std::unexpected(errore("demone"))), false},
        {"codice che non è testo", [&](auto id) { return "{\"errore\":{\"codice\":7},\"id\":" + id_(id) + "}\n"; },
         fisso(std::unexpected(errore("demone"))), false},
        {"JSON non valido", [&](auto) { return std::string("{\"id\":\n"); }, fisso(std::unexpected(errore("demone"))),
         false},
        {"ultima riga senza a capo", [&](auto id) { return "{\"id\":" + id_(id) + ",\"risultato\":1}"; },
         fisso(std::unexpected(errore("demone"))), false, true},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        Connessione c;
        auto esito = c.chiama();
        auto id = c.id_richiesta();
        c.pari.invia(caso.righe(id));
        if (caso.chiudi_dopo) c.pari.chiudi();
        EXPECT_EQ(prova::entro_scadenza(esito, "the call"), caso.atteso(id));
        EXPECT_EQ(c.connessione->aperta(), caso.resta_aperta);
    }
}

TEST(ConnessioneDemone, EventiInCodaInOrdineEChiusiConLaConnessione) {
    Connessione c;
    auto eventi = std::make_shared<lumora::app::RiceventeEventi>(c.connessione->prendi_eventi());
    // What the queue gives next: an event, or nothing once it is closed.
    using Ricevuto = std::optional<json>;
    using Esito = std::optional<Ricevuto>;  // nothing only when the deadline passed
    auto prossimo = [&] {
        return prova::su_thread_entro_scadenza([eventi] { return eventi->ricevi(); }, "the event queue");
    };
    c.pari.invia("{\"evento\":\"avanzamento\",\"fase\":\"pacchetti\",\"percento\":40}\n{\"evento\":\"esito\",\"ok\":true}\n");
    EXPECT_EQ(prossimo(), Esito(json::parse(R"({"evento":"avanzamento","fase":"pacchetti","percento":40})")));
    EXPECT_EQ(prossimo(), Esito(json::parse(R"({"evento":"esito","ok":true})")));
    c.pari.chiudi();
    EXPECT_EQ(prossimo(), Esito(Ricevuto()));
    // Handed out once: a later taker gets a queue that is already closed.
    auto seconda = std::make_shared<lumora::app::RiceventeEventi>(c.connessione->prendi_eventi());
    EXPECT_EQ(prova::su_thread_entro_scadenza([seconda] { return seconda->ricevi(); }, "the second queue"),
              Esito(Ricevuto()));
}

TEST(ConnessioneDemone, RispostaTardivaScartataELaConnessioneResta) {
    Connessione c;
    auto scaduta = c.chiama(0ms);
    auto id_scaduto = c.id_richiesta();
    EXPECT_EQ(prova::entro_scadenza(scaduta, "the call without time"), EsitoChiamata(std::unexpected(errore("demone"))));
    c.pari.invia("{\"id\":" + std::to_string(id_scaduto) + ",\"risultato\":\"tardi\"}\n");
    auto seguente = c.chiama();
    auto id = c.id_richiesta();
    c.pari.invia("{\"id\":" + std::to_string(id) + ",\"risultato\":\"in tempo\"}\n");
    EXPECT_EQ(prova::entro_scadenza(seguente, "the next call"), EsitoChiamata(json("in tempo")));
    EXPECT_TRUE(c.connessione->aperta());
}

TEST(ConnessioneDemone, ChiusuraDelServizioRispondeATuttiGliInAttesa) {
    Connessione c;
    auto prima = c.chiama();
    auto seconda = c.chiama();
    c.id_richiesta();
    c.id_richiesta();  // both are registered and written
    c.pari.chiudi();
    EXPECT_EQ(prova::entro_scadenza(prima, "the first waiting call"), EsitoChiamata(std::unexpected(errore("demone"))));
    EXPECT_EQ(prova::entro_scadenza(seconda, "the second waiting call"),
              EsitoChiamata(std::unexpected(errore("demone"))));
    EXPECT_FALSE(c.connessione->aperta());
    // Closed for good: a new call fails at once.
    EXPECT_EQ(c.connessione->chiama("versione", json::object(), prova::attesa_lunga), EsitoChiamata(std::unexpected(errore("demone"))));
}

TEST(ConnessioneDemone, LimiteDellaRigaDiRichiesta) {
    Connessione c;
    // {"id":N,"metodo":"versione","parametri":"…"}: the text before the newline.
    auto testo_per = [](std::uint64_t id, std::size_t lunghezza) {
        json r{{"id", id}, {"metodo", "versione"}, {"parametri", ""}};
        std::size_t vuota = r.dump().size();
        return std::string(lunghezza - vuota, 'p');
    };
    // The id is taken even by a refused request, so the next one is known from the peer.
    auto troppo = c.connessione->chiama("versione", json(std::string(1024 * 1024, 'p')), prova::attesa_lunga);
    EXPECT_EQ(troppo, EsitoChiamata(std::unexpected(errore("parametri"))));

    auto sonda = c.chiama();
    auto id = c.id_richiesta();
    c.pari.invia("{\"id\":" + std::to_string(id) + ",\"risultato\":0}\n");
    ASSERT_TRUE(prova::entro_scadenza(sonda, "the probe").has_value());

    auto oltre = c.connessione->chiama("versione", json(testo_per(id + 1, 1024 * 1024)), prova::attesa_lunga);
    EXPECT_EQ(oltre, EsitoChiamata(std::unexpected(errore("parametri"))));
    auto esatta = std::async(std::launch::async, [&] {
        return c.connessione->chiama("versione", json(testo_per(id + 2, 1024 * 1024 - 1)), prova::attesa_lunga);
    });
    auto riga = c.pari.riga();
    ASSERT_TRUE(riga.has_value());
    EXPECT_EQ(riga->size(), 1024u * 1024u - 1u);
    c.pari.invia("{\"id\":" + std::to_string(id + 2) + ",\"risultato\":true}\n");
    EXPECT_EQ(prova::entro_scadenza(esatta, "the call at the limit"), EsitoChiamata(json(true)));
    // Nothing was sent for the refused requests: the peer saw the probe and this line only.
    EXPECT_TRUE(c.connessione->aperta());
}
