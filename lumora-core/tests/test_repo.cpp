// The repository file: what reads as a Repo, and a written Repo reading back unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "lumora/repo.hpp"

using lumora::Repo;

namespace {

// One reading case: the text given to `leggi_repo` and the Repo it must yield, or nullopt where
// the text must be refused; `nome` labels failures.
struct CasoLettura {
    const char* nome;
    std::string testo;
    std::optional<Repo> atteso;
};

TEST(Repo, Lettura) {
    // `resto` holds three of the four keys, so each case adds or alters only "nome", and cases
    // that put it last show that key order does not matter.
    const std::string resto = "server = \"s\"\nurl_chiave = \"u\"\nimpronta = \"i\"\n";
    const std::vector<CasoLettura> casi = {
        {"quattro chiavi", "nome = \"n\"\n" + resto, Repo{"n", "s", "u", "i"}},
        {"ordine qualsiasi", resto + "nome = \"n\"\n", Repo{"n", "s", "u", "i"}},
        {"BOM iniziale", "\xEF\xBB\xBFnome = \"n\"\n" + resto, Repo{"n", "s", "u", "i"}},
        {"chiavi e tabelle ignote", "x = 1\nnome = \"n\"\n" + resto + "[t]\ny = [true]\n", Repo{"n", "s", "u", "i"}},
        {"escape, letterali, vuote, spazi",
         "nome = \"a\\tb\\u00e8\"\nserver = 'c:\\x'\nurl_chiave = \"\"\nimpronta = \"  i  \"\n",
         Repo{"a\tb\xC3\xA8", "c:\\x", "", "  i  "}},
        {"nome intero", "nome = 1\n" + resto, std::nullopt},
        {"nome booleano", "nome = true\n" + resto, std::nullopt},
        {"nome data", "nome = 1979-05-27\n" + resto, std::nullopt},
        {"nome array", "nome = [\"n\"]\n" + resto, std::nullopt},
        {"nome tabella", "[nome]\n" + resto, std::nullopt},
        {"chiave mancante", "nome = \"n\"\nserver = \"s\"\nimpronta = \"i\"\n", std::nullopt},
        {"chiave ripetuta", "nome = \"n\"\n" + resto + "server = \"t\"\n", std::nullopt},
        {"chiave in maiuscolo", "Nome = \"n\"\n" + resto, std::nullopt},
        {"sintassi", "nome = \"n\n" + resto, std::nullopt},
        {"UTF-8 non valido", "nome = \"\xC3\x28\"\n" + resto, std::nullopt},
        {"vuoto", "", std::nullopt},
    };
    for (const auto& caso : casi) {
        auto letto = lumora::leggi_repo(caso.testo);
        if (caso.atteso) {
            // ASSERT stops the whole test at the first case that fails to read, so `*letto` below
            // is never taken on an empty optional.
            ASSERT_TRUE(letto.has_value()) << caso.nome;
            EXPECT_EQ(*letto, *caso.atteso) << caso.nome;
        } else {
            EXPECT_FALSE(letto.has_value()) << caso.nome;
        }
    }
}

TEST(Repo, ValoriSempliciScrittiComeStanno) {
    // Values that need no escaping are written as basic strings, one key per line, in the fixed
    // order nome, server, url_chiave, impronta.
    auto testo = lumora::serializza_repo(Repo{"lumora", "https://repo.example/$arch", "https://k.example/k.gpg", "ABC"});
    ASSERT_TRUE(testo);
    EXPECT_EQ(*testo,
              "nome = \"lumora\"\n"
              "server = \"https://repo.example/$arch\"\n"
              "url_chiave = \"https://k.example/k.gpg\"\n"
              "impronta = \"ABC\"\n");
}

TEST(Repo, OgniValoreRiletto) {
    // Each value stresses quoting: quotes, runs of apostrophes, newlines and CR LF, control bytes,
    // text that looks like an escape, and a trailing backslash.
    const std::vector<std::string> valori = {
        "",
        "semplice è ñ 日本",
        "back\\slash",
        "virgo\"lette",
        "'''",
        "'''\"\"\"",
        "\nriga iniziale",
        "a\nb\r\nc",
        "\ttab\x01\x1f\x7f",
        "\\u0041 non è un escape",
        "fine\\",
    };
    for (const auto& v : valori) {
        // Each field gets a different value built from `v`, so two fields swapped by the writer or
        // the reader would fail the comparison.
        Repo repo{v, "s" + v, v + "u", "i"};
        auto testo = lumora::serializza_repo(repo);
        ASSERT_TRUE(testo) << v;
        // Four lines, one per field, whatever the values hold.
        EXPECT_EQ(std::count(testo->begin(), testo->end(), '\n'), 4) << *testo;
        // `rfind` from position 0 is a prefix test: the text must begin with the nome key.
        EXPECT_EQ(testo->rfind("nome = ", 0), 0u) << *testo;
        auto riletto = lumora::leggi_repo(*testo);
        ASSERT_TRUE(riletto.has_value()) << *testo;
        EXPECT_EQ(*riletto, repo) << *testo;
        // Also for a TOML reader other than ours.
        toml::table t;
        // toml++ throws on text it cannot parse. `value_or` yields "<manca>" when the key is
        // missing or is not a string.
        ASSERT_NO_THROW(t = toml::parse(*testo)) << *testo;
        EXPECT_EQ(t["nome"].value_or(std::string("<manca>")), v);
    }
    // The byte 0xFF is never valid UTF-8, so the writer refuses the Repo instead of writing text
    // that would not read back.
    EXPECT_FALSE(lumora::serializza_repo(Repo{"\xff", "s", "u", "i"}).has_value());
}

}  // namespace
