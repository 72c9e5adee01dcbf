#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "esecutore.hpp"
#include "prova_servizio.hpp"
#include "stato.hpp"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

const std::string sostituto = "\xEF\xBF\xBD";

// True while the process runs: not gone, and not a zombie left unreaped.
bool vivo(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string riga;
    if (!std::getline(file, riga)) return false;
    auto fine_nome = riga.rfind(')');
    if (fine_nome == std::string::npos || fine_nome + 2 >= riga.size()) return false;
    char stato = riga[fine_nome + 2];
    return stato != 'Z' && stato != 'X';
}

class Esecutori : public ::testing::Test {
protected:
    void SetUp() override {
        // The service ignores SIGPIPE; so does this process, so the child's own reset is what shows.
        std::signal(SIGPIPE, SIG_IGN);
        stato = std::make_unique<Stato>(Modalita::installer, cartella, std::make_shared<EsecutoreReale>(), Repo{});
    }
    RisultatoIO<Uscita> esegui(std::vector<std::string> argomenti, std::optional<std::string> ingresso = std::nullopt) {
        return reale.esegui(argomenti, ingresso);
    }

    prova::CartellaTemporanea temporanea;
    const fs::path cartella = temporanea.percorso();
    EsecutoreReale reale;
    std::unique_ptr<Stato> stato;
};

TEST_F(Esecutori, UscitaDiComandiCheFiniscono) {
    struct Caso {
        std::vector<std::string> argomenti;
        std::string uscita, errore;
        int codice;
    };
    const Caso casi[] = {
        {{"sh", "-c", "printf fuori; printf dentro >&2; exit 3"}, "fuori", "dentro", 3},
        {{"sh", "-c", "kill -TERM $$"}, "", "", -1},
        {{"sh", "-c", "kill -KILL $$"}, "", "", -1},
        {{"printf", "a\\377b\\303\\n\\342\\202"}, "a" + sostituto + "b" + sostituto + "\n" + sostituto, "", 0},
        {{"printf", "%s", "caff\xC3\xA8 \xE2\x82\xAC"}, "caff\xC3\xA8 \xE2\x82\xAC", "", 0},
        // Arguments reach the program one by one, never through a shell.
        {{"printf", "[%s]", "$(echo no); ls", "a b"}, "[$(echo no); ls][a b]", "", 0},
        // The program starts with SIGPIPE at its default action although the service ignores it.
        {{"sh", "-c", "grep -q '^SigIgn:.*[13579bdf]...$' /proc/self/status && echo ignorato || echo predefinito"},
         "predefinito\n", "", 0},
    };
    for (const auto& caso : casi) {
        auto uscita = esegui(caso.argomenti);
        ASSERT_TRUE(uscita) << caso.argomenti.back();
        EXPECT_EQ(uscita->stdout_, caso.uscita) << caso.argomenti.back();
        EXPECT_EQ(uscita->stderr_, caso.errore) << caso.argomenti.back();
        EXPECT_EQ(uscita->codice_uscita, caso.codice) << caso.argomenti.back();
    }
}

TEST_F(Esecutori, AmbienteConLocaleCEResto) {
    setenv("LC_ALL", "it_IT.UTF-8", 1);
    setenv("LUMORA_PROVA", "invariata", 1);
    auto uscita = esegui({"sh", "-c", "echo \"$LC_ALL $LUMORA_PROVA\"; env | grep -c '^LC_ALL='"});
    ASSERT_TRUE(uscita);
    EXPECT_EQ(uscita->stdout_, "C invariata\n1\n");
    unsetenv("LC_ALL");
    uscita = esegui({"sh", "-c", "echo \"$LC_ALL\""});
    ASSERT_TRUE(uscita);
    EXPECT_EQ(uscita->stdout_, "C\n");
    unsetenv("LUMORA_PROVA");
}

TEST_F(Esecutori, MascheraSoloPerArchinstallPerNome) {
    // archinstall is missing here: a stand-in that prints its mask, first on a test-only PATH.
    fs::path programmi = cartella / "bin";
    prova::stub(programmi, "archinstall", "umask");
    prova::PathConStub path(programmi);
    mode_t precedente = umask(077);

    struct Caso {
        std::vector<std::string> argomenti;
        std::string atteso;
    };
    const Caso casi[] = {
        {{"archinstall"}, "0022\n"},
        {{(programmi / "archinstall").string()}, "0077\n"},
        {{"sh", "-c", "umask"}, "0077\n"},
    };
    for (const auto& caso : casi) {
        auto uscita = esegui(caso.argomenti);
        ASSERT_TRUE(uscita) << caso.argomenti[0];
        EXPECT_EQ(uscita->stdout_, caso.atteso) << caso.argomenti[0];
    }
    umask(precedente);
}

TEST_F(Esecutori, IngressoVuotoAssenteEGrande) {
    // Absent input is the null device; empty input is a pipe already at its end.
    auto assente = esegui({"sh", "-c", "readlink /proc/self/fd/0; cat; echo fine"});
    ASSERT_TRUE(assente);
    EXPECT_EQ(assente->stdout_, "/dev/null\nfine\n");
    auto vuoto = esegui({"sh", "-c", "readlink /proc/self/fd/0 | cut -c1-5; cat; echo fine"}, std::string());
    ASSERT_TRUE(vuoto);
    EXPECT_EQ(vuoto->stdout_, "pipe:\nfine\n");

    // Much output on both streams while the input is still being written must not stall.
    std::string grande;
    for (int i = 0; grande.size() < 6 * 1024 * 1024; ++i) grande += "riga " + std::to_string(i) + "\n";
    auto eco = esegui({"tee", "/dev/stderr"}, grande);
    ASSERT_TRUE(eco);
    EXPECT_EQ(eco->codice_uscita, 0);
    EXPECT_TRUE(eco->stdout_ == grande);
    EXPECT_TRUE(eco->stderr_ == grande);
}

TEST_F(Esecutori, FinisceQuandoIlFiglioEsceAncheSeAltriTengonoLeUscite) {
    // Each command leaves a sleeping process that inherits both output pipes and writes its pid
    // to $0. Everything the command itself wrote is still captured, however large.
    const std::size_t molto = 6 * 1024 * 1024, meno = 3 * 1024 * 1024;
    auto ripetuto = [](const std::string& riga, std::size_t quanti) {
        std::string fuori;
        while (fuori.size() < quanti) fuori += riga;
        fuori.resize(quanti);
        return fuori;
    };
    struct Caso {
        std::string copione, uscita, errore;
        int codice;
    };
    const Caso casi[] = {
        {"sleep 30 & echo $! > \"$0\"; echo fatto", "fatto\n", "", 0},
        {"sleep 30 & echo $! > \"$0\"; yes lumora | head -c " + std::to_string(molto) +
             "; yes avviso | head -c " + std::to_string(meno) + " >&2; exit 5",
         ripetuto("lumora\n", molto), ripetuto("avviso\n", meno), 5},
        {"sleep 30 & echo $! > \"$0\"; echo prima; kill -TERM $$", "prima\n", "", -1},
    };
    const fs::path file_pid = cartella / "pid";
    for (const auto& caso : casi) {
        auto uscita = esegui({"sh", "-c", caso.copione, file_pid.string()});
        ASSERT_TRUE(uscita) << caso.copione;
        EXPECT_TRUE(uscita->stdout_ == caso.uscita) << caso.copione << ": " << uscita->stdout_.size();
        EXPECT_TRUE(uscita->stderr_ == caso.errore) << caso.copione << ": " << uscita->stderr_.size();
        EXPECT_EQ(uscita->codice_uscita, caso.codice) << caso.copione;
        // The call came back while the sleeper still held the pipes; then it is ended here.
        pid_t dormiente = 0;
        std::ifstream(file_pid) >> dormiente;
        ASSERT_GT(dormiente, 0) << caso.copione;
        EXPECT_TRUE(vivo(dormiente)) << caso.copione;
        ::kill(dormiente, SIGKILL);
    }
}

TEST_F(Esecutori, FallimentiDiventanoInterno) {
    std::string grande(4 * 1024 * 1024, 'x');
    struct Caso {
        const char* nome;
        std::vector<std::string> argomenti;
        std::optional<std::string> ingresso;
        std::optional<std::string> errore_io;  // the I/O error code when it is one of ours
    };
    const Caso casi[] = {
        {"vuoto", {}, std::nullopt, "comando_vuoto"},
        {"inesistente", {"lumora-programma-che-non-esiste"}, std::nullopt, std::nullopt},
        {"non eseguibile", {"/etc/hostname"}, std::nullopt, std::nullopt},
        // The command succeeds without reading its input: the broken pipe still fails the call.
        {"ingresso non letto", {"true"}, grande, std::nullopt},
    };
    for (const auto& caso : casi) {
        auto uscita = esegui(caso.argomenti, caso.ingresso);
        ASSERT_FALSE(uscita) << caso.nome;
        if (caso.errore_io) {
            EXPECT_EQ(uscita.error().codice, *caso.errore_io) << caso.nome;
        }
        EXPECT_EQ(esegui_comando(*stato, caso.argomenti, caso.ingresso).error(), ErroreMetodo::interno()) << caso.nome;
        EXPECT_EQ(esegui_comando_ok(*stato, caso.argomenti, caso.ingresso).error(), ErroreMetodo::interno())
            << caso.nome;
        if (!caso.ingresso) {
            EXPECT_EQ(righe_comando(*stato, caso.argomenti).error(), ErroreMetodo::interno()) << caso.nome;
        }
    }
    auto rotto = esegui({"true"}, grande);
    ASSERT_FALSE(rotto);
    EXPECT_EQ(rotto.error(), ErroreIO::sistema("write", EPIPE));
}

TEST_F(Esecutori, AiutantiGiudicanoLoStatoDUscita) {
    const std::vector<std::string> tre = {"sh", "-c", "echo parziale; exit 3"};
    auto uscita = esegui_comando(*stato, tre);
    ASSERT_TRUE(uscita);
    EXPECT_EQ(uscita->codice_uscita, 3);
    EXPECT_EQ(uscita->stdout_, "parziale\n");
    EXPECT_EQ(esegui_comando_ok(*stato, tre).error(), ErroreMetodo::interno());
    EXPECT_EQ(esegui_comando_ok(*stato, {"sh", "-c", "kill -TERM $$"}).error(), ErroreMetodo::interno());

    auto solo_fuori = esegui_comando_ok(*stato, {"sh", "-c", "cat; echo avviso >&2"}, std::string("dati"));
    ASSERT_TRUE(solo_fuori);
    EXPECT_EQ(*solo_fuori, "dati");

    auto righe = righe_comando(*stato, {"printf", "a\r\n\r\n  b  \nc"});
    ASSERT_TRUE(righe);
    EXPECT_EQ(*righe, (std::vector<std::string>{"a", "  b  ", "c"}));
    EXPECT_EQ(righe_comando(*stato, {"sh", "-c"}).error(), ErroreMetodo::interno());
}

TEST_F(Esecutori, ChiamateContemporaneeRestanoSeparate) {
    // A pipe end leaked into a sibling child would keep a cat from ever seeing its end of input.
    std::vector<std::string> uscite(8), attese(8);
    std::vector<std::thread> fili;
    for (std::size_t i = 0; i < uscite.size(); ++i) {
        attese[i] = std::string(200'000 + i, static_cast<char>('a' + i));
        fili.emplace_back([&, i] {
            auto u = reale.esegui({"sh", "-c", "cat; echo \"$0\"", "filo" + std::to_string(i)}, attese[i]);
            uscite[i] = u ? u->stdout_ : "errore";
        });
    }
    for (auto& f : fili) f.join();
    for (std::size_t i = 0; i < uscite.size(); ++i)
        EXPECT_TRUE(uscite[i] == attese[i] + "filo" + std::to_string(i) + "\n") << i;
}

// A kernel without close_range (before 5.9, or before 5.11 for its CLOEXEC flag), played by a
// seccomp filter that answers it with ENOSYS in a process of its own: the guardian and each
// command's child close descriptors one by one instead. A command still sees only its three
// standard descriptors, and a failed exec is still reported, so the start pipe outlived the
// closing.
void nega_close_range() {
    sock_filter filtro[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog programma{static_cast<unsigned short>(std::size(filtro)), filtro};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &programma) != 0) {
        std::fprintf(stderr, "seccomp non disponibile\n");
        std::_Exit(2);
    }
    if (::syscall(SYS_close_range, 3U, 3U, 0U) == 0 || errno != ENOSYS) std::_Exit(3);
}

TEST(EsecutoreSenzaCloseRange, DescrittoriChiusiUnoAUno) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            nega_close_range();
            EsecutoreReale reale;
            auto fd = reale.esegui({"sh", "-c", "ls /proc/$$/fd"}, std::nullopt);
            auto mancante = reale.esegui({"lumora-programma-che-non-esiste"}, std::nullopt);
            const std::string visti = fd ? fd->stdout_ : "errore";
            std::fprintf(stderr, "descrittori: [%s], programma mancante %s\n", visti.c_str(),
                         mancante ? "avviato" : "rifiutato");
            std::_Exit(visti == "0\n1\n2\n" && !mancante ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
