/*
 * Tests the two TOML readers on raw text: leggi_manifesto fills a Manifesto and leggi_file_passi
 * fills the installer and first-boot sequences. Both reject unknown or missing fields, wrong types
 * and duplicate keys with a message naming the problem and its position. Neither checks meaning;
 * that is left to loading.
 */
#include <gtest/gtest.h>

#include <string>

#include "lumora/template/record.hpp"
#include "tema_prova.hpp"

using namespace lumora::tema;

using prova::sostituisci;

namespace {

// The six fields in the order the unknown-field message lists them; cases are derived from it with
// sostituisci.
const std::string MANIFESTO = R"(nome = "Prova"
versione = "1.0"
api = 1
autore = "Lumora"
lingua_predefinita = "it"
lingue = ["it", "en"]
)";

}  // namespace

TEST(Record, ManifestoCompletoLettoSenzaModifiche) {
    // Surrounding spaces and an accented letter survive, so strings are neither trimmed nor
    // normalised.
    const auto m = leggi_manifesto(sostituisci(MANIFESTO, R"("Prova")", R"("  Pròva ")"));
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(*m, (Manifesto{"  Pròva ", "1.0", 1, "Lumora", "it", {"it", "en"}}));
}

TEST(Record, ManifestoRifiutatoConIlMotivo) {
    struct Caso {
        std::string testo;
        std::string motivo;
    };
    const std::string ATTESE = "expected one of `nome`, `versione`, `api`, `autore`, `lingua_predefinita`, `lingue`";
    // api is an unsigned 32-bit value: a string, a negative, any float (even 1.0, or 2.5e3 shown
    // as 2500.0) and 4294967296, one past its maximum, are refused. Control characters appear
    // escaped in the message, and a duplicate key is reported by its line.
    const Caso casi[] = {
        {MANIFESTO + "colore = \"blu\"\n", "unknown field `colore`, " + ATTESE},
        {sostituisci(MANIFESTO, "api = 1\n", ""), "missing field `api`"},
        {sostituisci(MANIFESTO, "nome = \"Prova\"\n", "") + "extra = 1\n", "unknown field `extra`"},
        {sostituisci(MANIFESTO, "api = 1", "api = \"1\""), "invalid type: string \"1\", expected u32"},
        {sostituisci(MANIFESTO, "api = 1", "api = -1"), "invalid value: integer `-1`, expected u32"},
        {sostituisci(MANIFESTO, "api = 1", "api = 1.0"), "invalid type: floating point `1.0`, expected u32"},
        {sostituisci(MANIFESTO, "api = 1", "api = 2.5e3"), "invalid type: floating point `2500.0`, expected u32"},
        {sostituisci(MANIFESTO, "[\"it\", \"en\"]", "\"a\\tb\\r\\u0001\""),
         "invalid type: string \"a\\tb\\r\\u{1}\", expected a sequence"},
        {sostituisci(MANIFESTO, "api = 1", "api = 4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {sostituisci(MANIFESTO, "nome = \"Prova\"", "nome = 3"), "invalid type: integer `3`, expected a string"},
        {sostituisci(MANIFESTO, "[\"it\", \"en\"]", "\"it\""), "invalid type: string \"it\", expected a sequence"},
        {sostituisci(MANIFESTO, "[\"it\", \"en\"]", "[\"it\", 2]"), "invalid type: integer `2`, expected a string"},
        {MANIFESTO + "nome = \"Doppio\"\n", "line 7"},
        {"nome = \n", "line 1"},
    };
    for (const Caso& caso : casi) {
        const auto m = leggi_manifesto(caso.testo);
        ASSERT_FALSE(m.has_value()) << caso.testo;
        EXPECT_NE(m.error().find(caso.motivo), std::string::npos) << m.error();
    }
}

TEST(Record, ValoriSenzaSensoPassanoLaLettura) {
    // Meaning is checked when loading, not here.
    const std::string testo =
        sostituisci(sostituisci(sostituisci(MANIFESTO, "api = 1", "api = 2"), "\"Prova\"", "\"\""), "[\"it\", \"en\"]", "[]");
    const auto m = leggi_manifesto(testo);
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->api, 2u);
    EXPECT_TRUE(m->nome.empty());
    EXPECT_TRUE(m->lingue.empty());
}

// A sequence is either a table with pagine or an array whose first element is the page list; extra
// elements are ignored, and duplicates or "errore" are not refused here.
TEST(Record, FilePassiNelleDueForme) {
    struct Caso {
        std::string testo;
        std::vector<std::string> installer;
        std::vector<std::string> primo_avvio;
    };
    const Caso casi[] = {
        {"[installer]\npagine = [\"lingua\", \"errore\", \"lingua\"]\n[primo_avvio]\npagine = []\n",
         {"lingua", "errore", "lingua"},
         {}},
        {"installer = [[\"rete\", \"fine\"], \"ignorato\", 3]\nprimo_avvio = { pagine = [\"pronto\"] }\n",
         {"rete", "fine"},
         {"pronto"}},
    };
    for (const Caso& caso : casi) {
        const auto p = leggi_file_passi(caso.testo);
        ASSERT_TRUE(p.has_value()) << p.error();
        EXPECT_EQ(p->installer.pagine, caso.installer);
        EXPECT_EQ(p->primo_avvio.pagine, caso.primo_avvio);
    }
}

TEST(Record, FilePassiRifiutatoConIlMotivo) {
    struct Caso {
        std::string testo;
        std::string motivo;
    };
    // An empty array lacks the one element a sequence needs, and a string as that element fails
    // because it must itself be a list.
    const Caso casi[] = {
        {"[installer]\npagine = []\n", "missing field `primo_avvio`"},
        {"[installer]\npagine = []\n[primo_avvio]\npagine = []\n[altro]\n",
         "unknown field `altro`, expected `installer` or `primo_avvio`"},
        {"[installer]\npagine = []\ncolore = 1\n[primo_avvio]\npagine = []\n", "unknown field `colore`, expected `pagine`"},
        {"[installer]\n[primo_avvio]\npagine = []\n", "missing field `pagine`"},
        {"installer = []\n[primo_avvio]\npagine = []\n", "invalid length 0, expected struct Sequenza with 1 element"},
        {"installer = \"rete\"\n[primo_avvio]\npagine = []\n", "invalid type: string \"rete\", expected struct Sequenza"},
        {"installer = [\"rete\"]\n[primo_avvio]\npagine = []\n", "invalid type: string \"rete\", expected a sequence"},
        {"[installer]\npagine = [1]\n[primo_avvio]\npagine = []\n", "invalid type: integer `1`, expected a string"},
        {"[installer]\npagine = []\n[installer]\npagine = []\n", "line 3"},
    };
    for (const Caso& caso : casi) {
        const auto p = leggi_file_passi(caso.testo);
        ASSERT_FALSE(p.has_value()) << caso.testo;
        EXPECT_NE(p.error().find(caso.motivo), std::string::npos) << p.error();
    }
}

TEST(Record, IlMessaggioIndicaLaPosizione) {
    const auto m = leggi_manifesto(MANIFESTO + "colore = \"blu\"\n");
    ASSERT_FALSE(m.has_value());
    EXPECT_NE(m.error().find("line 7, column 1"), std::string::npos) << m.error();
    EXPECT_NE(m.error().find("colore = \"blu\""), std::string::npos) << m.error();
}
