/*
 * Tests a theme's file-level guards: which relative paths are safe, resource resolution, reading
 * one theme file, measuring the whole theme against LIMITE_TEMA, and each error's code and text.
 * Cases plant links, FIFOs, sockets and sparse files in a fresh fixture copy. leggi_file_tema
 * reports the relative path asked for, while misura_tema reports the canonical absolute path of
 * the offending entry.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "lumora/template/errore_tema.hpp"
#include "lumora/template/file_tema.hpp"
#include "lumora/template/tema_caricato.hpp"
#include "tema_prova.hpp"

using namespace lumora::tema;
namespace fs = std::filesystem;
using Tipo = ErroreTema::Tipo;

namespace {

// A file of exactly `misura` bytes (sparse, so big ones cost nothing).
void file_di(const fs::path& p, std::uintmax_t misura) {
    prova::scrivi(p, "");
    fs::resize_file(p, misura);
}

// bind leaves a socket entry at `p` that closing the descriptor does not remove; the path must fit
// in sun_path.
void crea_socket(const fs::path& p) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un indirizzo{};
    indirizzo.sun_family = AF_UNIX;
    std::snprintf(indirizzo.sun_path, sizeof indirizzo.sun_path, "%s", p.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo), 0);
    ::close(fd);
}

}  // namespace

// Accepted: inner "." steps, doubled or trailing slashes and names merely starting with a dot.
// Rejected: empty, a leading "." step, any "..", absolute paths, encoded dots, a colon, a
// backslash and an embedded NUL, kept by the length-taking constructor.
TEST(FileTema, PercorsoSicuro) {
    struct Caso {
        std::string rel;
        bool sicuro;
    };
    const Caso casi[] = {
        {"a", true},        {"a/./b", true},     {"a//b", true},      {"a/", true},
        {"...", true},      {"a/.", true},       {".a/b", true},      {"pagine/fine.html", true},
        {"", false},        {".", false},        {"./a", false},      {"a/../b", false},
        {"..", false},      {"a/..", false},     {"/a", false},       {"//a", false},
        {"%2e%2e/x", false}, {"c:x", false},     {"a\\b", false},     {std::string("a\0b", 3), false},
    };
    for (const Caso& caso : casi) EXPECT_EQ(percorso_sicuro(caso.rel), caso.sicuro) << caso.rel;
}

// An existing file resolves to its canonical path, so "risorse//./logo.png" matches; a directory,
// missing file, escaping link or unsafe text give no value.
TEST(FileTema, PercorsoRisorsa) {
    prova::Temi temi;
    const fs::path cartella = temi.copia("t");
    fs::create_directories(temi.radice() / "t2");
    prova::scrivi(temi.radice() / "t2" / "x", "x");
    // From risorse, ../../t2/x resolves to <root>/t2/x, outside the theme.
    fs::create_symlink("../../t2/x", cartella / "risorse" / "fuori");
    const TemaCaricato tema{fs::canonical(cartella), {}, {}, {}};

    ASSERT_EQ(tema.percorso_risorsa("risorse/logo.png"), fs::canonical(cartella / "risorse/logo.png"));
    EXPECT_EQ(tema.percorso_risorsa("risorse//./logo.png"), fs::canonical(cartella / "risorse/logo.png"));
    for (std::string rel : {"risorse", "../tema.toml", "%2e%2e/x", "c:x", "", "risorse/nessuno.png", "risorse/fuori",
                            "/etc/passwd"})
        EXPECT_FALSE(tema.percorso_risorsa(rel).has_value()) << rel;
}

// Links inside the theme are followed; directories, dangling or outward links and FIFOs are
// percorso_esterno, non-UTF-8 bytes count as missing, and LIMITE_TEMA bytes pass where one more is
// troppo_grande.
TEST(FileTema, LeggiFileTema) {
    prova::Temi temi;
    const fs::path cartella = temi.copia("t");
    fs::create_directories(cartella / "vuota" / "fine.html");
    fs::create_symlink("nessuno.html", cartella / "pagine" / "rotto.html");
    fs::create_symlink("../../t2/x", cartella / "pagine" / "fuori.html");
    prova::scrivi(temi.radice() / "t2" / "x", "x");
    fs::create_symlink("fine.html", cartella / "pagine" / "collegato.html");
    prova::scrivi(cartella / "pagine" / "latino.html", "caf\xE9");
    file_di(cartella / "pagine" / "limite.html", LIMITE_TEMA);
    file_di(cartella / "pagine" / "oltre.html", LIMITE_TEMA + 1);
    ASSERT_EQ(::mkfifo((cartella / "pagine" / "fifo.html").c_str(), 0600), 0);

    struct Caso {
        std::string rel;
        std::optional<ErroreTema> errore;
    };
    const Caso casi[] = {
        {"pagine/fine.html", std::nullopt},
        {"pagine/collegato.html", std::nullopt},
        {"pagine/limite.html", std::nullopt},
        {"pagine/nessuna.html", ErroreTema::file_pagina_mancante("pagine/nessuna.html")},
        {"vuota/fine.html", ErroreTema::percorso_esterno("vuota/fine.html")},
        {"pagine/rotto.html", ErroreTema::percorso_esterno("pagine/rotto.html")},
        {"pagine/fuori.html", ErroreTema::percorso_esterno("pagine/fuori.html")},
        {"pagine/fifo.html", ErroreTema::percorso_esterno("pagine/fifo.html")},
        {"pagine/latino.html", ErroreTema::file_pagina_mancante("pagine/latino.html")},
        {"pagine/oltre.html", ErroreTema::troppo_grande()},
        {"../t2/x", ErroreTema::percorso_esterno("../t2/x")},
        {"pagine/./fine.html", std::nullopt},
    };
    for (const Caso& caso : casi) {
        const auto letto = leggi_file_tema(cartella, caso.rel);
        if (caso.errore) {
            ASSERT_FALSE(letto.has_value()) << caso.rel;
            EXPECT_EQ(letto.error(), *caso.errore) << caso.rel << ": " << letto.error().testo();
        } else {
            ASSERT_TRUE(letto.has_value()) << caso.rel << ": " << letto.error().testo();
        }
    }
    // The link yields its target's content, and the limit-size file comes back whole.
    EXPECT_EQ(*leggi_file_tema(cartella, "pagine/collegato.html"), prova::leggi(cartella / "pagine" / "fine.html"));
    EXPECT_EQ(leggi_file_tema(cartella, "pagine/limite.html")->size(), LIMITE_TEMA);
}

TEST(FileTema, MisuraIlTemaFinoAlLimite) {
    prova::Temi temi;
    const fs::path cartella = temi.copia("t");
    std::uintmax_t esistenti = 0;
    for (const auto& voce : fs::recursive_directory_iterator(cartella))
        if (voce.is_regular_file()) esistenti += voce.file_size();
    // Two files that fill the limit exactly: the per-file bound is not what is tested here.
    file_di(cartella / "risorse" / "a.bin", LIMITE_TEMA / 2);
    // b.bin takes what is left: with a 100-byte limit and 10 existing bytes, a.bin gets 50 and
    // b.bin 40, totalling exactly 100.
    file_di(cartella / "risorse" / "b.bin", LIMITE_TEMA - LIMITE_TEMA / 2 - esistenti);
    EXPECT_TRUE(misura_tema(cartella).has_value());

    prova::scrivi(cartella / "risorse" / "c.bin", "x");
    EXPECT_EQ(misura_tema(cartella).error(), ErroreTema::troppo_grande());

    // A file reached twice through a link is counted twice.
    fs::remove(cartella / "risorse" / "c.bin");
    // The link to logo.png adds its size again, passing the limit.
    fs::create_symlink("logo.png", cartella / "risorse" / "doppio.png");
    EXPECT_EQ(misura_tema(cartella).error(), ErroreTema::troppo_grande());
}

TEST(FileTema, MisuraRifiutaCioCheEsceOnonEFile) {
    struct Caso {
        const char* nome;
        // A plain function pointer works because no lambda below captures.
        void (*prepara)(const fs::path& cartella, const fs::path& fuori);
    };
    const Caso casi[] = {
        {"risorse/fuori", [](const fs::path& c, const fs::path& f) { fs::create_symlink(f / "x", c / "risorse/fuori"); }},
        {"risorse/rotto", [](const fs::path& c, const fs::path&) { fs::create_symlink("nessuno", c / "risorse/rotto"); }},
        {"risorse/fifo", [](const fs::path& c, const fs::path&) { ::mkfifo((c / "risorse/fifo").c_str(), 0600); }},
        {"risorse/sock", [](const fs::path& c, const fs::path&) { crea_socket(c / "risorse/sock"); }},
        {"dir-fuori", [](const fs::path& c, const fs::path& f) { fs::create_directory_symlink(f, c / "dir-fuori"); }},
    };
    for (const Caso& caso : casi) {
        prova::Temi temi;
        const fs::path cartella = temi.copia("t");
        const fs::path fuori = temi.base() / "fuori";
        prova::scrivi(fuori / "x", "x");
        caso.prepara(cartella, fuori);
        const auto esito = misura_tema(cartella);
        ASSERT_FALSE(esito.has_value()) << caso.nome;
        // The case name doubles as the entry's path relative to the canonical theme directory.
        EXPECT_EQ(esito.error(), ErroreTema::percorso_esterno((fs::canonical(cartella) / caso.nome).string()))
            << esito.error().testo();
    }
}

// Directory links back into the theme, even to its root, neither loop nor fail; a missing
// directory gives manifesto_non_valido.
TEST(FileTema, MisuraNonGiraInTondo) {
    prova::Temi temi;
    const fs::path cartella = temi.copia("t");
    fs::create_directory_symlink("..", cartella / "risorse" / "radice");
    fs::create_directory_symlink("../pagine", cartella / "risorse" / "pagine");
    EXPECT_TRUE(misura_tema(cartella).has_value());
    EXPECT_EQ(misura_tema(temi.base() / "nessuno").error().tipo, Tipo::manifesto_non_valido);
}

// codice() is the factory's name; testo() is a fixed phrase, then ": " and the datum, except
// troppo_grande.
TEST(FileTema, TestiDegliErrori) {
    struct Caso {
        ErroreTema errore;
        std::string codice;
        std::string testo;
    };
    const Caso casi[] = {
        {ErroreTema::api_non_supportata(2), "api_non_supportata", "API template non supportata: 2"},
        {ErroreTema::manifesto_non_valido("x"), "manifesto_non_valido", "manifesto non valido: x"},
        {ErroreTema::pagina_obbligatoria_mancante("rete"), "pagina_obbligatoria_mancante", "pagina obbligatoria mancante: rete"},
        {ErroreTema::pagina_sconosciuta("extra"), "pagina_sconosciuta", "pagina sconosciuta: extra"},
        {ErroreTema::ordine_non_valido("sequenza"), "ordine_non_valido", "ordine non valido: sequenza"},
        {ErroreTema::file_pagina_mancante("pagine/fine.html"), "file_pagina_mancante", "file del template mancante: pagine/fine.html"},
        {ErroreTema::ftl_non_valido("y"), "ftl_non_valido", "Fluent non valido: y"},
        {ErroreTema::chiave_mancante("titolo"), "chiave_mancante", "chiave Fluent mancante: titolo"},
        {ErroreTema::percorso_esterno("../x"), "percorso_esterno", "percorso esterno o non sicuro: ../x"},
        {ErroreTema::troppo_grande(), "troppo_grande", "template oltre il limite di 50 MiB"},
        {ErroreTema::lingua_predefinita_mancante("de"), "lingua_predefinita_mancante", "lingua predefinita mancante: de"},
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(caso.errore.codice(), caso.codice);
        EXPECT_EQ(caso.errore.testo(), caso.testo);
    }
}
