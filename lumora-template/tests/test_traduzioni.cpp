// Translations over a two-language fixture theme: language choice, fallback to the default
// language and to the key, ids of the files, and the errors of broken files.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "lumora/template/record.hpp"
#include "lumora/template/traduzioni.hpp"
#include "tema_prova.hpp"

using namespace lumora::tema;
namespace fs = std::filesystem;

namespace {

const fs::path FIXTURE = fs::path(LUMORA_TEMPLATE_FIXTURE) / "traduzioni";

TemaCaricato tema_di(const fs::path& cartella) {
    TemaCaricato tema;
    tema.cartella = fs::canonical(cartella);
    auto manifesto = leggi_manifesto(prova::leggi(cartella / "tema.toml"));
    EXPECT_TRUE(manifesto) << manifesto.error();
    if (manifesto) tema.manifesto = *manifesto;
    return tema;
}

// A private copy of the fixture, for the tests that break a file.
struct Copia {
    prova::CartellaTemporanea base;
    fs::path cartella = base.percorso() / "tema";
    Copia() { fs::copy(FIXTURE, cartella, fs::copy_options::recursive); }
};

using Testi = std::map<std::string, std::string>;

const Testi ITALIANO{
    {"benvenuto", "Benvenuto"},
    {"chiave", "senza spazi"},
    {"multiriga", "Prima riga\nseconda = riga, rientrata: non è una chiave"},
    {"rotto-in-inglese", "Funziona in italiano"},
    {"solo-it", "Solo in italiano"},
    {"titolo", "Lumora Installer"},
};

}  // namespace

TEST(Traduzioni, TestiChoosesTheLanguageAndFallsBackToTheDefault) {
    Testi inglese = ITALIANO;
    inglese["benvenuto"] = "Welcome";
    inglese["solo-en"] = "Only in English";
    struct Caso {
        const char* lingua;
        const Testi& atteso;
        bool preferita;
    } casi[] = {
        {"it_IT", ITALIANO, false},  // the default language alone
        {"it", ITALIANO, false},
        {"en-GB", inglese, true},    // cut at '-', listed, file present
        {"en_US", inglese, true},
        {"en", inglese, true},
        {"EN", ITALIANO, false},     // tags are compared with their case
        {"fr", ITALIANO, false},     // not offered
        {"de", ITALIANO, false},     // offered, but without a file
        {"", ITALIANO, false},
        {"e$", ITALIANO, false},
        {"../it", ITALIANO, false},
    };
    const TemaCaricato tema = tema_di(FIXTURE);
    const TraduzioniTema tenute(tema);
    for (const auto& c : casi) {
        auto t = Traduzioni::carica(tema, c.lingua);
        ASSERT_TRUE(t) << c.lingua << ": " << t.error().testo();
        EXPECT_EQ(t->preferita.has_value(), c.preferita) << c.lingua;
        EXPECT_EQ(t->testi(), c.atteso) << c.lingua;
        EXPECT_EQ(tenute.testi(c.lingua), c.atteso) << c.lingua;  // kept bundles, same answers
    }
}

TEST(Traduzioni, TraduciFallsBackToTheDefaultAndThenToTheKey) {
    using Coppie = std::vector<std::pair<std::string, std::string>>;
    struct Caso {
        const char* lingua;
        const char* chiave;
        Coppie argomenti;
        const char* atteso;
    } casi[] = {
        {"it", "saluto", {{"nome", "mondo"}}, "Ciao mondo"},
        {"en", "saluto", {{"nome", "mondo"}}, "Hello mondo"},
        {"it", "saluto", {{"nome", "a"}, {"nome", "b"}}, "Ciao b"},
        {"it", "saluto", {}, "saluto"},
        {"it", "saluto", {{"altro", "x"}}, "saluto"},
        {"en", "solo-it", {}, "Solo in italiano"},
        {"en", "rotto-in-inglese", {}, "Funziona in italiano"},
        {"it", "solo-en", {}, "solo-en"},
        {"en", "inesistente", {}, "inesistente"},
        {"it", "solo-attributi", {}, "solo-attributi"},
        // Arguments are text: "1" is not the number one, so it takes the default variant.
        {"it", "conteggio", {{"n", "1"}}, "1 dischi"},
        {"it", "conteggio", {{"n", "one"}}, "un disco"},
    };
    const TemaCaricato tema = tema_di(FIXTURE);
    const TraduzioniTema tenute(tema);
    for (const auto& c : casi) {
        auto t = Traduzioni::carica(tema, c.lingua);
        ASSERT_TRUE(t) << c.lingua;
        EXPECT_EQ(t->traduci(c.chiave, c.argomenti), c.atteso) << c.lingua << " " << c.chiave;
        EXPECT_EQ(tenute.traduci(c.lingua, c.chiave, c.argomenti), c.atteso) << c.lingua << " " << c.chiave;
    }
}

TEST(Traduzioni, IdsDefinedByALine) {
    struct Caso {
        const char* riga;
        const char* atteso;   // null: none
    } casi[] = {
        {"chiave=x", "chiave"},
        {"chiave \t= x", "chiave"},
        {"chiave\u00A0\u3000= x", "chiave"},
        {"\u3000chiave = x", nullptr},
        {"a_b-C9 = { x }", "a_b-C9"},
        {"errore-demone = a = b", "errore-demone"},
        {"  chiave = x", nullptr},
        {"# commento = x", nullptr},
        {"-termine = x", nullptr},
        {"    .attributo = x", nullptr},
        {".attributo = x", nullptr},
        {"chiave", nullptr},
        {"= x", nullptr},
        {"1chiave = x", nullptr},
        {"chi ave = x", nullptr},
        {"chiavè = x", nullptr},
        {"", nullptr},
    };
    for (const auto& c : casi) {
        auto id = id_messaggio(c.riga);
        if (c.atteso)
            EXPECT_EQ(id, std::optional<std::string>(c.atteso)) << c.riga;
        else
            EXPECT_EQ(id, std::nullopt) << c.riga;
    }
    // The id set of a file: every line, carriage returns before the line feed dropped.
    Copia copia;
    prova::scrivi(copia.cartella / "testi/en.ftl", "uno = 1\r\ndue =\r\n    .a = A\r\n  tre = x\r\n-quattro = 4\r\ncinque=5");
    auto lingua = carica_lingua(copia.cartella, "en");
    ASSERT_TRUE(lingua) << lingua.error().testo();
    EXPECT_EQ(lingua->chiavi, (std::set<std::string>{"cinque", "due", "uno"}));
    auto t = Traduzioni::carica(tema_di(copia.cartella), "en");
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->chiavi.count("uno") && t->chiavi.count("benvenuto"));
    // "  tre = x" is a continuation line of the attribute above, not a message.
    EXPECT_EQ(t->testi().at("uno"), "1");
}

TEST(Traduzioni, BrokenFilesAreErrors) {
    struct Caso {
        const char* file;       // relative to the theme, rewritten before loading
        const char* contenuto;
        const char* lingua;
        ErroreTema::Tipo tipo;
        const char* inizio;     // beginning of the error's payload
    } casi[] = {
        {"testi/en.ftl", "benvenuto = Welcome\nrotto = {\n", "en", ErroreTema::Tipo::ftl_non_valido,
         "testi/en.ftl: riga 3, colonna 1: espressione_attesa"},
        {"testi/en.ftl", "a = 1\na = 2\n", "en", ErroreTema::Tipo::ftl_non_valido, "messaggio_duplicato: a"},
        {"testi/it.ftl", "-t = 1\n-t = 2\n", "fr", ErroreTema::Tipo::ftl_non_valido, "termine_duplicato: -t"},
        {"testi/en.ftl", "\xC3\x28 = x\n", "en", ErroreTema::Tipo::file_pagina_mancante, "testi/en.ftl"},
    };
    for (const auto& c : casi) {
        Copia copia;
        prova::scrivi(copia.cartella / c.file, c.contenuto);
        auto t = Traduzioni::carica(tema_di(copia.cartella), c.lingua);
        ASSERT_FALSE(t) << c.contenuto;
        EXPECT_EQ(t.error().tipo, c.tipo) << c.contenuto;
        EXPECT_TRUE(t.error().dato.starts_with(c.inizio)) << t.error().dato;
    }
    {
        // The default language file is always needed, whatever language is asked for.
        Copia copia;
        fs::remove(copia.cartella / "testi/it.ftl");
        auto t = Traduzioni::carica(tema_di(copia.cartella), "en");
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(), ErroreTema::file_pagina_mancante("testi/it.ftl"));
    }
    {
        // A language file that leads outside the theme is refused, not followed.
        Copia copia;
        prova::scrivi(copia.base.percorso() / "fuori.ftl", "benvenuto = Fuori\n");
        fs::remove(copia.cartella / "testi/en.ftl");
        fs::create_symlink(copia.base.percorso() / "fuori.ftl", copia.cartella / "testi/en.ftl");
        auto t = Traduzioni::carica(tema_di(copia.cartella), "en");
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(), ErroreTema::percorso_esterno("testi/en.ftl"));
    }
    {
        // A default language whose tag is no language identifier.
        Copia copia;
        prova::scrivi(copia.cartella / "testi/x.ftl", "a = 1\n");
        TemaCaricato tema = tema_di(copia.cartella);
        tema.manifesto.lingua_predefinita = "x";
        auto t = Traduzioni::carica(tema, "it");
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(), ErroreTema::manifesto_non_valido("lingua"));
    }
}

// Nothing is cached: each load reads the files as they are at that moment.
TEST(Traduzioni, EveryLoadReadsTheFilesAgain) {
    Copia copia;
    const TemaCaricato tema = tema_di(copia.cartella);
    auto prima = Traduzioni::carica(tema, "en");
    ASSERT_TRUE(prima);
    EXPECT_EQ(prima->traduci("benvenuto", {}), "Welcome");
    prova::scrivi(copia.cartella / "testi/en.ftl", "benvenuto = Welcome back\n");
    auto dopo = Traduzioni::carica(tema, "en");
    ASSERT_TRUE(dopo);
    EXPECT_EQ(dopo->traduci("benvenuto", {}), "Welcome back");
    EXPECT_EQ(prima->traduci("benvenuto", {}), "Welcome");
}

// The translations kept for the process: each language is parsed once, when first asked for; a
// language that failed is tried again, and a broken one fails as a fresh load does.
TEST(TraduzioniTema, EachLanguageIsParsedOnceAndFailuresAreNotKept) {
    Copia copia;
    const TraduzioniTema tenute(tema_di(copia.cartella));
    const std::string italiano = prova::leggi(copia.cartella / "testi/it.ftl");
    prova::scrivi(copia.cartella / "testi/it.ftl", "benvenuto = {\n");
    auto rotta = tenute.testi("it");
    ASSERT_FALSE(rotta);
    EXPECT_EQ(rotta.error(), Traduzioni::carica(tema_di(copia.cartella), "it").error());
    EXPECT_FALSE(tenute.traduci("en", "benvenuto", {}));  // the default language comes first

    prova::scrivi(copia.cartella / "testi/it.ftl", italiano);
    EXPECT_EQ(tenute.traduci("it", "benvenuto", {}), "Benvenuto");
    EXPECT_EQ(tenute.traduci("en", "benvenuto", {}), "Welcome");
    prova::scrivi(copia.cartella / "testi/it.ftl", "benvenuto = Bentornato\n");
    prova::scrivi(copia.cartella / "testi/en.ftl", "benvenuto = Welcome back\n");
    EXPECT_EQ(tenute.traduci("it", "benvenuto", {}), "Benvenuto");
    EXPECT_EQ(tenute.testi("en_GB")->at("benvenuto"), "Welcome");
}
