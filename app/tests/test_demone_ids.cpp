// Request ids: one counter for the whole process, from 1, across connections. A program of its
// own, so that no other test has taken ids before.

#include "demone.hpp"

#include <future>

#include <gtest/gtest.h>

#include "pari.hpp"

using lumora::app::ConnessioneDemone;
using nlohmann::json;
using namespace std::chrono_literals;

TEST(IdRichieste, DaUnoECresconoTraLeConnessioni) {
    prova::CartellaTemporanea cartella;
    prova::Pari pari(cartella / "s.sock");
    std::vector<std::uint64_t> visti;
    for (int connessione = 0; connessione < 2; ++connessione) {
        auto aperta = ConnessioneDemone::apri(cartella / "s.sock", 1, 0ms);
        ASSERT_TRUE(aperta.has_value());
        ASSERT_TRUE(pari.accetta());
        for (int chiamata = 0; chiamata < 2; ++chiamata) {
            auto esito = std::async(std::launch::async, [c = *aperta] { return c->chiama("versione", json::object(), prova::attesa_lunga); });
            auto riga = pari.riga();
            ASSERT_TRUE(riga.has_value());
            auto richiesta = json::parse(*riga);
            // Sorted keys, compact, the parameters unchanged.
            EXPECT_EQ(*riga, json({{"id", richiesta["id"]}, {"metodo", "versione"}, {"parametri", json::object()}}).dump());
            visti.push_back(richiesta["id"].get<std::uint64_t>());
            pari.invia("{\"id\":" + std::to_string(visti.back()) + ",\"risultato\":1}\n");
            EXPECT_TRUE(prova::entro_scadenza(esito, "the call").has_value());
        }
    }
    EXPECT_EQ(visti, (std::vector<std::uint64_t>{1, 2, 3, 4}));
}
