#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../prova_servizio.hpp"
#include "installazione/registro.hpp"

using namespace lumora;

namespace {

const std::vector<std::string> segreti = {"pa\"ss\\wörd", "", "0123456789abcdef0123456789abcdef"};

TEST(Registro, RigheConSegretiEscluse) {
    struct Caso {
        std::string riga;
        bool segreta;
    } casi[] = {
        {"cryptsetup luksFormat with pa\"ss\\wörd", true},
        {R"({"encryption_password": "pa\"ss\\wörd"})", true},  // same key, but the escaped body alone also counts
        {R"(value: "pa\"ss\\wörd")", true},
        {"root pw 0123456789abcdef0123456789abcdef", true},
        {"hash $6$sale$abc", true},
        {"root_enc_password", true},
        {"Installing packages: ['base']", false},
        {"pa ss", false},
    };
    for (const auto& c : casi) EXPECT_EQ(contiene_segreto(c.riga, segreti), c.segreta) << c.riga;
    // The words of the credentials document count even with no secret known.
    EXPECT_TRUE(contiene_segreto("\"encryption_password\": x", {}));
    EXPECT_FALSE(contiene_segreto("anything", {""}));
}

TEST(Registro, SegretiNonAsciiInOgniFormaJson) {
    // Python's json writer escapes every non-ASCII character by default, in lower-case hex and
    // astral characters as a surrogate pair; other writers keep them as UTF-8.
    const std::vector<std::string> non_ascii = {"P\xC3\xA4sswort-\xC3\xA8", "chiave-\xF0\x9F\x94\x91\"!\x7F\t"};
    struct Caso {
        std::string riga;
        bool segreta;
    } casi[] = {
        {"cryptsetup with P\xC3\xA4sswort-\xC3\xA8 now", true},
        {"plain chiave-\xF0\x9F\x94\x91\"!\x7F\t", true},
        {R"({"password": "chiave-)" "\xF0\x9F\x94\x91" R"(\"!)" "\x7F" R"(\t"})", true},
        {R"({"password": "P\u00e4sswort-\u00e8"})", true},
        {R"({"password": "chiave-\ud83d\udd11\"!\u007f\t"})", true},
        {R"({"password": "P\u00e4sswort-"})", false},
        {R"({"password": "chiave-\ud83d\"!"})", false},
        {"P\xC3\xA4sswort and chiave-", false},
    };
    for (const auto& c : casi) EXPECT_EQ(contiene_segreto(c.riga, non_ascii), c.segreta) << c.riga;
    EXPECT_EQ(filtra_righe("uno\n{\"p\": \"P\\u00e4sswort-\\u00e8\"}\ndue", non_ascii), "uno\ndue");
}

TEST(Registro, CopieECodaSenzaSegreti) {
    prova::CartellaTemporanea radice;
    // Without the log: empty copy and empty tail.
    EXPECT_EQ(leggi_registro(radice.percorso(), segreti), "");
    EXPECT_TRUE(coda_registro(radice.percorso(), segreti).empty());

    std::string log = "uno\r\ndue pa\"ss\\wörd\n" + std::string(70'000, 'z') + "\n";
    for (int i = 0; i < 30; ++i) log += "riga " + std::to_string(i) + "\n";
    log += "ultima $6$x";
    prova::scrivi(radice / "var/log/archinstall/install.log", log);

    const std::string copia = leggi_registro(radice.percorso(), segreti);
    EXPECT_TRUE(copia.starts_with("uno\r\nriga 0\n")) << copia.substr(0, 40);
    EXPECT_TRUE(copia.ends_with("riga 29\n"));
    EXPECT_EQ(copia.find("wörd"), std::string::npos);
    EXPECT_EQ(copia.find("zzz"), std::string::npos);

    const auto coda = coda_registro(radice.percorso(), segreti);
    ASSERT_EQ(coda.size(), righe_coda);
    EXPECT_EQ(coda.front(), "riga 10");
    EXPECT_EQ(coda.back(), "riga 29");

    struct Filtro {
        const char* testo;
        const char* kept;
    } filtri[] = {
        {"a\r\nb $6$c\nencryption_password\nd\n", "a\nd"},
        // Only a carriage return before a line feed is dropped.
        {"a\r\nb\r", "a\nb\r"},
        {"a\n\nb", "a\n\nb"},
        {"", ""},
    };
    for (const auto& f : filtri) EXPECT_EQ(filtra_righe(f.testo, segreti), f.kept) << f.testo;
}

TEST(Registro, CodaLimitataInByte) {
    prova::CartellaTemporanea radice;
    // Twenty long lines of control characters: escaped, each byte becomes six.
    std::string log;
    for (int i = 0; i < 20; ++i) log += std::to_string(i % 10) + std::string(60'000, '\x01') + "\n";
    prova::scrivi(radice / "var/log/archinstall/install.log", log);
    const auto coda = coda_registro(radice.percorso(), {});
    ASSERT_FALSE(coda.empty());
    EXPECT_EQ(coda.back()[0], '9');  // the newest line is kept
    std::size_t byte = 0;
    for (const auto& riga : coda) {
        EXPECT_LE(riga.size(), limite_riga_coda);
        byte += riga.size();
    }
    EXPECT_LE(byte, limite_byte_coda);
    EXPECT_LT(nlohmann::json(coda).dump().size(), 512u * 1024);
}

}  // namespace
