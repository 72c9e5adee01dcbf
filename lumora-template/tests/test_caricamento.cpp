/*
 * Table-driven tests for theme loading: the page-sequence check for both flows, language tags,
 * manifest loading and theme choice from a kernel command line or a configured name. Each
 * file-based case starts from a fresh prova::Temi copy of the fixture theme and damages it before
 * the call under test. Failures compare whole ErroreTema values, so both the error kind and its
 * datum are fixed. A broken named theme falls back to the default with a warning, while a broken
 * default ends in an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumora/template/caricamento.hpp"
#include "lumora/template/file_tema.hpp"
#include "tema_prova.hpp"

using namespace lumora::tema;
namespace fs = std::filesystem;

namespace {

using Pagine = std::vector<std::string>;

// Goes through prova::sostituisci, so only the first occurrence of `da` changes, and a fixture
// lacking it throws and fails the test instead of leaving the file untouched.
void modifica(const fs::path& file, const std::string& da, const std::string& a) {
    prova::scrivi(file, prova::sostituisci(prova::leggi(file), da, a));
}

void scrivi_passi(const fs::path& cartella, const Pagine& installer, const Pagine& primo_avvio) {
    auto lista = [](const Pagine& p) {
        std::string s = "[";
        // The comma is added only once `s` holds more than the opening bracket, so {"lingua",
        // "rete"} becomes ["lingua", "rete"] and an empty list becomes [].
        for (const auto& n : p) s += (s.size() > 1 ? ", \"" : "\"") + n + "\"";
        return s + "]";
    };
    prova::scrivi(cartella / "passi.toml",
                  "[installer]\npagine = " + lista(installer) + "\n[primo_avvio]\npagine = " + lista(primo_avvio) + "\n");
}

}  // namespace

// An extra "benvenuto" passes before riepilogo or at the very start, while disco before rete or
// any page after fine is rejected as "sequenza".
TEST(Caricamento, VerificaSequenzaInstaller) {
    struct Caso {
        Pagine pagine;
        std::optional<ErroreTema> errore;
    };
    const Pagine base{"lingua", "rete", "disco", "riepilogo", "installazione", "fine"};
    // A repeated page or "errore" gives ordine_non_valido with that page, an unknown name gives
    // pagina_sconosciuta with it, and an empty list is reported as missing lingua.
    const Caso casi[] = {
        {base, std::nullopt},
        {{"lingua", "rete", "disco", "benvenuto", "riepilogo", "installazione", "fine"}, std::nullopt},
        {{"benvenuto", "rete", "lingua", "disco", "riepilogo", "installazione", "fine"}, std::nullopt},
        {{"lingua", "disco", "rete", "riepilogo", "installazione", "fine"}, ErroreTema::ordine_non_valido("sequenza")},
        {{"lingua", "rete", "disco", "riepilogo", "fine", "installazione"}, ErroreTema::ordine_non_valido("sequenza")},
        {{"lingua", "rete", "disco", "riepilogo", "installazione", "fine", "benvenuto"},
         ErroreTema::ordine_non_valido("sequenza")},
        {{"lingua", "rete", "rete", "disco", "riepilogo", "installazione", "fine"}, ErroreTema::ordine_non_valido("rete")},
        {{"lingua", "errore", "rete", "disco", "riepilogo", "installazione", "fine"}, ErroreTema::ordine_non_valido("errore")},
        {{"lingua", "rete", "meteo", "disco", "riepilogo", "installazione", "fine"}, ErroreTema::pagina_sconosciuta("meteo")},
        {{"ciao", "lingua", "rete", "disco", "riepilogo", "installazione", "fine"}, ErroreTema::pagina_sconosciuta("ciao")},
        {{"rete", "disco", "riepilogo", "installazione", "fine"}, ErroreTema::pagina_obbligatoria_mancante("lingua")},
        {{"lingua", "rete", "disco", "installazione", "fine"}, ErroreTema::pagina_obbligatoria_mancante("riepilogo")},
        {{}, ErroreTema::pagina_obbligatoria_mancante("lingua")},
    };
    for (const Caso& caso : casi) {
        const auto esito = verifica_sequenza(caso.pagine, PAGINE_INSTALLER, ORDINE_INSTALLER);
        if (caso.errore) {
            // ASSERT_FALSE returns from the whole test, so later cases are skipped, and
            // esito.error() is read only once an error is confirmed.
            ASSERT_FALSE(esito.has_value()) << ::testing::PrintToString(caso.pagine);
            EXPECT_EQ(esito.error(), *caso.errore) << esito.error().testo();
        } else {
            EXPECT_TRUE(esito.has_value()) << ::testing::PrintToString(caso.pagine) << esito.error().testo();
        }
    }
}

// "ciao" is valid here though the installer rejects it, "fine" is unknown here though it is an
// installer page, and account is the required page.
TEST(Caricamento, VerificaSequenzaPrimoAvvio) {
    struct Caso {
        Pagine pagine;
        std::optional<ErroreTema> errore;
    };
    const Caso casi[] = {
        {{"account", "pronto"}, std::nullopt},
        {{"aggiornamenti", "privacy", "account", "aspetto", "ciao", "pronto"}, std::nullopt},
        {{"pronto", "account"}, ErroreTema::ordine_non_valido("sequenza")},
        {{"pronto"}, ErroreTema::pagina_obbligatoria_mancante("account")},
        {{}, ErroreTema::pagina_obbligatoria_mancante("account")},
        {{"account", "fine"}, ErroreTema::pagina_sconosciuta("fine")},
    };
    for (const Caso& caso : casi) {
        const auto esito = verifica_sequenza(caso.pagine, PAGINE_PRIMO_AVVIO, ORDINE_PRIMO_AVVIO);
        if (caso.errore) {
            ASSERT_FALSE(esito.has_value()) << ::testing::PrintToString(caso.pagine);
            EXPECT_EQ(esito.error(), *caso.errore) << esito.error().testo();
        } else {
            EXPECT_TRUE(esito.has_value()) << ::testing::PrintToString(caso.pagine) << esito.error().testo();
        }
    }
}

// Accepted tags have a two-letter primary subtag followed by hyphen- or underscore-separated
// parts. Rejected ones include other separators, subtags over eight characters, one- or
// four-letter primary subtags, stray hyphens, a leading digit and a trailing one-letter subtag.
TEST(Caricamento, LinguaValida) {
    for (std::string tag : {"it", "it-IT", "it_IT", "de-CH-1996", "sr-Latn-RS", "es-419", "pt-BR"})
        EXPECT_TRUE(lingua_valida(tag)) << tag;
    for (std::string tag : {"", "it.IT", "en-toolongsubtag", "i", "it-", "-it", "it--IT", "it IT", "1t", "it-IT-x",
                            "Latn", "root", "abcd"})
        EXPECT_FALSE(lingua_valida(tag)) << tag;
}

TEST(Caricamento, ManifestoEPagineRifiutati) {
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> rompi;
        ErroreTema errore;
    };
    // A name of an ASCII plus an ideographic space counts as empty, non-UTF-8 text is reported
    // like a missing tema.toml, and with errore.html and pronto.html both gone the flow page is
    // reported.
    const Caso casi[] = {
        {"api 2", [](const fs::path& c) { modifica(c / "tema.toml", "api = 1", "api = 2"); },
         ErroreTema::api_non_supportata(2)},
        {"predefinita fuori da lingue",
         [](const fs::path& c) { modifica(c / "tema.toml", "lingua_predefinita = \"it\"", "lingua_predefinita = \"de\""); },
         ErroreTema::lingua_predefinita_mancante("de")},
        {"predefinita con spazio",
         [](const fs::path& c) { modifica(c / "tema.toml", "lingua_predefinita = \"it\"", "lingua_predefinita = \"i t\""); },
         ErroreTema::manifesto_non_valido("campi vuoti o lingua non valida")},
        {"nome di soli spazi", [](const fs::path& c) { modifica(c / "tema.toml", "\"Prova\"", "\" \u3000\""); },
         ErroreTema::manifesto_non_valido("campi vuoti o lingua non valida")},
        {"lingua non valida in lingue", [](const fs::path& c) { modifica(c / "tema.toml", "\"en\"]", "\"en.GB\"]"); },
         ErroreTema::manifesto_non_valido("campi vuoti o lingua non valida")},
        {"manifesto mancante", [](const fs::path& c) { fs::remove(c / "tema.toml"); },
         ErroreTema::manifesto_non_valido("file del template mancante: tema.toml")},
        {"passi mancante", [](const fs::path& c) { fs::remove(c / "passi.toml"); },
         ErroreTema::manifesto_non_valido("file del template mancante: passi.toml")},
        {"manifesto non UTF-8", [](const fs::path& c) { modifica(c / "tema.toml", "Lumora", "Lum\xF6ra"); },
         ErroreTema::manifesto_non_valido("file del template mancante: tema.toml")},
        {"manifesto come cartella",
         [](const fs::path& c) {
             // Replaces the manifest with a directory of the same name, so the path exists but is
             // not a regular file.
             fs::remove(c / "tema.toml");
             fs::create_directory(c / "tema.toml");
         },
         ErroreTema::percorso_esterno("tema.toml")},
        {"pagina di un flusso mancante", [](const fs::path& c) { fs::remove(c / "pagine" / "account.html"); },
         ErroreTema::file_pagina_mancante("pagine/account.html")},
        {"errore mancante dopo le altre",
         [](const fs::path& c) {
             fs::remove(c / "pagine" / "errore.html");
             fs::remove(c / "pagine" / "pronto.html");
         },
         ErroreTema::file_pagina_mancante("pagine/pronto.html")},
        {"solo errore mancante", [](const fs::path& c) { fs::remove(c / "pagine" / "errore.html"); },
         ErroreTema::file_pagina_mancante("pagine/errore.html")},
        {"errore in sequenza",
         [](const fs::path& c) {
             scrivi_passi(c, {"lingua", "errore", "rete", "disco", "riepilogo", "installazione", "fine"}, {"account", "pronto"});
         },
         ErroreTema::ordine_non_valido("errore")},
        {"primo avvio fuori ordine",
         [](const fs::path& c) {
             scrivi_passi(c, {"lingua", "rete", "disco", "riepilogo", "installazione", "fine"}, {"pronto", "account"});
         },
         ErroreTema::ordine_non_valido("sequenza")},
        {"troppo grande",
         [](const fs::path& c) {
             // An empty file stretched to LIMITE_TEMA bytes; with the fixture's own files the
             // total exceeds the limit.
             prova::scrivi(c / "risorse" / "grande.bin", "");
             fs::resize_file(c / "risorse" / "grande.bin", LIMITE_TEMA);
         },
         ErroreTema::troppo_grande()},
    };
    for (const Caso& caso : casi) {
        // A fresh temporary root per case keeps each damaged copy from affecting the next.
        prova::Temi temi;
        const fs::path cartella = temi.copia("t");
        caso.rompi(cartella);
        const auto esito = carica_manifesto(cartella);
        ASSERT_FALSE(esito.has_value()) << caso.nome;
        EXPECT_EQ(esito.error(), caso.errore) << caso.nome << ": " << esito.error().testo();
    }
}

// The parser's message, naming the key and the expected fields, travels in dato.
TEST(Caricamento, ManifestoConChiaveIgnotaNominaLaChiave) {
    prova::Temi temi;
    const fs::path cartella = temi.copia("t");
    prova::scrivi(cartella / "tema.toml", prova::leggi(cartella / "tema.toml") + "colore = \"blu\"\n");
    const auto esito = carica_manifesto(cartella);
    ASSERT_FALSE(esito.has_value());
    EXPECT_EQ(esito.error().tipo, ErroreTema::Tipo::manifesto_non_valido);
    EXPECT_NE(esito.error().dato.find("unknown field `colore`, expected one of `nome`"), std::string::npos);
}

TEST(Caricamento, ManifestoCaricato) {
    prova::Temi temi;
    const auto esito = carica_manifesto(temi.copia("t"));
    ASSERT_TRUE(esito.has_value()) << esito.error().testo();
    EXPECT_EQ(esito->manifesto.lingue, (Pagine{"it", "en"}));
    EXPECT_EQ(esito->passi.primo_avvio.pagine, (Pagine{"ciao", "account", "pronto"}));
}

// In every case below scegli_tema yields a theme; any rejected name becomes a warning of the form
// "tema '<name>' scartato: <code>; <text>; uso predefinito".
TEST(Caricamento, ScegliTema) {
    struct Caso {
        const char* nome;
        std::string riga;
        std::optional<std::string> configurato;
        std::string atteso;  // the `nome` of the chosen theme's manifest
        std::vector<std::string> avvisi;
    };
    const std::string FALLBACK_ROTTO =
        "tema 'rotto' scartato: api_non_supportata; API template non supportata: 2; uso predefinito";
    // The first lumora.tema= token wins over the configured value, Unicode spaces separate tokens,
    // and whitespace around the configured value is dropped, so a blank file gives an empty name,
    // which is rejected.
    const Caso casi[] = {
        {"dalla riga del kernel", "quiet lumora.tema=scuro splash", "rotto\n", "Scuro", {}},
        {"il primo token vince", "lumora.tema=scuro lumora.tema=rotto", std::nullopt, "Scuro", {}},
        {"spazi Unicode nella riga", "quiet\u3000lumora.tema=scuro\u00A0splash", std::nullopt, "Scuro", {}},
        {"token vuoto", "lumora.tema= quiet", "scuro", "Predefinito",
         {"tema '' scartato: percorso_esterno; percorso esterno o non sicuro: ; uso predefinito"}},
        {"dal file configurato", "quiet", "scuro\n", "Scuro", {}},
        {"file configurato vuoto", "", " \n", "Predefinito",
         {"tema '' scartato: percorso_esterno; percorso esterno o non sicuro: ; uso predefinito"}},
        {"nessun nome", "", std::nullopt, "Predefinito", {}},
        {"tema rotto", "lumora.tema=rotto", std::nullopt, "Predefinito", {FALLBACK_ROTTO}},
        {"tema assente", "", "nessuno", "Predefinito",
         {"tema 'nessuno' scartato: percorso_esterno; percorso esterno o non sicuro: nessuno; uso predefinito"}},
        {"risalita", "lumora.tema=../x", std::nullopt, "Predefinito",
         {"tema '../x' scartato: percorso_esterno; percorso esterno o non sicuro: ../x; uso predefinito"}},
        {"punto", "lumora.tema=a.b", std::nullopt, "Predefinito",
         {"tema 'a.b' scartato: percorso_esterno; percorso esterno o non sicuro: a.b; uso predefinito"}},
        {"barra", "lumora.tema=a/b", std::nullopt, "Predefinito",
         {"tema 'a/b' scartato: percorso_esterno; percorso esterno o non sicuro: a/b; uso predefinito"}},
        {"collegamento fuori", "lumora.tema=fuori", std::nullopt, "Predefinito",
         {"tema 'fuori' scartato: percorso_esterno; percorso esterno o non sicuro: fuori; uso predefinito"}},
    };
    prova::Temi temi;
    // Distinct manifest names show which theme was loaded; rotto is made unloadable through its
    // API number.
    modifica(temi.copia("predefinito") / "tema.toml", "\"Prova\"", "\"Predefinito\"");
    modifica(temi.copia("scuro") / "tema.toml", "\"Prova\"", "\"Scuro\"");
    modifica(temi.copia("rotto") / "tema.toml", "api = 1", "api = 2");
    fs::create_directories(temi.base() / "altrove");
    // fuori in the root links to a complete copy of scuro kept outside it.
    fs::copy(temi.radice() / "scuro", temi.base() / "altrove" / "fuori", fs::copy_options::recursive);
    fs::create_directory_symlink(temi.base() / "altrove" / "fuori", temi.radice() / "fuori");

    // Names with a dot, a slash or a parent step, absent names and the outward link all give
    // percorso_esterno and the default.
    for (const Caso& caso : casi) {
        const auto esito = scegli_tema(caso.riga, caso.configurato, temi.radice());
        ASSERT_TRUE(esito.has_value()) << caso.nome << ": " << esito.error().testo();
        EXPECT_EQ(esito->tema.manifesto.nome, caso.atteso) << caso.nome;
        EXPECT_EQ(esito->avvisi, caso.avvisi) << caso.nome;
        EXPECT_EQ(esito->tema.cartella, fs::canonical(temi.radice() / (caso.atteso == "Scuro" ? "scuro" : "predefinito")));
    }
}

// A failing default makes scegli_tema fail with the default's own error, even after another theme
// was rejected first.
TEST(Caricamento, PredefinitoRottoEFatale) {
    struct Caso {
        const char* nome;
        std::function<void(prova::Temi&)> prepara;
        std::string riga;
        ErroreTema errore;
    };
    const Caso casi[] = {
        {"predefinito assente", [](prova::Temi& t) { t.copia("scuro"); fs::remove_all(t.radice() / "scuro" / "pagine"); },
         "lumora.tema=scuro", ErroreTema::percorso_esterno("predefinito")},
        {"predefinito rotto senza nome",
         [](prova::Temi& t) { modifica(t.copia("predefinito") / "tema.toml", "api = 1", "api = 7"); }, "",
         ErroreTema::api_non_supportata(7)},
        {"predefinito rotto dopo un tema rotto",
         [](prova::Temi& t) {
             modifica(t.copia("predefinito") / "tema.toml", "api = 1", "api = 7");
             modifica(t.copia("rotto") / "tema.toml", "api = 1", "api = 2");
         },
         "lumora.tema=rotto", ErroreTema::api_non_supportata(7)},
        {"predefinito chiesto per nome", [](prova::Temi& t) { fs::remove(t.copia("predefinito") / "stile.css"); },
         "lumora.tema=predefinito", ErroreTema::file_pagina_mancante("stile.css")},
    };
    for (const Caso& caso : casi) {
        prova::Temi temi;
        caso.prepara(temi);
        const auto esito = scegli_tema(caso.riga, std::nullopt, temi.radice());
        ASSERT_FALSE(esito.has_value()) << caso.nome;
        EXPECT_EQ(esito.error(), caso.errore) << caso.nome << ": " << esito.error().testo();
    }
}
