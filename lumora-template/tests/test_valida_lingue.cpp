// Every language file's name is a language tag: a name that is not one refuses the theme before
// the file is read, whatever the file holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lumora/template/valida.hpp"
#include "tema_prova.hpp"

using namespace lumora::tema;
namespace fs = std::filesystem;
using Tipo = ErroreTema::Tipo;

TEST(ValidaLingue, UnNomeCheNonEUnaLinguaRespingeIlTema) {
    // Each file also holds a syntax error, which is what a theme that read it would report.
    const std::string nomi[] = {
        "x.y",               // a dot
        "it IT",             // a space
        "ìt",                // a letter outside ASCII
        "en-toolongsubtag",  // a subtag of more than eight letters
        "-it",               // an empty subtag
        "it--IT",
        "Latn",              // a script with no language
        "\xff\xfe",          // not UTF-8: read as the empty name
    };
    for (const std::string& nome : nomi) {
        prova::Temi temi;
        const fs::path cartella = temi.copia("t");
        prova::scrivi(cartella / "testi" / (nome + ".ftl"), "= rotto\n");
        const auto esito = valida_tema(cartella);
        ASSERT_FALSE(esito.has_value()) << nome;
        EXPECT_EQ(esito.error().tipo, Tipo::manifesto_non_valido) << nome << ": " << esito.error().testo();
        EXPECT_EQ(esito.error().dato, "lingua") << nome << ": " << esito.error().testo();
    }
}

TEST(ValidaLingue, NomiDiLinguaAmmessi) {
    for (const char* nome : {"it_IT", "de-CH-1996", "sr-Latn-RS", "es-419"}) {
        prova::Temi temi;
        const fs::path cartella = temi.copia("t");
        prova::scrivi(cartella / "testi" / (std::string(nome) + ".ftl"), "saluto = Ciao\n");
        const auto esito = valida_tema(cartella);
        EXPECT_TRUE(esito.has_value()) << nome << ": " << esito.error().testo();
    }
}
