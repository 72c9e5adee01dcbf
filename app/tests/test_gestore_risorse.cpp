// The headers of the theme scheme's answers, which the page itself cannot all read, and what
// the scheme serves when the theme's files change after the theme was loaded.

#include "gestore_risorse.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "cartella_temporanea.hpp"
#include "lumora/template/caricamento.hpp"
#include "lumora/template/file_tema.hpp"
#include "scambio_risorsa.hpp"

using lumora::app::gestore_risorse;
namespace fs = std::filesystem;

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

namespace {

// A copy of the fixture theme with one extra stylesheet, loaded as the wizard loads it.
struct TemaCopiato {
    prova::CartellaTemporanea base;
    fs::path cartella = base / "temi/predefinito";
    lumora::tema::TemaCaricato tema;

    TemaCopiato() {
        fs::create_directories(base / "temi");
        fs::copy(LUMORA_APP_FIXTURE "/temi/predefinito", cartella, fs::copy_options::recursive);
        prova::scrivi(cartella / "risorse/scambio.css", "vero\n");
        prova::scrivi(cartella / "risorse/cresce.css", "piccolo\n");
        prova::scrivi(base / "segreto.css", "SEGRETO\n");
        auto scelto = lumora::tema::scegli_tema("", std::nullopt, base / "temi");
        if (!scelto) std::abort();
        tema = std::move(scelto->tema);
    }
    webshell::RispostaSchema chiedi(const std::string& rel) const {
        return gestore_risorse(tema, {"GET", "lumora://tema/" + rel});
    }
};

}  // namespace

// What was checked when the theme was loaded is not what a request finds: a file grown past
// the theme's limit, and a FIFO or a link put where a file was, also in the moment between a
// look at the path and its opening. Each is the empty 404 at once, never a blocked window
// and never a file from outside the theme.
TEST(GestoreRisorse, FileCambiatiDopoIlCaricamento) {
    TemaCopiato t;
    fs::resize_file(t.cartella / "risorse/cresce.css", lumora::tema::LIMITE_TEMA + 1);
    EXPECT_EQ(t.chiedi("risorse/cresce.css").stato, 404u);
    fs::resize_file(t.cartella / "risorse/cresce.css", lumora::tema::LIMITE_TEMA);
    EXPECT_EQ(t.chiedi("risorse/cresce.css").corpo.size(), lumora::tema::LIMITE_TEMA);

    prova::ScambioRisorsa scambio(t.cartella / "risorse/scambio.css", t.base / "segreto.css");
    // Long enough for thousands of requests; then the swapper lets go of a blocked reader.
    scambio.avvia(std::chrono::seconds(20));
    struct Esito {
        int richieste = 0;
        std::vector<std::string> sbagliate;
    };
    auto richieste = std::async(std::launch::async, [&t] {
        Esito e;
        const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        for (; std::chrono::steady_clock::now() < fine && e.sbagliate.size() < 3; ++e.richieste) {
            auto r = t.chiedi("risorse/scambio.css");
            const bool buona = (r.stato == 200 && r.corpo == "vero\n") || (r.stato == 404 && r.corpo.empty());
            if (!buona) e.sbagliate.push_back(std::to_string(r.stato) + " " + r.corpo);
        }
        return e;
    });
    const bool in_tempo = richieste.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    scambio.ferma();
    const Esito e = richieste.get();
    EXPECT_TRUE(in_tempo) << "a request blocked on the FIFO";
    EXPECT_EQ(e.sbagliate, std::vector<std::string>{}) << "after " << e.richieste << " requests";
    EXPECT_GT(e.richieste, 100);

    // Left in place, the FIFO and the link are refused too; the theme's other files still come.
    scambio.lascia_fifo();
    EXPECT_EQ(t.chiedi("risorse/scambio.css").stato, 404u);
    fs::create_symlink(t.base / "segreto.css", t.cartella / "risorse/legame.css");
    EXPECT_EQ(t.chiedi("risorse/legame.css").stato, 404u);
    EXPECT_EQ(t.chiedi("stile.css").stato, 200u);
}
