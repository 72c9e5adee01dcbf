// Root-relative file access: no link is ever followed, modes are exact, failed exclusive writes
// leave nothing behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "file.hpp"
#include "prova_servizio.hpp"
#include "tabella_piena.hpp"

using prova::CartellaTemporanea;
namespace fs = std::filesystem;
using namespace lumora;

namespace {

// An error as text: our own code, or the call's errno name for the system's errors.
std::string testo(const ErroreIO& e) { return e.numero == 0 ? e.codice : std::string(strerrorname_np(e.numero)); }

template <typename T>
std::string esito(const RisultatoIO<T>& r) {
    return r ? "ok" : testo(r.error());
}

TEST(File, PercorsiRelativi) {
    CartellaTemporanea c;
    prova::scrivi(c / "a/b/f", "dentro");
    struct Caso {
        std::string radice, relativo, atteso;
    };
    const std::string r = c.percorso().string();
    const std::vector<Caso> casi = {
        {r, "a/b/f", "dentro"},
        {r, "a//b/f", "dentro"},
        {r, "a/./b/f", "dentro"},
        {r, "a/b/f/", "dentro"},
        {r + "//", "a/b/f", "dentro"},
        {r + "/.", "a/b/f", "dentro"},
        {r, "", "percorso_vuoto"},
        {r, "//", "percorso_non_valido"},
        {r, "/a/b/f", "percorso_non_valido"},
        {r, "./a/b/f", "percorso_non_valido"},
        {r, "a/../a/b/f", "percorso_non_valido"},
        {r, "a/b/..", "percorso_non_valido"},
        {r + "/a/..", "a/b/f", "percorso_non_valido"},
        {"relativa", "a/b/f", "percorso_non_valido"},
        {"", "a/b/f", "percorso_non_valido"},
        {r, "a/b", "file_non_regolare"},
        {r, "a/x/f", "ENOENT"},
        // Components are met in order: the missing directory fails before the ".." after it.
        {r, "x/../a/b/f", "ENOENT"},
        {r, std::string("a/b/f\0", 6), "percorso_non_valido"},
    };
    for (const auto& caso : casi) {
        auto letto = leggi_file(caso.radice, caso.relativo);
        EXPECT_EQ(letto ? *letto : testo(letto.error()), caso.atteso) << caso.radice << " + " << caso.relativo;
    }
}

TEST(File, CollegamentiSimboliciMaiSeguiti) {
    CartellaTemporanea c;
    prova::scrivi(c / "vera/f", "originale");
    fs::create_directory_symlink(c / "vera", c / "cartella_link");
    fs::create_symlink(c / "vera/f", c / "vera/link");
    fs::create_directory_symlink(c.percorso(), c / "radice_link");
    const fs::path r = c.percorso();
    struct Caso {
        fs::path radice, relativo;
    };
    const std::vector<Caso> casi = {
        {r, "cartella_link/f"},     // intermediate directory
        {r, "vera/link"},           // last name
        {r / "radice_link", "vera/f"},  // the root's own path
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.radice.string() + " + " + caso.relativo.string());
        auto letto = leggi_file(caso.radice, caso.relativo);
        ASSERT_FALSE(letto);
        EXPECT_NE(letto.error().numero, 0);
        auto scritto = scrivi_file(caso.radice, caso.relativo, "nuovo", {.modo_file = 0644, .modo_cartelle = 0755});
        ASSERT_FALSE(scritto);
        EXPECT_NE(scritto.error().numero, 0);
        auto scritto_esclusivo = scrivi_file(caso.radice, caso.relativo, "nuovo", {.esistente = FileEsistente::errore, .modo_file = 0644, .modo_cartelle = 0755});
        EXPECT_FALSE(scritto_esclusivo);
        EXPECT_FALSE(rimuovi_file(caso.radice, caso.relativo));
        EXPECT_EQ(prova::leggi(r / "vera/f"), "originale");
        EXPECT_EQ(prova::modo(r / "vera/f"), 0644u & ~0022u);
    }
    EXPECT_TRUE(fs::is_symlink(r / "vera/link"));
    EXPECT_TRUE(fs::is_symlink(r / "cartella_link"));
}

TEST(File, FileNonRegolariEConPiuCollegamenti) {
    CartellaTemporanea c;
    ASSERT_EQ(::mkfifo((c / "fifo").c_str(), 0600), 0);
    // Non-blocking: a FIFO without writer must not stall the open.
    EXPECT_EQ(esito(apri_file(c.percorso(), "fifo")), "file_non_regolare");
    EXPECT_EQ(esito(leggi_file(c.percorso(), "fifo")), "file_non_regolare");
    fs::create_directory(c / "cartella");
    EXPECT_EQ(esito(apri_file(c.percorso(), "cartella")), "file_non_regolare");
    // A FIFO without reader cannot even be opened for writing without blocking.
    EXPECT_EQ(esito(scrivi_file(c.percorso(), "fifo", "x")), "ENXIO");

    prova::scrivi(c / "uno", "contenuto");
    ::chmod((c / "uno").c_str(), 0640);
    fs::create_hard_link(c / "uno", c / "due");
    EXPECT_EQ(esito(scrivi_file(c.percorso(), "due", "altro")), "file_non_sicuro");
    EXPECT_EQ(prova::leggi(c / "uno"), "contenuto");
    EXPECT_EQ(prova::modo(c / "uno"), 0640u);
    EXPECT_EQ(esito(rimuovi_file(c.percorso(), "cartella")), "EISDIR");

    prova::scrivi(c / "rotto", "a\xff");
    EXPECT_EQ(leggi_file(c.percorso(), "rotto"), std::unexpected(testo_non_utf8()));
    EXPECT_EQ(leggi_byte(c.percorso(), "rotto"), std::string("a\xff"));
}

TEST(File, ScritturaModiEsclusivita) {
    CartellaTemporanea c;
    const fs::path r = c.percorso();
    mode_t vecchia = ::umask(0777);  // the modes must not depend on the mask
    auto scritto = scrivi_file(r, "nuova/sotto/f", "dati lunghi", {.esistente = FileEsistente::errore, .modo_file = 0640, .modo_cartelle = 0750});
    ::umask(vecchia);
    ASSERT_TRUE(scritto) << testo(scritto.error());
    EXPECT_EQ(prova::modo(r / "nuova"), 0750u);
    EXPECT_EQ(prova::modo(r / "nuova/sotto"), 0750u);
    EXPECT_EQ(prova::modo(r / "nuova/sotto/f"), 0640u);
    EXPECT_EQ(prova::leggi(r / "nuova/sotto/f"), "dati lunghi");

    // An existing directory keeps its mode; an existing file takes this write's mode and content.
    ASSERT_TRUE(scrivi_file(r, "nuova/sotto/f", "corti"));
    EXPECT_EQ(prova::modo(r / "nuova"), 0750u);
    EXPECT_EQ(prova::modo(r / "nuova/sotto/f"), 0600u);
    EXPECT_EQ(prova::leggi(r / "nuova/sotto/f"), "corti");
    ASSERT_TRUE(scrivi_file_privato(r, "nuova/privato", "p"));
    EXPECT_EQ(prova::modo(r / "nuova/privato"), 0600u);

    // Exclusive on an existing name: refused, the file untouched.
    EXPECT_EQ(esito(scrivi_file(r, "nuova/sotto/f", "x", {.esistente = FileEsistente::errore, .modo_file = 0644, .modo_cartelle = 0755})), "EEXIST");
    EXPECT_EQ(prova::leggi(r / "nuova/sotto/f"), "corti");
    EXPECT_EQ(prova::modo(r / "nuova/sotto/f"), 0600u);

    // A ".." is refused where it stands: the directory before it was made and stays.
    EXPECT_EQ(esito(scrivi_file(r, "prima/../f", "x", {.esistente = FileEsistente::errore})), "percorso_non_valido");
    EXPECT_EQ(prova::modo(r / "prima"), 0700u);
    EXPECT_FALSE(fs::exists(r / "f"));
}

TEST(File, ScritturaEsclusivaFallitaNonLasciaNulla) {
    // A file size limit makes the write itself fail after the exclusive create.
    CartellaTemporanea c;
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit vecchio {};
    ::getrlimit(RLIMIT_FSIZE, &vecchio);
    struct rlimit piccolo = vecchio;
    piccolo.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &piccolo), 0);
    auto esclusivo = scrivi_file(c.percorso(), "f", "troppi byte", {.esistente = FileEsistente::errore});
    auto non_esclusivo = scrivi_file(c.percorso(), "g", "troppi byte");
    ::setrlimit(RLIMIT_FSIZE, &vecchio);
    EXPECT_EQ(esito(esclusivo), "EFBIG");
    EXPECT_FALSE(fs::exists(c / "f"));
    EXPECT_EQ(esito(non_esclusivo), "EFBIG");
    EXPECT_EQ(prova::leggi(c / "g"), "trop");
}

TEST(File, Rimozione) {
    CartellaTemporanea c;
    prova::scrivi(c / "a/f", "x");
    EXPECT_EQ(esito(rimuovi_file(c.percorso(), "a/f")), "ok");
    EXPECT_FALSE(fs::exists(c / "a/f"));
    EXPECT_EQ(esito(rimuovi_file(c.percorso(), "a/f")), "ok");
    EXPECT_EQ(esito(rimuovi_file(c.percorso(), "manca/f")), "ok");
    EXPECT_EQ(esito(rimuovi_file(c.percorso(), "manca/../f")), "ok");
    EXPECT_EQ(esito(rimuovi_file(c.percorso(), "../f")), "percorso_non_valido");
}

TEST(File, FileSegreto) {
    CartellaTemporanea c;
    fs::path primo, secondo;
    {
        auto a = crea_file_segreto(c.percorso(), "wifi", "segreto");
        ASSERT_TRUE(a) << testo(a.error());
        auto b = crea_file_segreto(c.percorso(), "wifi", "altro");
        ASSERT_TRUE(b);
        primo = a->percorso();
        secondo = b->percorso();
        EXPECT_NE(primo, secondo);
        EXPECT_EQ(a->radice(), c.percorso());
        EXPECT_EQ(a->percorso(), c.percorso() / a->relativo());
        std::string nome = a->relativo().filename().string();
        EXPECT_EQ(a->relativo().parent_path(), "run/lumora");
        ASSERT_EQ(nome.size(), 5u + 16u) << nome;
        EXPECT_EQ(nome.substr(0, 5), "wifi-");
        EXPECT_EQ(nome.find_first_not_of("0123456789abcdef", 5), std::string::npos) << nome;
        EXPECT_EQ(prova::leggi(primo), "segreto");
        EXPECT_EQ(prova::modo(primo), 0600u);
        EXPECT_EQ(prova::modo(c / "run"), 0700u);
        EXPECT_EQ(prova::modo(c / "run/lumora"), 0700u);
        // A moved record owns the file; the moved-from one removes nothing.
        FileSegreto spostato(std::move(*a));
        EXPECT_TRUE(fs::exists(primo));
        fs::remove(secondo);  // already gone when its record is dropped: nothing to report
    }
    EXPECT_FALSE(fs::exists(primo));
    EXPECT_FALSE(fs::exists(secondo));
}

// A secret goes when its record is dropped even when the process has no descriptor left to
// open: removing it must not depend on opening anything.
TEST(File, FileSegretoSenzaDescrittoriLiberi) {
    for (const char* prefisso : {"creds", "wifi"}) {
        CartellaTemporanea c;
        fs::path percorso;
        {
            auto segreto = crea_file_segreto(c.percorso(), prefisso, "segreto");
            ASSERT_TRUE(segreto) << testo(segreto.error());
            percorso = segreto->percorso();
            std::optional<FileSegreto> tenuto(std::move(*segreto));
            prova::TabellaPiena piena;
            ASSERT_TRUE(piena.piena()) << prefisso;
            tenuto.reset();
        }
        EXPECT_FALSE(fs::exists(percorso)) << prefisso << ": " << percorso;
    }
}

// The service's orderly end with a full table: the secrets still alive go. Run in a child,
// since the end closes secret files for the rest of the process.
TEST(File, ChiusuraSenzaDescrittoriLiberi) {
    CartellaTemporanea c;
    const fs::path registro = c / "percorsi";
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        auto creds = crea_file_segreto(c.percorso(), "creds", "a");
        auto wifi = crea_file_segreto(c.percorso(), "wifi", "b");
        if (!creds || !wifi) ::_exit(2);
        prova::scrivi(registro, creds->percorso().string() + "\n" + wifi->percorso().string() + "\n");
        prova::TabellaPiena piena;
        if (!piena.piena()) ::_exit(3);
        chiudi_segreti(c.percorso());
        ::_exit(0);  // the records are never dropped: only the end may have removed the files
    }
    int stato = 0;
    ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
    ASSERT_TRUE(WIFEXITED(stato));
    ASSERT_EQ(WEXITSTATUS(stato), 0);
    std::istringstream righe(prova::leggi(registro));
    int visti = 0;
    for (std::string riga; std::getline(righe, riga); ++visti) EXPECT_FALSE(fs::exists(riga)) << riga;
    EXPECT_EQ(visti, 2);
}

TEST(File, Esadecimale) {
    EXPECT_EQ(esadecimale(std::string_view("\x00\xab\x10", 3)), "00ab10");
    EXPECT_EQ(esadecimale(""), "");
    std::string t = "x-";
    aggiungi_esadecimale("\xff\x01", t);
    EXPECT_EQ(t, "x-ff01");
}

}  // namespace
