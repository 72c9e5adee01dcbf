// Bundles: formatting with arguments, selectors on strings and plural categories, terms,
// NUMBER, the errors collected on the way, duplicates, isolation marks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fluent/fluent.hpp"

using namespace fluent;

namespace {

Bundle crea(const std::string& lingua, const std::string& ftl, bool isolamento = false) {
    auto id = analizza_id_lingua(lingua);
    EXPECT_TRUE(id) << lingua;
    Bundle b(*id, OpzioniBundle{.isolamento = isolamento});
    Risorsa r = analizza_risorsa(ftl);
    EXPECT_TRUE(r.errori().empty()) << ftl << " -> " << r.errori().front().testo();
    EXPECT_TRUE(b.aggiungi_risorsa(std::move(r)).empty()) << ftl;
    return b;
}

Numero numero(double v) { return Numero{v, {}}; }

Formattato formatta(const Bundle& b, const std::string& id, const Argomenti& a = {}) {
    const Messaggio* m = b.messaggio(id);
    EXPECT_TRUE(m && m->valore) << id;
    if (!m || !m->valore) return {};
    return b.formatta(*m->valore, a);
}

std::vector<std::string> tipi(const Formattato& f) {
    std::vector<std::string> r;
    for (const auto& e : f.errori) r.push_back(e.testo());
    return r;
}

}  // namespace

TEST(Bundle, PluralCategoriesOfTheLocale) {
    const std::string ftl =
        "n = { $n ->\n"
        "    [0] esatto-zero\n"
        "    [zero] zero\n"
        "    [one] one\n"
        "    [two] two\n"
        "    [few] few\n"
        "    [many] many\n"
        "   *[other] other\n"
        "}\n";
    struct Caso {
        const char* lingua;
        double n;
        const char* atteso;
    } casi[] = {
        {"it", 1, "one"},      {"it", 2, "other"},   {"it", 1000000, "many"}, {"it", 0, "esatto-zero"},
        {"en", 1, "one"},      {"en", 5, "other"},   {"en", 1000000, "other"},
        {"pl", 1, "one"},      {"pl", 3, "few"},     {"pl", 5, "many"},       {"pl", 22, "few"},
        {"pl", 12, "many"},    {"ar", 2, "two"},     {"ar", 5, "few"},        {"ar", 11, "many"},
        {"ar", 100, "other"},  {"ar", 0, "esatto-zero"}, {"it_IT", 1, "one"},
    };
    for (const auto& c : casi) {
        Bundle b = crea(c.lingua, ftl);
        Formattato f = formatta(b, "n", {{"n", numero(c.n)}});
        EXPECT_EQ(f.testo, c.atteso) << c.lingua << " " << c.n;
        EXPECT_TRUE(f.errori.empty()) << c.lingua << " " << c.n;
    }
}

TEST(Bundle, FormatsMessagesTermsAndSelectors) {
    const std::string ftl =
        "-marchio = Lumora\n"
        "    .genere = f\n"
        "-prodotto = { $caso ->\n"
        "    [gen] del sistema\n"
        "   *[nom] il sistema\n"
        "}\n"
        "-vede = [{ $fuori }]\n"
        "saluto = Ciao { $nome }!\n"
        "articolo = { -marchio.genere ->\n"
        "    [f] la { -marchio }\n"
        "   *[m] il { -marchio }\n"
        "}\n"
        "genitivo = Avvio { -prodotto(caso: \"gen\") }\n"
        "nominativo = { -prodotto }\n"
        "termine-isolato = { -vede }\n"
        "genere = { $g ->\n"
        "    [f] F\n"
        "    [1] uno\n"
        "   *[altro] A\n"
        "}\n"
        "esatto = { $n ->\n"
        "    [1] esattamente uno\n"
        "    [one] categoria one\n"
        "   *[other] altro\n"
        "}\n"
        "con-attributo = { articolo } / { menu.titolo }\n"
        "menu = Menu\n"
        "    .titolo = Titolo del menu\n"
        "letterali = { \"testo\" } { 3.50 } { { \"annidato\" } }\n"
        "cifre = { NUMBER($n, minimumFractionDigits: 2) }\n"
        "raggruppate = { $n } { NUMBER($n, useGrouping: \"false\") }\n"
        "percento = { NUMBER($n, style: \"percent\") }\n"
        "decimali-visibili = { NUMBER($n, minimumFractionDigits: 1) ->\n"
        "    [one] one\n"
        "   *[other] other\n"
        "}\n"
        "ordinale = { NUMBER($n, type: \"ordinal\") ->\n"
        "    [one] st\n"
        "    [two] nd\n"
        "    [few] rd\n"
        "   *[other] th\n"
        "}\n"
        "multiriga =\n"
        "    Prima { $x }\n"
        "      seconda\n";
    Bundle b = crea("en", ftl);
    struct Caso {
        const char* id;
        Argomenti argomenti;
        const char* atteso;
    } casi[] = {
        {"saluto", {{"nome", std::string("mondo")}}, "Ciao mondo!"},
        {"articolo", {}, "la Lumora"},
        {"genitivo", {}, "Avvio del sistema"},
        {"nominativo", {}, "il sistema"},
        {"termine-isolato", {{"fuori", std::string("x")}}, "[{$fuori}]"},
        {"genere", {{"g", std::string("f")}}, "F"},
        {"genere", {{"g", std::string("F")}}, "A"},
        {"genere", {{"g", std::string("1")}}, "A"},
        {"genere", {{"g", numero(1)}}, "uno"},
        {"esatto", {{"n", numero(1)}}, "esattamente uno"},
        {"esatto", {{"n", std::string("one")}}, "categoria one"},
        {"esatto", {{"n", numero(7)}}, "altro"},
        {"con-attributo", {}, "la Lumora / Titolo del menu"},
        {"letterali", {}, "testo 3.50 annidato"},
        {"cifre", {{"n", numero(1)}}, "1.00"},
        {"raggruppate", {{"n", numero(1234567)}}, "1,234,567 1234567"},
        {"percento", {{"n", numero(0.25)}}, "25%"},
        {"decimali-visibili", {{"n", numero(1)}}, "other"},
        {"ordinale", {{"n", numero(1)}}, "st"},
        {"ordinale", {{"n", numero(2)}}, "nd"},
        {"ordinale", {{"n", numero(23)}}, "rd"},
        {"ordinale", {{"n", numero(11)}}, "th"},
        {"multiriga", {{"x", std::string("1")}}, "Prima 1\n  seconda"},
    };
    for (const auto& c : casi) {
        Formattato f = formatta(b, c.id, c.argomenti);
        EXPECT_EQ(f.testo, c.atteso) << c.id;
        EXPECT_TRUE(f.errori.empty()) << c.id << ": " << (f.errori.empty() ? "" : f.errori[0].testo());
    }
    // Grouping follows the locale.
    Bundle it = crea("it", "n = { $n }\n");
    EXPECT_EQ(formatta(it, "n", {{"n", numero(1234567.5)}}).testo, "1.234.567,5");
}

TEST(Bundle, ErrorsGiveTheBestTextAndAreCollected) {
    const std::string ftl =
        "variabile = Ciao { $nome }\n"
        "messaggio = Vedi { altro }\n"
        "termine = Vedi { -assente }\n"
        "attributo = Vedi { menu.assente } e { -marchio.assente ->\n   *[x] X\n}\n"
        "senza-valore = { solo-attributi }\n"
        "solo-attributi =\n    .a = A\n"
        "funzione = { FOO($x) }\n"
        "numero-testo = { NUMBER(\"dieci\") }\n"
        "ciclo-a = A { ciclo-b }\n"
        "ciclo-b = B { ciclo-a }\n"
        "se-stesso = { se-stesso }\n"
        "selettore-mancante = { $n ->\n    [one] uno\n   *[other] predefinita\n}\n"
        "due = { $a } { $b }\n"
        "menu = Menu\n"
        "-marchio = Lumora\n";
    Bundle b = crea("it", ftl);
    struct Caso {
        const char* id;
        const char* atteso;
        std::vector<std::string> errori;
    } casi[] = {
        {"variabile", "Ciao {$nome}", {"variabile_sconosciuta: nome"}},
        {"messaggio", "Vedi {altro}", {"messaggio_sconosciuto: altro"}},
        {"termine", "Vedi {-assente}", {"termine_sconosciuto: -assente"}},
        {"attributo", "Vedi {menu.assente} e X",
         {"attributo_sconosciuto: menu.assente", "attributo_sconosciuto: -marchio.assente"}},
        {"senza-valore", "{solo-attributi}", {"messaggio_senza_valore: solo-attributi"}},
        {"funzione", "{FOO()}", {"funzione_sconosciuta: FOO"}},
        {"numero-testo", "{NUMBER()}", {"argomento_non_valido: NUMBER"}},
        {"ciclo-a", "A B {???}", {"riferimento_ciclico: "}},
        {"se-stesso", "{???}", {"riferimento_ciclico: "}},
        {"selettore-mancante", "predefinita", {"variabile_sconosciuta: n"}},
        {"due", "{$a} {$b}", {"variabile_sconosciuta: a", "variabile_sconosciuta: b"}},
    };
    for (const auto& c : casi) {
        Formattato f = formatta(b, c.id);
        EXPECT_EQ(f.testo, c.atteso) << c.id;
        EXPECT_EQ(tipi(f), c.errori) << c.id;
    }
}

TEST(Bundle, IsolationMarksCanBeTurnedOff) {
    const std::string ftl = "saluto = Ciao { $nome }!\nsolo = { $nome }\n";
    const Argomenti a{{"nome", std::string("mondo")}};
    EXPECT_EQ(formatta(crea("it", ftl, true), "saluto", a).testo, "Ciao \xE2\x81\xA8mondo\xE2\x81\xA9!");
    EXPECT_EQ(formatta(crea("it", ftl, true), "solo", a).testo, "mondo");
    EXPECT_EQ(formatta(crea("it", ftl, false), "saluto", a).testo, "Ciao mondo!");
}

TEST(Bundle, DuplicatesKeepTheFirstDefinitionAndAreReported) {
    Bundle b(*analizza_id_lingua("it"), OpzioniBundle{.isolamento = false});
    auto errori = b.aggiungi_risorsa(analizza_risorsa("a = primo\n-t = T\na = secondo\n-t = U\nb = { -t }\n"));
    ASSERT_EQ(errori.size(), 2u);
    EXPECT_EQ(errori[0].testo(), "messaggio_duplicato: a");
    EXPECT_EQ(errori[1].testo(), "termine_duplicato: -t");
    EXPECT_EQ(formatta(b, "a").testo, "primo");
    EXPECT_EQ(formatta(b, "b").testo, "T");
    // A later resource cannot replace what an earlier one defined either.
    errori = b.aggiungi_risorsa(analizza_risorsa("b = nuovo\nc = { a }\n"));
    ASSERT_EQ(errori.size(), 1u);
    EXPECT_EQ(formatta(b, "b").testo, "T");
    EXPECT_EQ(formatta(b, "c").testo, "primo");
}

// Exponential expansion through references stops at the placeable bound with an error.
TEST(Bundle, ExpansionIsBounded) {
    std::string ftl = "l0 = ha\n";
    for (int i = 1; i <= 12; ++i) {
        const std::string p = "{ l" + std::to_string(i - 1) + " }";
        ftl += "l" + std::to_string(i) + " = " + p + p + p + p + p + p + p + p + p + p + "\n";
    }
    Bundle b = crea("it", ftl);
    Formattato f = formatta(b, "l12");
    EXPECT_EQ(f.testo, "{???}");
    EXPECT_EQ(tipi(f), std::vector<std::string>{"troppi_placeable: "});
}

// Halves round away from zero, in the text and in the plural category alike. The expected texts
// are what the usual JavaScript Fluent bundle (with the browser's number formatting) gives.
TEST(Bundle, NumbersRoundHalvesAwayFromZero) {
    const std::string ftl =
        "testo = { $n }\n"
        "intero = { NUMBER($n, maximumFractionDigits: 0) }\n"
        "due-cifre = { NUMBER($n, maximumSignificantDigits: 2) }\n"
        "categoria = { $n ->\n"
        "    [one] one\n"
        "   *[other] other\n"
        "}\n"
        "categoria-intero = { NUMBER($n, maximumFractionDigits: 0) ->\n"
        "    [one] one\n"
        "   *[other] other\n"
        "}\n"
        "insieme = { NUMBER($n, maximumFractionDigits: 0) } { NUMBER($n, maximumFractionDigits: 0) ->\n"
        "    [one] file\n"
        "   *[other] files\n"
        "}\n";
    struct Caso {
        const char* lingua;
        const char* id;
        double n;
        const char* atteso;
    } casi[] = {
        {"en", "intero", 0.5, "1"},
        {"en", "intero", 1.5, "2"},
        {"en", "intero", 2.5, "3"},
        {"en", "intero", -2.5, "-3"},
        {"en", "intero", -0.5, "-1"},
        {"en", "intero", 1.4999, "1"},
        {"en", "testo", 0.0625, "0.063"},
        {"en", "testo", 1.0005, "1.001"},
        {"en", "testo", -0.0625, "-0.063"},
        {"en", "testo", 2.5, "2.5"},
        {"en", "due-cifre", 1.25, "1.3"},
        {"en", "due-cifre", 1.35, "1.4"},
        {"en", "due-cifre", 125, "130"},
        {"en", "categoria", 1.0005, "other"},
        {"en", "categoria", 1.0004, "one"},
        {"en", "categoria-intero", 0.5, "one"},
        {"en", "categoria-intero", 1.5, "other"},
        {"en", "insieme", 0.5, "1 file"},
        {"en", "insieme", 1.5, "2 files"},
        {"it", "intero", 2.5, "3"},
        {"it", "testo", 0.0625, "0,063"},
        {"it", "categoria-intero", 0.5, "one"},
        {"it", "insieme", 1.5, "2 files"},
    };
    Bundle en = crea("en", ftl);
    Bundle it = crea("it", ftl);
    for (const auto& c : casi) {
        Formattato f = formatta(std::string(c.lingua) == "it" ? it : en, c.id, {{"n", numero(c.n)}});
        EXPECT_EQ(f.testo, c.atteso) << c.lingua << " " << c.id << " " << c.n;
        EXPECT_TRUE(f.errori.empty()) << c.lingua << " " << c.id << " " << c.n;
    }
}

// One call expands at most 100 placeables, those of the messages and terms it reaches included.
TEST(Bundle, PlaceablesUpToTheBoundFormat) {
    auto molti = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "{ \"a\" }";
        return s;
    };
    struct Caso {
        std::string ftl;   // formats message "k"
        std::size_t lettere;   // how many "a" it gives; 0 when it is over the bound
    } casi[] = {
        {"k = " + molti(100) + "\n", 100},
        {"k = " + molti(101) + "\n", 0},
        // The reference itself is the first placeable.
        {"k = { r }\nr = " + molti(99) + "\n", 99},
        {"k = { r }\nr = " + molti(100) + "\n", 0},
        {"k = { -t }\n-t = " + molti(99) + "\n", 99},
        {"k = { -t }\n-t = " + molti(100) + "\n", 0},
    };
    for (const auto& c : casi) {
        Formattato f = formatta(crea("it", c.ftl), "k");
        if (c.lettere > 0) {
            EXPECT_EQ(f.testo, std::string(c.lettere, 'a')) << c.ftl;
            EXPECT_TRUE(f.errori.empty()) << c.ftl;
        } else {
            EXPECT_EQ(f.testo, "{???}") << c.ftl;
            EXPECT_EQ(tipi(f), std::vector<std::string>{"troppi_placeable: "}) << c.ftl;
        }
    }
}

TEST(IdLingua, StrictParsing) {
    struct Caso {
        const char* testo;
        const char* atteso;   // canonical text, or null when invalid
    } casi[] = {
        {"it", "it"},
        {"it_IT", "it-IT"},
        {"pt-BR", "pt-BR"},
        {"EN-gb", "en-GB"},
        {"sr-latn-rs", "sr-Latn-RS"},
        {"zh_Hant", "zh-Hant"},
        {"es-419", "es-419"},
        {"de-CH-1996", "de-CH-1996"},
        {"sl-rozaj-biske", "sl-rozaj-biske"},
        {"Latn-RS", nullptr},
        {"und", "und"},
        {"root", nullptr},
        {"", nullptr},
        {"e", nullptr},
        {"abcd", nullptr},
        {"abcdefghi", nullptr},
        {"it-", nullptr},
        {"-it", nullptr},
        {"it--IT", nullptr},
        {"it.IT", nullptr},
        {"x.y", nullptr},
        {"it IT", nullptr},
        {"it-IT-u-ca", nullptr},
        {"it-x-privato", nullptr},
        {"de-1996-1996", nullptr},
        {"de-CH-19", nullptr},
        {"it-ITA", nullptr},
        {"i1", nullptr},
        {"è", nullptr},
    };
    for (const auto& c : casi) {
        auto id = analizza_id_lingua(c.testo);
        if (c.atteso) {
            ASSERT_TRUE(id) << c.testo;
            EXPECT_EQ(id->testo(), c.atteso) << c.testo;
        } else {
            EXPECT_FALSE(id) << c.testo;
        }
    }
}
