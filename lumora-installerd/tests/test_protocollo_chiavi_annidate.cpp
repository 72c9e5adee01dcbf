// The request's own keys may be given once each; the same names inside `parametri` or inside
// any other value belong to that value and are the method's business, on the real socket.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prova_servizio.hpp"

namespace {

const std::string repo_fixture = std::string(LUMORA_SERVIZIO_FIXTURE) + "/frame/repo.toml";

const std::string versione = R"("risultato":{"api":1,"installazione":null,"modalita":"installer"}})";

TEST(ChiaviAnnidate, SoloIlPrimoLivelloContaPerLeChiaviRipetute) {
    prova::CartellaTemporanea cartella;
    const auto socket = cartella / "s.sock";
    prova::Servizio s({"--modalita", "installer", "--simula", "--repo", repo_fixture, "--socket", socket.string()},
                      socket, {cartella.percorso(), std::nullopt});
    ASSERT_TRUE(s.pronto());
    struct Caso {
        const char* nome;
        std::string richiesta;
        std::string risposta;
    } casi[] = {
        {"i tre nomi nei parametri", R"({"id":1,"metodo":"versione","parametri":{"id":2,"metodo":"x","parametri":{}}})",
         R"({"id":1,)" + versione},
        {"parametri prima delle chiavi della richiesta",
         R"({"parametri":{"metodo":"x","id":9},"metodo":"versione","id":2})", R"({"id":2,)" + versione},
        {"ripetuti dentro i parametri", R"({"id":3,"metodo":"versione","parametri":{"id":1,"id":2,"parametri":[{"id":3}]}})",
         R"({"id":3,)" + versione},
        {"in una chiave ignota", R"({"x":{"id":1,"metodo":"a","parametri":null},"id":4,"metodo":"versione"})",
         R"({"id":4,)" + versione},
        {"nella forma ad array", R"([5,"versione",{"id":1,"metodo":"a","parametri":{"id":2}}])", R"({"id":5,)" + versione},
        // The method gets its own fields whole, next to keys named like the request's.
        {"un metodo che legge i parametri",
         R"({"id":6,"metodo":"valida","parametri":{"id":7,"metodo":"x","campo":"hostname","valore":"-no-","parametri":{"valore":"lumora"}}})",
         R"({"id":6,"risultato":{"codice":"hostname_non_valido","ok":false}})"},
        // The request's own keys still count once each.
        {"id ripetuto dopo i parametri", R"({"parametri":{"id":1},"id":1,"id":2,"metodo":"versione"})",
         R"({"errore":{"codice":"parametri","dettaglio":"json_non_valido","messaggio":"errore-parametri"}})"},
    };
    prova::Cliente c = s.cliente();
    for (const auto& caso : casi) EXPECT_EQ(c.chiedi(caso.richiesta), caso.risposta) << caso.nome;
}

}  // namespace
