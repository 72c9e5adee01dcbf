// Processes: /proc/<pid>/stat read whatever the name holds, and the ending of a subreaper's
// children, those that obey SIGTERM and those that do not.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/processo.hpp"

namespace {

using namespace std::chrono_literals;

// A name with spaces and both parentheses: the fields are found after its last ')'.
TEST(StatProcesso, NomeConParentesiESpazi) {
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_NAME, ") R 1 (x");
        (void)!::write(tubo[1], "x", 1);
        for (;;) ::pause();
    }
    // With the parent's write end closed, a child that died first gives the end of input.
    ::close(tubo[1]);
    char pronto;
    const bool pronto_letto = ::read(tubo[0], &pronto, 1) == 1;
    ::close(tubo[0]);
    const auto stat = base::leggi_stat(figlio);
    ::kill(figlio, SIGKILL);
    ::waitpid(figlio, nullptr, 0);
    ASSERT_TRUE(pronto_letto);
    ASSERT_TRUE(stat);
    EXPECT_STREQ(stat->nome, ") R 1 (x");
    EXPECT_EQ(stat->genitore, ::getpid());
    EXPECT_EQ(stat->gruppo, figlio);
    EXPECT_NE(stat->stato, 'Z');
    EXPECT_GT(stat->avvio, 0u);
    EXPECT_FALSE(base::leggi_stat(0));
}

// The child's side of TerminaFigli: a subreaper whose two children (one obeying SIGTERM, one
// ignoring it, with a grandchild in a session of its own) are all gone after termina_figli; 0 when
// everything held, 1 when a child was left, 2 when the ending did not wait for the grace or took
// far longer, 3 when the stage failed.
int termina_nel_figlio() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 3;
    sigset_t figli;
    sigemptyset(&figli);
    sigaddset(&figli, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &figli, nullptr);
    const pid_t obbediente = ::fork();
    if (obbediente == 0) {
        ::sigprocmask(SIG_UNBLOCK, &figli, nullptr);
        for (;;) ::pause();
    }
    int tubo[2];
    if (::pipe(tubo) != 0) return 3;
    const pid_t sordo = ::fork();
    if (sordo == 0) {
        std::signal(SIGTERM, SIG_IGN);
        if (::fork() == 0) {
            ::setsid();
            (void)!::write(tubo[1], "x", 1);
            for (;;) ::pause();
        }
        for (;;) ::pause();
    }
    char pronto;
    if (::read(tubo[0], &pronto, 1) != 1) return 3;
    struct Conto {
        int raccolti = 0;
    } conto;
    const auto inizio = std::chrono::steady_clock::now();
    base::termina_figli(300ms, [](pid_t, int, void* d) { ++static_cast<Conto*>(d)->raccolti; }, &conto);
    const auto durata = std::chrono::steady_clock::now() - inizio;
    if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) return 1;
    if (durata < 300ms || durata > 10s) return 2;
    return conto.raccolti == 3 ? 0 : 1;
}

TEST(TerminaFigli, TermPoiKillFinoAlNulla) {
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) ::_exit(termina_nel_figlio());
    int stato = 0;
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (::waitpid(figlio, &stato, WNOHANG) != figlio) {
        if (std::chrono::steady_clock::now() >= limite) {
            ::kill(figlio, SIGKILL);
            ::waitpid(figlio, &stato, 0);
            FAIL() << "termina_figli did not end";
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(WIFEXITED(stato));
    EXPECT_EQ(WEXITSTATUS(stato), 0) << "1: a child was left; 2: the grace was not kept; 3: the stage failed";
}

}  // namespace
