// Start-up of the real service: its command line, the repository file, the simulation root.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "prova_servizio.hpp"

using prova::CartellaTemporanea;
using prova::Servizio;
namespace fs = std::filesystem;

namespace {

// This is the fixture folder for start-up tests; repo is a repository file that parses.
const std::string fixture = std::string(LUMORA_SERVIZIO_FIXTURE) + "/frame";
const std::string repo = fixture + "/repo.toml";
// This is the exact standard output expected for --help, and it is the same wherever --help
// appears.
const std::string uso =
    "lumora-installerd --modalita installer|primo-avvio [--socket P] [--radice /] [--simula] [--repo P]\n";
// This is the full reply to versione in installer mode with id 1 and no installation yet.
const std::string versione_installer = R"({"id":1,"risultato":{"api":1,"installazione":null,"modalita":"installer"}})";

// Only the entry names are returned, so a result can be compared or counted without the temporary
// prefix.
std::vector<fs::path> contenuto(const fs::path& cartella) {
    std::vector<fs::path> voci;
    for (const auto& voce : fs::directory_iterator(cartella)) voci.push_back(voce.path().filename());
    return voci;
}

// stato is the expected exit status. stdout_ is the exact standard output.
struct CasoFallimento {
    const char* nome;
    std::vector<std::string> argomenti;
    int stato;
    std::string stdout_;
};

// Each command line must make the service exit on its own, without serving. The cases show that
// parsing stops at --help: an unknown option before it gives status 1, after it status 0 with the
// usage text.
TEST(Avvio, RigheDiComandoCheFinisconoDaSole) {
    CartellaTemporanea cartella;
    const std::string rel = (cartella / "rel.sock").string();
    // The file is offered as a socket path in the last case. At the end it must still hold "x".
    prova::scrivi(cartella / "file_regolare", "x");
    std::vector<CasoFallimento> casi = {
        {"nessun argomento", {}, 1, ""},
        {"help da solo", {"--help"}, 0, uso},
        {"help dopo opzioni valide, senza leggere il repo",
         {"--modalita", "installer", "--simula", "--repo", "/nessuno/repo.toml", "--help"}, 0, uso},
        {"opzione ignota prima di help", {"--nulla", "--help"}, 1, ""},
        {"opzione ignota dopo help", {"--help", "--nulla"}, 0, uso},
        {"argomento vuoto", {"", "--modalita", "installer"}, 1, ""},
        {"opzione con uguale", {"--modalita=installer", "--simula", "--repo", repo}, 1, ""},
        {"opzione corta", {"-h"}, 1, ""},
        {"modalita senza valore", {"--modalita"}, 1, ""},
        {"socket senza valore", {"--modalita", "installer", "--socket"}, 1, ""},
        {"radice senza valore", {"--modalita", "installer", "--radice"}, 1, ""},
        {"repo senza valore", {"--modalita", "installer", "--repo"}, 1, ""},
        {"modalita valida poi ignota", {"--modalita", "installer", "--modalita", "altro", "--simula", "--repo", repo},
         1, ""},
        {"modalita in maiuscolo", {"--modalita", "Installer", "--simula", "--repo", repo}, 1, ""},
        {"radice relativa anche simulando", {"--modalita", "installer", "--radice", "tmp", "--simula", "--repo", repo},
         1, ""},
        {"radice vuota", {"--modalita", "installer", "--radice", "", "--simula", "--repo", repo}, 1, ""},
        {"radice diversa da / senza simula", {"--modalita", "installer", "--radice", "/tmp", "--repo", repo}, 1, ""},
        {"radice /.. senza simula", {"--modalita", "installer", "--radice", "/..", "--repo", repo}, 1, ""},
        {"repo assente anche simulando",
         {"--modalita", "primo-avvio", "--simula", "--repo", "/nessuno/repo.toml", "--socket", rel}, 1, ""},
        {"socket su un file regolare, simulando",
         {"--modalita", "installer", "--simula", "--repo", repo, "--socket", (cartella / "file_regolare").string()},
         1, ""},
    };
    // tmp serves as TMPDIR for every run. It must still be empty after each failed start.
    CartellaTemporanea tmp;
    for (const auto& caso : casi) {
        // scaduta reports a run that did not end by itself, which would mean the service stayed
        // up.
        auto u = prova::esegui(caso.argomenti, {tmp.percorso(), std::nullopt});
        EXPECT_FALSE(u.scaduta) << caso.nome << ": the service did not end by itself";
        EXPECT_EQ(u.stato, caso.stato) << caso.nome;
        EXPECT_EQ(u.stdout_, caso.stdout_) << caso.nome;
        // A successful run writes nothing to standard error. A failure writes exactly the fixed
        // line riga_fallimento.
        EXPECT_EQ(u.stderr_, caso.stato == 0 ? "" : prova::riga_fallimento) << caso.nome;
        // A failed start takes its simulation root away again.
        EXPECT_TRUE(contenuto(tmp.percorso()).empty()) << caso.nome;
    }
    EXPECT_EQ(prova::leggi(cartella / "file_regolare"), "x");
}

// parte means the service comes up and serves on its socket.
struct CasoRepo {
    const char* nome;
    std::string testo;
    bool parte;
};

TEST(Avvio, FileDelRepository) {
    // These are the three keys required besides nome. The case that drops impronta is refused.
    const std::string chiavi = "server = \"s\"\nurl_chiave = \"u\"\nimpronta = \"i\"\n";
    // The cases show what is accepted and what is refused. Accepted: a UTF-8 BOM, extra keys and
    // tables, empty strings and the TOML escape and multiline forms. Refused: nome as an integer
    // or a table, a repeated key, a syntax error and invalid UTF-8.
    const std::vector<CasoRepo> casi = {
        {"valido", prova::repo_valido, true},
        {"con BOM", "\xEF\xBB\xBFnome = \"n\"\n" + chiavi, true},
        {"chiave e tabella in piu", "nome = \"n\"\naltro = 5\n" + chiavi + "[sezione]\nx = [1, 2]\n", true},
        {"stringhe vuote e con escape", "nome = \"\"\nserver = 'a\\b'\nurl_chiave = \"\\u00e8\"\nimpronta = \"\"\"\nx\"\"\"\n",
         true},
        {"nome intero", "nome = 5\n" + chiavi, false},
        {"nome tabella", "[nome]\nx = 1\n" + chiavi, false},
        {"chiave mancante", "nome = \"n\"\nserver = \"s\"\nurl_chiave = \"u\"\n", false},
        {"chiave ripetuta", "nome = \"n\"\nnome = \"m\"\n" + chiavi, false},
        {"sintassi", "nome = \n" + chiavi, false},
        {"UTF-8 non valido", "nome = \"\xff\"\n" + chiavi, false},
    };
    for (const auto& caso : casi) {
        CartellaTemporanea cartella;
        prova::scrivi(cartella / "repo.toml", caso.testo);
        auto socket = cartella / "s.sock";
        // The simulated start uses a socket in the case's own folder, so the cases never share a
        // path.
        Servizio servizio({"--modalita", "installer", "--simula", "--repo", (cartella / "repo.toml").string(),
                           "--socket", socket.string()},
                          socket, {cartella.percorso(), std::nullopt});
        EXPECT_EQ(servizio.pronto(), caso.parte) << caso.nome;
        if (!caso.parte) {
            // A refused file gives exit status 1, and ferma hands back the fixed failure line from
            // standard error.
            EXPECT_EQ(servizio.stato_uscita(), 1) << caso.nome;
            EXPECT_EQ(servizio.ferma(), prova::riga_fallimento) << caso.nome;
        }
    }
}

// Only the last --modalita counts. "altro" then "installer" serves, while "installer" then "altro"
// fails, as an earlier case shows.
TEST(Avvio, LUltimaModalitaValidaVinceERadiceDoppiaBarraEAmmessa) {
    CartellaTemporanea cartella;
    auto socket = cartella / "s.sock";
    {
        Servizio s({"--modalita", "altro", "--modalita", "installer", "--simula", "--repo", repo, "--socket",
                    socket.string()},
                   socket, {cartella.percorso(), std::nullopt});
        ASSERT_TRUE(s.pronto());
        EXPECT_EQ(s.cliente().chiedi(R"({"id":1,"metodo":"versione"})"), versione_installer);
    }
    // "//" is the root; without simulation the real executor is used, which this test never runs.
    fs::remove(socket);
    // This start runs with no Ambiente and without --simula. "//" must be accepted as the root.
    Servizio s({"--modalita", "installer", "--radice", "//", "--repo", repo, "--socket", socket.string()}, socket);
    ASSERT_TRUE(s.pronto());
    EXPECT_EQ(s.cliente().chiedi(R"({"id":1,"metodo":"versione"})"), versione_installer);
}

struct CasoSimulazione {
    const char* nome;
    std::string modalita;
    // The other choice is an empty folder, from which nothing is copied.
    bool radice_fixture;  // else an empty root: nothing to copy
    // An empty string means the placeholder mirrorlist that is checked below is expected.
    std::string mirrorlist_attesa;  // "" = the placeholder
    bool utenti;
    // The default path as given: however it is spelt, it is compared as a path.
    std::string socket_dato = "/run//lumora/installer.sock";
};

TEST(Avvio, RadiceSimulataESocketPredefinitoSpostato) {
    const std::vector<CasoSimulazione> casi = {
        {"installer dalla fixture", "installer", true, prova::leggi(fixture + "/radice/etc/pacman.d/mirrorlist"), false},
        {"primo-avvio dalla fixture", "primo-avvio", true, prova::leggi(fixture + "/radice/etc/pacman.d/mirrorlist"),
         true, "/run/lumora/./installer.sock"},
        {"radice vuota", "primo-avvio", false, "", false, "/run/lumora/installer.sock/"},
    };
    for (const auto& caso : casi) {
        CartellaTemporanea tmp;
        CartellaTemporanea vuota;
        std::string radice = caso.radice_fixture ? fixture + "/radice" : vuota.percorso().string();
        std::vector<std::string> argomenti = {"--modalita", caso.modalita, "--simula", "--radice", radice,
                                              "--repo", repo, "--socket", caso.socket_dato};
        // TMPDIR is tmp and the umask is 002, and the modes checked below must come out as
        // expected under this loose mask.
        prova::Ambiente ambiente{tmp.percorso(), 002};
        // No socket path is waited for here, because the real socket appears only inside the
        // simulation root found below.
        Servizio s(argomenti, "", ambiente);
        // The simulation root is the one new directory in TMPDIR, and the socket is inside it.
        fs::path sim;
        // Polling lasts at most 12000 × 5 ms, which is 60 s. It stops early if the service has
        // already ended.
        for (int i = 0; i < 12000 && sim.empty() && !s.finito(); ++i) {
            // If there are several entries, the last one seen wins. The size check below makes
            // sure there is only one.
            for (const auto& voce : fs::directory_iterator(tmp.percorso())) sim = voce.path();
            if (sim.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(sim.empty()) << caso.nome;
        fs::path socket = sim / "installer.sock";
        ASSERT_TRUE(s.attendi(socket)) << caso.nome;
        ASSERT_EQ(contenuto(tmp.percorso()).size(), 1u) << caso.nome;
        std::string nome = sim.filename().string();
        // The name is "lumora-simula-" followed by six characters, 20 in all, like a mkdtemp
        // template with XXXXXX.
        ASSERT_EQ(nome.rfind("lumora-simula-", 0), 0u) << nome;
        EXPECT_EQ(nome.size(), std::string("lumora-simula-").size() + 6) << nome;
        auto c = std::optional<prova::Cliente>(s.cliente());
        EXPECT_EQ(c->chiedi(R"({"id":1,"metodo":"versione"})"),
                  R"({"id":1,"risultato":{"api":1,"installazione":null,"modalita":")" + caso.modalita + "\"}}")
            << caso.nome;

        struct stat st {};
        ASSERT_EQ(::stat(sim.c_str(), &st), 0);
        // The simulation root must be 0775. The socket must be 0660, the mirrorlist 0600 and
        // pacman.d 0700.
        EXPECT_EQ(st.st_mode & 07777, 0775u) << caso.nome;
        ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0660u) << caso.nome;

        std::string mirrorlist = prova::leggi(sim / "etc/pacman.d/mirrorlist");
        if (caso.mirrorlist_attesa.empty()) {
            EXPECT_EQ(mirrorlist.rfind("Server = https://", 0), 0u) << mirrorlist;
            EXPECT_TRUE(mirrorlist.ends_with("/$repo/os/$arch\n")) << mirrorlist;
            EXPECT_EQ(std::count(mirrorlist.begin(), mirrorlist.end(), '\n'), 1) << mirrorlist;
        } else {
            EXPECT_EQ(mirrorlist, caso.mirrorlist_attesa) << caso.nome;
        }
        ASSERT_EQ(::stat((sim / "etc/pacman.d/mirrorlist").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat((sim / "etc/pacman.d").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // passwd and group are copied only in primo-avvio mode from the fixture root. The
        // installer and empty-root cases must have neither.
        EXPECT_EQ(fs::exists(sim / "etc/passwd"), caso.utenti) << caso.nome;
        EXPECT_EQ(fs::exists(sim / "etc/group"), caso.utenti) << caso.nome;
        if (caso.utenti) {
            EXPECT_EQ(prova::leggi(sim / "etc/passwd"), prova::leggi(fixture + "/radice/etc/passwd"));
            EXPECT_EQ(prova::leggi(sim / "etc/group"), prova::leggi(fixture + "/radice/etc/group"));
        }
        // On the way out the service reports on standard error the simulated socket it served on.
        EXPECT_EQ(s.ferma(), "lumora-installerd: socket simulato " + socket.string() + "\n") << caso.nome;
    }
}

}  // namespace
