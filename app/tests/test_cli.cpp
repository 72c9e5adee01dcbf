// The wizard's command line, in process and through the real program.

#include "cli.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <gtest/gtest.h>

#include "pari.hpp"

using lumora::Modalita;
using lumora::app::Cli;
using lumora::app::leggi_cli;

namespace {

base::Risultato<Cli, int> leggi(std::vector<const char*> argomenti) {
    argomenti.insert(argomenti.begin(), "lumora-installer");
    return leggi_cli(int(argomenti.size()), argomenti.data());
}

struct Uscita {
    int stato = -1;
    std::string out, err;
};

// Runs the real program with its standard output and error in files.
Uscita esegui(const std::vector<std::string>& argomenti) {
    prova::CartellaTemporanea cartella;
    std::string out = (cartella / "out").string(), err = (cartella / "err").string();
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&azioni, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(LUMORA_INSTALLER)};
    for (auto& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    Uscita u;
    if (posix_spawn(&pid, LUMORA_INSTALLER, &azioni, nullptr, argv.data(), environ) != 0) return u;
    posix_spawn_file_actions_destroy(&azioni);
    int stato = 0;
    // None of these runs opens a window: a program still running at the deadline is a fault.
    if (!prova::attendi_che([&] { return waitpid(pid, &stato, WNOHANG) == pid; }, "the program to end")) {
        kill(pid, SIGKILL);
        waitpid(pid, &stato, 0);
        return u;
    }
    u.stato = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    u.out = prova::leggi(out);
    u.err = prova::leggi(err);
    return u;
}

}  // namespace

TEST(Cli, ValoriEPredefiniti) {
    auto vuota = leggi({});
    ASSERT_TRUE(vuota.has_value());
    EXPECT_EQ(vuota->modalita, Modalita::installer);
    EXPECT_EQ(vuota->socket, "/run/lumora/installer.sock");
    EXPECT_EQ(vuota->temi, "/usr/share/lumora-installer/temi");

    auto tutto = leggi({"--modalita", "primo-avvio", "--socket", "/tmp/s\xff.sock", "--temi=/srv/temi"});
    ASSERT_TRUE(tutto.has_value());
    EXPECT_EQ(tutto->modalita, Modalita::primo_avvio);
    EXPECT_EQ(tutto->socket, "/tmp/s\xff.sock");  // paths need not be UTF-8
    EXPECT_EQ(tutto->temi, "/srv/temi");
}

TEST(Cli, FileDiAvvioLettiInteriOAssenti) {
    // A failure of any kind means "not configured", never a crash or a warning.
    prova::CartellaTemporanea cartella;
    std::filesystem::create_directory(cartella / "cartella");
    prova::scrivi(cartella / "nome", "  scuro\n");
    prova::scrivi(cartella / "vuoto", "");
    prova::scrivi(cartella / "latino1", "tem\xe0\n");
    const struct {
        const char* file;
        std::optional<std::string> atteso;
    } casi[] = {
        {"nome", "  scuro\n"},  // untrimmed: the theme engine trims it
        {"vuoto", ""},
        {"assente", std::nullopt},
        {"cartella", std::nullopt},
        {"latino1", std::nullopt},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.file);
        EXPECT_EQ(lumora::app::leggi_testo(cartella / caso.file), caso.atteso);
    }
}

TEST(Cli, ProgrammaReale) {
    const struct {
        const char* nome;
        std::vector<std::string> argomenti;
        int stato;
        std::vector<std::string> in_out, in_err;
    } casi[] = {
        {"aiuto", {"--help"}, 0, {"--modalita", "MODALITA", "installer", "primo-avvio", "--socket", "SOCKET",
                                  "/run/lumora/installer.sock", "--temi", "TEMI", "/usr/share/lumora-installer/temi"}, {}},
        {"maiuscola", {"--modalita", "Installer"}, 2, {}, {"--modalita", "installer", "primo-avvio"}},
        {"trattino basso", {"--modalita", "primo_avvio"}, 2, {}, {"--modalita", "installer", "primo-avvio"}},
        {"non UTF-8", {"--modalita", "install\xe9r"}, 2, {}, {"--modalita"}},
        {"opzione sconosciuta", {"--versione"}, 2, {}, {"--versione"}},
        {"valore mancante", {"--socket"}, 2, {}, {"--socket"}},
        {"posizionale", {"extra"}, 2, {}, {"extra"}},
        {"lettera corta", {"-m", "installer"}, 2, {}, {"-m"}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        auto u = esegui(caso.argomenti);
        EXPECT_EQ(u.stato, caso.stato);
        for (auto& t : caso.in_out) EXPECT_NE(u.out.find(t), std::string::npos) << t << "\n" << u.out;
        for (auto& t : caso.in_err) EXPECT_NE(u.err.find(t), std::string::npos) << t << "\n" << u.err;
        if (caso.stato == 0) {
            EXPECT_EQ(u.err, "");
        }
    }
}

TEST(Cli, TemaPredefinitoRottoUnaSolaRiga) {
    // The default theme with api 2: one line, status 1, no window (no display is needed).
    prova::CartellaTemporanea temi;
    std::filesystem::copy(LUMORA_APP_FIXTURE "/temi/predefinito", temi / "predefinito",
                          std::filesystem::copy_options::recursive);
    const auto manifesto = temi / "predefinito" / "tema.toml";
    std::string testo = prova::leggi(manifesto);
    const auto api = testo.find("api = 1\n");
    ASSERT_NE(api, std::string::npos);
    testo.replace(api, 7, "api = 2");
    prova::scrivi(manifesto, testo);
    auto u = esegui({"--temi", temi.percorso().string()});
    EXPECT_EQ(u.stato, 1);
    EXPECT_EQ(u.err, "template: api_non_supportata\n");
    EXPECT_EQ(u.out, "");
}
