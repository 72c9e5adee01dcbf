// The headers of the theme scheme's answers, which the page itself cannot all read.

#include "gestore_risorse.hpp"

#include <gtest/gtest.h>

#include "lumora/template/caricamento.hpp"

using lumora::app::gestore_risorse;

TEST(GestoreRisorse, TreIntestazioniInOrdineSuOgniRisposta) {
    auto scelto = lumora::tema::scegli_tema("", std::nullopt, LUMORA_APP_FIXTURE "/temi");
    ASSERT_TRUE(scelto.has_value());
    const struct {
        const char* metodo;
        const char* uri;
        unsigned stato;
        const char* tipo;
        std::string corpo;
    } casi[] = {
        {"GET", "lumora://tema/stile.css", 200, "text/css", "body { margin: 0; }\n"},
        {"GET", "lumora://tema/stile.css#parte", 200, "text/css", "body { margin: 0; }\n"},
        {"GET", "lumora://tema", 404, "text/plain", ""},
        {"GET", "lumora://tema/pagine/%63iao.html", 200, "text/html", "<section><h1>ciao</h1></section>\n"},
        {"GET", "lumora://tema/pagine/ciao.html%3F", 404, "text/plain", ""},
        {"GET", "lumora://utente@tema/stile.css", 404, "text/plain", ""},
        {"GET", "LUMORA://tema/stile.css", 404, "text/plain", ""},
        {"GET", "lumora://tema/testi/%2e%2e/stile.css", 404, "text/plain", ""},
        {"GET", "lumora://tema/.css", 404, "text/plain", ""},
        {"GET", "lumora://tema/risorse/%C3%28.png", 404, "text/plain", ""},
        {"OPTIONS", "lumora://tema/stile.css", 404, "text/plain", ""},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.uri);
        auto r = gestore_risorse(scelto->tema, {caso.metodo, caso.uri});
        EXPECT_EQ(r.stato, caso.stato);
        EXPECT_EQ(r.corpo, caso.corpo);
        const std::vector<std::pair<std::string, std::string>> attese = {
            {"Content-Type", caso.tipo},
            {"Access-Control-Allow-Origin", "app://localhost"},
            {"X-Content-Type-Options", "nosniff"}};
        EXPECT_EQ(r.intestazioni, attese);
    }
}
