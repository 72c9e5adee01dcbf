// How the service ends: SIGTERM ends it in order (no secret file left, no command left running),
// neither a command nor anything it leaves below it outlives the service, however the service
// ends, and a start removes the secret files that a killed run left and waits for that run's
// guardian. Then what a job leaves (gone at its esito), the guardian killed or stopped alone, and
// the start-up lock (two starts at once, a second start beside a running method). The test
// process is a child subreaper, so that a process orphaned by the service is reparented to it and
// seen when it ends.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "custode.hpp"
#include "esecutore.hpp"
#include "file.hpp"
#include "prova_servizio.hpp"

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path fixture = fs::path(LUMORA_SERVIZIO_FIXTURE) / "installa";

// True once the process has ended: reaped here, gone, or a zombie of another reaper.
bool terminato_entro(pid_t pid, std::chrono::milliseconds attesa) {
    const auto limite = std::chrono::steady_clock::now() + attesa;
    for (;;) {
        int stato = 0;
        if (::waitpid(pid, &stato, WNOHANG) == pid) return true;
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string campo, nome, stato_processo;
        if (stat >> campo >> nome >> stato_processo && stato_processo == "Z") return true;
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// The pid that a stand-in wrote into `file`, once it is there.
std::optional<pid_t> pid_scritto(const fs::path& file, std::chrono::milliseconds attesa) {
    const auto limite = std::chrono::steady_clock::now() + attesa;
    while (std::chrono::steady_clock::now() < limite) {
        std::ifstream f(file);
        long pid = 0;
        if (f >> pid && pid > 0) return static_cast<pid_t>(pid);
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// A process that ignores SIGTERM, SIGINT and SIGHUP (as a real installer's pacman in a session
// of its own may), writes its pid to `cartella`/`nome` and sleeps.
std::string corpo_discendente(const fs::path& cartella, const std::string& nome = "discendente") {
    const std::string d = cartella.string();
    return "trap '' TERM INT HUP\nread -r pid resto < /proc/self/stat\necho \"$pid\" > '" + d + "/" + nome +
           ".tmp' && mv '" + d + "/" + nome + ".tmp' '" + d + "/" + nome + "'\nexec sleep 300";
}

// A stand-in that, while `dormi` exists, writes its pid and sleeps in place of its work.
std::string corpo_dormiente(const fs::path& cartella, const std::string& lavoro) {
    return "if [ -e '" + (cartella / "dormi").string() + "' ]; then echo $$ > '" + (cartella / "pid.tmp").string() +
           "' && mv '" + (cartella / "pid.tmp").string() + "' '" + (cartella / "pid").string() +
           "'; exec sleep 60; fi\n" + lavoro;
}

std::vector<std::string> segreti_in(const fs::path& cartella) {
    std::vector<std::string> nomi;
    std::error_code ec;
    for (fs::directory_iterator it(cartella, ec), fine; !ec && it != fine; it.increment(ec)) {
        const std::string nome = it->path().filename().string();
        if (nome.starts_with("creds-") || nome.starts_with("wifi-")) nomi.push_back(nome);
    }
    return nomi;
}

class Chiusura : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
};

// The simulated service on a machine fit for an installation; lsblk can be made to sleep.
struct Banco {
    Banco() : path(cartella / "bin") {
        prova::stub(cartella / "bin", "lsblk", corpo_dormiente(cartella.percorso(), "exec cat '" + (fixture / "lsblk.json").string() + "'"));
        prova::stub(cartella / "bin", "localectl", "exec cat '" + (fixture / "localectl.txt").string() + "'");
        prova::stub(cartella / "bin", "timedatectl", "exec cat '" + (fixture / "timedatectl.txt").string() + "'");
        fs::create_directories(cartella / "macchina/sys/firmware/efi");
        prova::scrivi(cartella / "macchina/proc/meminfo", "MemTotal:       8388608 kB\n");
        servizio.emplace(prova::simulato(cartella.percorso(), "installer", cartella / "macchina"));
    }
    fs::path radice_simulata() const { return prova::radice_simulata(cartella.percorso()); }
    prova::Cliente cliente() {
        auto c = servizio->cliente();
        timeval scadenza{30, 0};
        ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &scadenza, sizeof scadenza);
        return c;
    }
    // Starts an info_sistema whose lsblk sleeps, and gives that lsblk's pid once it runs.
    std::optional<pid_t> comando_dormiente(prova::Cliente& c) {
        prova::scrivi(cartella / "dormi", "");
        c.invia(R"({"id":90,"metodo":"info_sistema"})" "\n");
        auto pid = pid_scritto(cartella / "pid", 30s);
        fs::remove(cartella / "dormi");
        return pid;
    }
    // Waits for the service to end by itself; its exit status, or nothing.
    std::optional<int> fine_entro(std::chrono::milliseconds attesa) {
        const auto limite = std::chrono::steady_clock::now() + attesa;
        while (std::chrono::steady_clock::now() < limite) {
            if (servizio->finito()) return servizio->stato_uscita();
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    prova::CartellaTemporanea cartella;
    prova::PathConStub path;
    std::optional<prova::Servizio> servizio;
};

using prova::chiedi;

// Ends the service with `fine` while an info_sistema of another client has its lsblk asleep:
// that lsblk must not outlive the service.
void fine_con_comando_dormiente(const std::function<void(Banco&)>& fine) {
    Banco b;
    ASSERT_TRUE(b.servizio->pronto());
    auto occupato = b.cliente();
    const auto dormiente = b.comando_dormiente(occupato);
    ASSERT_TRUE(dormiente);
    fine(b);
    if (!::testing::Test::HasFatalFailure()) {
        EXPECT_TRUE(terminato_entro(*dormiente, 10s)) << "lsblk outlived the service";
    }
    ::kill(*dormiente, SIGKILL);
}

TEST_F(Chiusura, SigtermDuranteLInstallazione) {
    fine_con_comando_dormiente([](Banco& b) {
        auto c = b.cliente();
        const json info = chiedi(c, 1, "info_sistema");
        ASSERT_TRUE(info.contains("risultato")) << info.dump();
        const json& r = info["risultato"];
        ASSERT_FALSE(r["dischi"].empty());
        const json piano = {{"lingua", "it_IT"},     {"tastiera", r["tastiere"][0]}, {"fuso", r["fusi"][0]},
                            {"disco", r["dischi"][0]["percorso"]}, {"hostname", ""},  {"cifratura", true},
                            {"password_cifratura", "Canarino-robusto-77aa"}, {"profilo", "desktop"},
                            {"blocco_spegnimento", false}};
        ASSERT_EQ(chiedi(c, 2, "installa", piano), json::parse(R"({"id":2,"risultato":{}})"));

        // The simulated installer runs for about two seconds with the credentials file in place.
        const fs::path segreti = b.radice_simulata() / "run/lumora";
        const auto limite = std::chrono::steady_clock::now() + 30s;
        while (segreti_in(segreti).empty() && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(2ms);
        ASSERT_FALSE(segreti_in(segreti).empty()) << "no credentials file seen";

        ASSERT_EQ(::kill(b.servizio->pid(), SIGTERM), 0);
        EXPECT_EQ(b.fine_entro(20s), 0);
        EXPECT_EQ(segreti_in(segreti), std::vector<std::string>{});
    });
}

TEST_F(Chiusura, SigintFinisceComeSigterm) {
    fine_con_comando_dormiente([](Banco& b) {
        ASSERT_EQ(::kill(b.servizio->pid(), SIGINT), 0);
        EXPECT_EQ(b.fine_entro(20s), 0);
    });
}

TEST_F(Chiusura, SigkillNonLasciaComandiInVita) {
    fine_con_comando_dormiente([](Banco& b) { b.servizio->ferma(); });  // SIGKILL
}

// A stand-in archinstall run by the real command runner from a job-like thread of a process
// that is then killed: the installer must not go on alone.
TEST_F(Chiusura, ArchinstallNonSopravviveAlServizio) {
    prova::CartellaTemporanea cartella;
    prova::scrivi(cartella / "dormi", "");
    prova::stub(cartella / "bin", "archinstall", corpo_dormiente(cartella.percorso(), "exit 0"));
    prova::PathConStub path(cartella / "bin");
    const pid_t servizio = ::fork();
    ASSERT_GE(servizio, 0);
    if (servizio == 0) {
        std::thread lavoro([] { (void)lumora::EsecutoreReale().esegui({"archinstall", "--silent"}, std::nullopt); });
        lavoro.join();
        ::_exit(0);
    }
    const auto installatore = pid_scritto(cartella / "pid", 30s);
    ::kill(servizio, SIGKILL);
    int stato = 0;
    ::waitpid(servizio, &stato, 0);
    ASSERT_TRUE(installatore);
    EXPECT_TRUE(terminato_entro(*installatore, 10s)) << "archinstall outlived the service";
    ::kill(*installatore, SIGKILL);
}

// Kills `pid` only while it is an unreaped child of this process, so never a reused pid.
void uccidi_se_figlio(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string campo, nome, stato_processo;
    pid_t genitore = 0;
    if (stat >> campo >> nome >> stato_processo >> genitore && genitore == ::getpid()) ::kill(pid, SIGKILL);
}

// The same for what a command leaves below it, still running under it or after it ended: the
// real command runner in a process that is then killed.
TEST_F(Chiusura, DiscendentiNonSopravvivonoAlProcesso) {
    struct Caso {
        const char* nome;
        const char* dopo;  // what the stand-in does once its descendant runs
    } casi[] = {
        {"sotto un comando in corso", "wait"},
        {"lasciato da un comando finito", "exit 0"},
    };
    for (const auto& caso : casi) {
        prova::CartellaTemporanea cartella;
        prova::stub(cartella / "bin", "discendente", corpo_discendente(cartella.percorso()));
        prova::stub(cartella / "bin", "comando", "'" + (cartella / "bin/discendente").string() + "' &\n" + caso.dopo);
        prova::PathConStub path(cartella / "bin");
        const fs::path finito = cartella / "finito";
        const pid_t processo = ::fork();
        ASSERT_GE(processo, 0);
        if (processo == 0) {
            std::thread([&finito] {
                (void)lumora::EsecutoreReale().esegui({"comando"}, std::nullopt);
                prova::scrivi(finito, "");
            }).detach();
            for (;;) ::pause();
        }
        const auto discendente = pid_scritto(cartella / "discendente", 30s);
        if (std::string_view(caso.dopo) != "wait") {
            const auto limite = std::chrono::steady_clock::now() + 30s;
            while (!fs::exists(finito) && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(5ms);
            EXPECT_TRUE(fs::exists(finito)) << caso.nome;
        }
        ::kill(processo, SIGKILL);
        ::waitpid(processo, nullptr, 0);
        ASSERT_TRUE(discendente) << caso.nome;
        EXPECT_TRUE(terminato_entro(*discendente, 10s)) << caso.nome << ": the descendant outlived the process";
        uccidi_se_figlio(*discendente);
    }
}

TEST(SegretiRimasti, SoloINomiDeiFileSegreti) {
    prova::CartellaTemporanea cartella;
    const fs::path run = cartella / "run/lumora";
    struct Caso {
        const char* nome;
        bool rimosso;
    } casi[] = {
        {"creds-0123456789abcdef", true},  {"wifi-fedcba9876543210", true},
        {"cfg.json", false},               {"creds-0123456789abcde", false},
        {"creds-0123456789abcdef0", false}, {"creds-0123456789ABCDEF", false},
        {"wifi-0123456789abcdeg", false},  {"xcreds-0123456789abcdef", false},
        {"creds_0123456789abcdef", false}, {"installer.sock", false},
    };
    for (const auto& caso : casi) prova::scrivi(run / caso.nome, "segreto");
    fs::create_directories(run / "wifi-00000000000000aa");
    fs::create_directories(run / "supporto");
    prova::scrivi(cartella / "fuori/creds-1111111111111111", "x");
    fs::create_symlink(cartella / "fuori/creds-1111111111111111", run / "creds-2222222222222222");

    lumora::rimuovi_segreti_rimasti(cartella.percorso());
    for (const auto& caso : casi) EXPECT_EQ(fs::exists(run / caso.nome), !caso.rimosso) << caso.nome;
    EXPECT_TRUE(fs::is_directory(run / "wifi-00000000000000aa"));
    EXPECT_TRUE(fs::is_directory(run / "supporto"));
    // A link of such a name goes; what it pointed at stays.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(run / "creds-2222222222222222")));
    EXPECT_TRUE(fs::exists(cartella / "fuori/creds-1111111111111111"));

    // A run/lumora that is a link is not followed.
    prova::CartellaTemporanea altra;
    fs::create_directories(altra / "run");
    fs::create_directory_symlink(cartella / "fuori", altra / "run/lumora");
    lumora::rimuovi_segreti_rimasti(altra.percorso());
    EXPECT_TRUE(fs::exists(cartella / "fuori/creds-1111111111111111"));
    // No run/lumora at all is nothing to do.
    prova::CartellaTemporanea vuota;
    lumora::rimuovi_segreti_rimasti(vuota.percorso());
}

// Moves this (single-threaded) process into a mount namespace of its own (and a user namespace
// of its own when it is not root) whose /run is a fresh tmpfs holding run/lumora with `modo`:
// there a real start of the service touches nothing of this machine. False when not allowed.
bool in_spazio_proprio(mode_t modo) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        prova::scrivi("/proc/self/setgroups", "deny");
        prova::scrivi("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        prova::scrivi("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return false;
    return ::mkdir("/run/lumora", modo) == 0 && ::chmod("/run/lumora", modo) == 0;
}

// The child's side of AvvioTogliSegretiRimasti: 0 when the leftovers were gone once the socket
// answered, 1 when one stayed, 2 when the service never answered, 77 without a namespace.
int avvio_in_spazio_proprio(const fs::path& repo) {
    if (!in_spazio_proprio(0700)) return 77;
    const fs::path run = "/run/lumora";
    for (const char* nome : {"creds-0123456789abcdef", "wifi-fedcba9876543210", "cfg.json"}) prova::scrivi(run / nome, "x");

    prova::Servizio servizio({"--modalita", "installer", "--socket", (run / "prova.sock").string(), "--repo", repo.string()},
                             run / "prova.sock");
    if (!servizio.pronto()) return 2;
    const bool pulito = !fs::exists(run / "creds-0123456789abcdef") && !fs::exists(run / "wifi-fedcba9876543210") &&
                        fs::exists(run / "cfg.json");
    return pulito ? 0 : 1;
}

// A real start (root "/", the real command runner) in a mount namespace of its own whose /run is
// a fresh tmpfs, holding what a killed run leaves: the secret files are gone before the socket
// answers, and nothing else is touched.
TEST_F(Chiusura, AvvioTogliSegretiRimasti) {
    prova::CartellaTemporanea cartella;
    prova::scrivi(cartella / "repo.toml", prova::repo_valido);
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) ::_exit(avvio_in_spazio_proprio(cartella / "repo.toml"));
    int stato = 0;
    const auto limite = std::chrono::steady_clock::now() + 90s;
    while (::waitpid(figlio, &stato, WNOHANG) != figlio) {
        if (std::chrono::steady_clock::now() >= limite) {
            ::kill(figlio, SIGKILL);
            ::waitpid(figlio, &stato, 0);
            FAIL() << "the namespaced start did not end";
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(WIFEXITED(stato));
    if (WEXITSTATUS(stato) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(stato), 0) << "1: a secret file stayed; 2: the service never answered";
}


// Runs `corpo` in a child process and gives its exit status; a child still running after
// `attesa` is killed and the result is -1.
int in_figlio(const std::function<int()>& corpo, std::chrono::milliseconds attesa) {
    const pid_t figlio = ::fork();
    if (figlio < 0) return -1;
    if (figlio == 0) ::_exit(corpo());
    int stato = 0;
    const auto limite = std::chrono::steady_clock::now() + attesa;
    while (::waitpid(figlio, &stato, WNOHANG) != figlio) {
        if (std::chrono::steady_clock::now() >= limite) {
            ::kill(figlio, SIGKILL);
            ::waitpid(figlio, &stato, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

// The real service (root "/", the real command runner) in a namespace of its own, with stand-ins
// for every command an installation runs. The stand-in archinstall leaves the descendant of
// corpo_discendente and waits for it; a second archinstall notes whether that descendant is still
// there as it starts. With `lascia` the stand-in lsblk leaves a descendant of its own (`fuori`)
// behind and ends at once.
struct MacchinaReale {
    // What the first archinstall does once its descendant (the stand-in `discendente`) runs: by
    // default it waits for it and succeeds.
    explicit MacchinaReale(const fs::path& cartella, const std::string& primo_archinstall = "'{bin}/discendente' & wait; exit 0")
        : cartella(cartella), bin(cartella / "bin") {
        const std::string d = cartella.string();
        std::string primo = primo_archinstall;
        for (auto i = primo.find("{bin}"); i != std::string::npos; i = primo.find("{bin}")) primo.replace(i, 5, bin.string());
        prova::stub(bin, "discendente", corpo_discendente(cartella));
        prova::stub(bin, "fuori", corpo_discendente(cartella, "fuori"));
        prova::stub(bin, "archinstall",
                    "if [ -e '" + d + "/primo' ]; then rm '" + d + "/primo'; " + primo + "; fi\nread -r pid < '" + d +
                        "/discendente'\n"
                        "if read -r _ nome stato _ < \"/proc/$pid/stat\" && [ \"$nome\" = '(sleep)' ] && [ \"$stato\" != Z ]; "
                        "then echo accanto; else echo solo; fi > '" + d + "/secondo.tmp' && mv '" + d + "/secondo.tmp' '" + d +
                        "/secondo'\nexit 1");
        // With `lascia`, lsblk leaves the stand-in `fuori` behind and ends at once.
        prova::stub(bin, "lsblk",
                    "if [ -e '" + d + "/lascia' ]; then rm '" + d + "/lascia'; '" + (bin / "fuori").string() +
                        "' & fi\nexec cat '" + (fixture / "lsblk.json").string() + "'");
        prova::stub(bin, "localectl", "exec cat '" + (fixture / "localectl.txt").string() + "'");
        prova::stub(bin, "timedatectl", "case \"$1\" in list-timezones) exec cat '" + (fixture / "timedatectl.txt").string() +
                                            "';; show) echo yes;; esac");
        prova::stub(bin, "systemctl", "echo active");
        prova::stub(bin, "openssl", "cat > /dev/null; echo '$6$salesale$hash'");
        prova::stub(bin, "findmnt", "exit 1");
        for (const char* nome : {"pacman", "umount", "mount", "swapoff", "udevadm", "cryptsetup", "journalctl"})
            prova::stub(bin, nome, "exit 0");
        prova::scrivi(cartella / "repo.toml", prova::repo_valido);
    }
    std::unique_ptr<prova::Servizio> avvia() const {
        return std::make_unique<prova::Servizio>(
            std::vector<std::string>{"--modalita", "installer", "--socket", "/run/lumora/prova.sock", "--repo",
                                     (cartella / "repo.toml").string()},
            "/run/lumora/prova.sock");
    }
    // Sends installa for the stand-in disk; true when it was accepted.
    static bool installa(prova::Servizio& servizio) {
        auto c = servizio.cliente();
        timeval scadenza{30, 0};
        ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &scadenza, sizeof scadenza);
        const json piano = {{"lingua", "it_IT"}, {"tastiera", "it"},      {"fuso", "Europe/Rome"},
                            {"disco", "/dev/vda"}, {"hostname", ""},       {"cifratura", false},
                            {"profilo", "desktop"}, {"blocco_spegnimento", false}};
        const json risposta = chiedi(c, 1, "installa", piano);
        if (risposta != json::parse(R"({"id":1,"risultato":{}})")) {
            std::fprintf(stderr, "installa: %s\n", risposta.dump().c_str());
            return false;
        }
        return true;
    }
    fs::path cartella, bin;
};

struct CasoDiscendente {
    const char* nome;
    int segnale;          // how the service ends
    bool lasciato;        // the descendant is left by an lsblk that ended, not by a running archinstall
    bool nuovo_avvio;     // after the end, a new start and a second installa
};

// The stage of a real start in a namespace of its own, with firmware fit for an installation (a
// machine without UEFI gets the folder the readiness check looks for) and this process a
// subreaper (orphans of a faulty service come here, so that it sees them live on).
bool palco_reale() {
    if (!in_spazio_proprio(0755)) return false;
    if (!fs::exists("/sys/firmware/efi") &&
        (::mount("tmpfs", "/sys/firmware", "tmpfs", 0, "mode=0755") != 0 || ::mkdir("/sys/firmware/efi", 0755) != 0))
        return false;
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

// The child's side of DiscendentiNonSopravvivonoAlServizio: 0 when all held, 1 when the
// descendant outlived the service, 2 when the stage could not be set, 3 when a second
// installer ran beside the descendant, 77 without a namespace.
int discendenti_in_spazio_proprio(const CasoDiscendente& caso, const fs::path& cartella) {
    if (!palco_reale()) return 77;
    MacchinaReale macchina(cartella);
    prova::PathConStub path(macchina.bin);

    auto servizio = macchina.avvia();
    if (!servizio->pronto()) return 2;
    if (caso.lasciato) {
        prova::scrivi(cartella / "lascia", "");
        auto c = servizio->cliente();
        timeval scadenza{30, 0};
        ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &scadenza, sizeof scadenza);
        if (!chiedi(c, 1, "info_sistema").contains("risultato")) return 2;
    } else {
        prova::scrivi(cartella / "primo", "");
        if (!MacchinaReale::installa(*servizio)) return 2;
    }
    const auto discendente = pid_scritto(cartella / (caso.lasciato ? "fuori" : "discendente"), 30s);
    if (!discendente) return 2;

    int esito = 0;
    if (caso.segnale == SIGKILL) {
        servizio->ferma();
    } else {
        ::kill(servizio->pid(), caso.segnale);
        const auto limite = std::chrono::steady_clock::now() + 20s;
        while (!servizio->finito() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(10ms);
        if (servizio->stato_uscita() != 0) esito = 2;
    }
    if (caso.nuovo_avvio) {
        // No grace here: the new start is what must not let an installation run beside it.
        auto secondo = macchina.avvia();
        if (!secondo->pronto() || !MacchinaReale::installa(*secondo)) {
            esito = 2;
        } else {
            const auto limite = std::chrono::steady_clock::now() + 30s;
            while (!fs::exists(cartella / "secondo") && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(10ms);
            const std::string visto = prova::leggi(cartella / "secondo");
            if (visto == "accanto\n") esito = 3;
            else if (visto != "solo\n") esito = 2;
        }
    }
    if (esito == 0 && !terminato_entro(*discendente, 10s)) esito = 1;
    uccidi_se_figlio(*discendente);
    return esito;
}

// No descendant of a command outlives the service, however it ends; after a SIGKILL a new
// start never runs an installation beside one.
TEST_F(Chiusura, DiscendentiNonSopravvivonoAlServizio) {
    const CasoDiscendente casi[] = {
        {"SIGTERM durante archinstall", SIGTERM, false, false},
        {"SIGINT durante archinstall", SIGINT, false, false},
        {"SIGKILL durante archinstall, poi un nuovo avvio", SIGKILL, false, true},
        {"SIGKILL dopo un lsblk che ha lasciato un processo", SIGKILL, true, false},
        {"SIGTERM dopo un lsblk che ha lasciato un processo", SIGTERM, true, false},
    };
    for (const auto& caso : casi) {
        prova::CartellaTemporanea cartella;
        const int esito = in_figlio([&] { return discendenti_in_spazio_proprio(caso, cartella.percorso()); }, 120s);
        if (esito == 77) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(esito, 0) << caso.nome
                            << " (1: the descendant outlived the service; 2: the stage failed; 3: a second "
                               "installer ran beside it)";
    }
}

// The child's side of AltriSegnaliFinisconoInOrdine: 0 when the service ended in order (status
// 0, no secret file left, the installer's descendant gone), 1 when a secret file stayed, 3 when
// the descendant outlived the service, 4 when the service did not end in order, 2 when the stage
// could not be set, 77 without a namespace.
int segnale_in_spazio_proprio(int segnale, const fs::path& cartella) {
    if (!palco_reale()) return 77;
    MacchinaReale macchina(cartella);
    prova::PathConStub path(macchina.bin);
    auto servizio = macchina.avvia();
    if (!servizio->pronto()) return 2;
    prova::scrivi(cartella / "primo", "");
    if (!MacchinaReale::installa(*servizio)) return 2;
    // The stand-in archinstall runs with its descendant: the credentials file is in place.
    const auto discendente = pid_scritto(cartella / "discendente", 30s);
    if (!discendente || segreti_in("/run/lumora").empty()) return 2;

    int esito = 0;
    ::kill(servizio->pid(), segnale);
    const auto limite = std::chrono::steady_clock::now() + 20s;
    while (!servizio->finito() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(10ms);
    if (servizio->stato_uscita() != 0) esito = 4;
    if (!segreti_in("/run/lumora").empty()) esito = 1;
    if (esito == 0 && !terminato_entro(*discendente, 10s)) esito = 3;
    uccidi_se_figlio(*discendente);
    return esito;
}

// Every signal whose default action would end the service, sent during an installation, ends it
// as SIGTERM does: in order, with the credentials removed and nothing of the job left running.
TEST_F(Chiusura, AltriSegnaliFinisconoInOrdine) {
    const struct {
        const char* nome;
        int segnale;
    } casi[] = {
        {"SIGHUP", SIGHUP},       {"SIGQUIT", SIGQUIT},     {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
        {"SIGALRM", SIGALRM},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},     {"SIGXCPU", SIGXCPU},
        {"SIGXFSZ", SIGXFSZ},     {"SIGTRAP", SIGTRAP},     {"SIGABRT", SIGABRT},     {"SIGSYS", SIGSYS},
        {"SIGSTKFLT", SIGSTKFLT}, {"SIGIO", SIGIO},         {"SIGPWR", SIGPWR},       {"SIGRTMIN", SIGRTMIN},
        {"SIGRTMAX", SIGRTMAX},
        // The fault signals, sent by another process rather than raised by a fault.
        {"SIGSEGV", SIGSEGV},     {"SIGBUS", SIGBUS},       {"SIGFPE", SIGFPE},       {"SIGILL", SIGILL},
    };
    for (const auto& caso : casi) {
        prova::CartellaTemporanea cartella;
        const int esito = in_figlio([&] { return segnale_in_spazio_proprio(caso.segnale, cartella.percorso()); }, 120s);
        if (esito == 77) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(esito, 0) << caso.nome
                            << " (1: a secret file stayed; 3: the descendant outlived the service; 4: the service "
                               "did not end in order; 2: the stage failed)";
    }
}

struct CasoBlocco {
    const char* nome;
    bool tenuto;  // a process holds the lock, as the guardian of a killed run still ending does
};

// The child's side of AvvioAttendeIlCustodePrecedente: 0 when the start waited exactly when it
// had to, 1 when it served beside the holder of the lock, 4 when it waited for nobody, 2 when
// the stage failed, 77 without a namespace.
int blocco_in_spazio_proprio(const CasoBlocco& caso, const fs::path& cartella) {
    if (!in_spazio_proprio(0755)) return 77;
    prova::scrivi(cartella / "repo.toml", prova::repo_valido);
    const int fd = ::open("/run/lumora/installer.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || (caso.tenuto && ::flock(fd, LOCK_EX) != 0)) return 2;
    const pid_t altro = ::fork();
    if (altro < 0) return 2;
    if (altro == 0) {
        // The lock goes with this process's copy of the descriptor, once the parent's is closed.
        ::prctl(PR_SET_NAME, "lumora-custode");
        for (;;) ::pause();
    }
    ::close(fd);

    const fs::path socket = "/run/lumora/prova.sock";
    prova::Servizio servizio({"--modalita", "installer", "--socket", socket.string(), "--repo",
                              (cartella / "repo.toml").string()},
                             "");
    int esito = 0;
    if (caso.tenuto) {
        // While the lock is held the service must not answer; it does once the holder is gone.
        const auto fine_attesa = std::chrono::steady_clock::now() + 300ms;
        while (esito == 0 && std::chrono::steady_clock::now() < fine_attesa) {
            if (servizio.finito() || prova::Cliente::connetti(socket)) esito = 1;
            std::this_thread::sleep_for(5ms);
        }
        ::kill(altro, SIGKILL);
        ::waitpid(altro, nullptr, 0);
        if (esito == 0 && !servizio.attendi(socket)) esito = 2;
    } else {
        // A lock file that no one holds is nothing to wait for.
        if (!servizio.attendi(socket)) esito = 4;
        ::kill(altro, SIGKILL);
        ::waitpid(altro, nullptr, 0);
    }
    return esito;
}

// A start after a killed run waits for the guardian of that run, which may still be ending what
// the run started and holds the start-up lock till then; a lock file that no process holds is
// nothing to wait for.
TEST_F(Chiusura, AvvioAttendeIlCustodePrecedente) {
    const CasoBlocco casi[] = {
        {"il blocco tenuto dal custode della corsa uccisa", true},
        {"il file del blocco, non tenuto", false},
    };
    for (const auto& caso : casi) {
        prova::CartellaTemporanea cartella;
        const int esito = in_figlio([&] { return blocco_in_spazio_proprio(caso, cartella.percorso()); }, 120s);
        if (esito == 77) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(esito, 0) << caso.nome
                            << " (1: it served beside the holder; 4: it waited for nobody; 2: the stage failed)";
    }
}

// ---- What a job leaves, a guardian killed or stopped alone, two starts at once ---------------

// A client whose reads give up after `secondi`, so that a silent service fails a test, not hangs it.
prova::Cliente cliente_con_scadenza(const prova::Servizio& servizio, long secondi = 60) {
    auto c = servizio.cliente();
    timeval scadenza{secondi, 0};
    ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &scadenza, sizeof scadenza);
    return c;
}

// The next `esito` event on the connection, or nothing.
std::optional<json> esito_su(prova::Cliente& c) {
    while (auto riga = c.riga()) {
        json evento = json::parse(*riga, nullptr, false);
        if (evento.is_object() && evento.value("evento", "") == "esito") return evento;
    }
    return std::nullopt;
}

// The child of `genitore` that carries `nome`, when there is one.
std::optional<pid_t> figlio_di(pid_t genitore, const std::string& nome) {
    for (const auto& voce : fs::directory_iterator("/proc")) {
        const std::string n = voce.path().filename().string();
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string riga = prova::leggi(voce.path() / "stat");
        const auto chiude = riga.rfind(')');
        if (chiude == std::string::npos || riga.find('(') == std::string::npos) continue;
        std::istringstream campi(riga.substr(chiude + 1));
        std::string stato;
        long padre = 0;
        if (campi >> stato >> padre && padre == genitore &&
            riga.substr(riga.find('(') + 1, chiude - riga.find('(') - 1) == nome)
            return static_cast<pid_t>(std::stol(n));
    }
    return std::nullopt;
}

// Runs `corpo` in `n` children at once and gives their exit statuses, -1 for one killed at the
// deadline.
std::vector<int> in_figli_insieme(int n, const std::function<int(int)>& corpo, std::chrono::milliseconds attesa) {
    std::vector<pid_t> figli;
    for (int i = 0; i < n; ++i) {
        const pid_t figlio = ::fork();
        if (figlio == 0) ::_exit(corpo(i));
        figli.push_back(figlio);
    }
    std::vector<int> esiti;
    const auto limite = std::chrono::steady_clock::now() + attesa;
    for (const pid_t figlio : figli) {
        int stato = 0;
        while (figlio > 0 && ::waitpid(figlio, &stato, WNOHANG) != figlio) {
            if (std::chrono::steady_clock::now() >= limite) {
                ::kill(figlio, SIGKILL);
                ::waitpid(figlio, &stato, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        esiti.push_back(figlio > 0 && WIFEXITED(stato) ? WEXITSTATUS(stato) : -1);
    }
    return esiti;
}

// The stand-in first archinstall leaves the stand-in `discendente` running (in a session or a
// group of its own, or just below it) and fails, or is killed first (as the OOM killer would).
struct CasoResidui {
    const char* nome;
    const char* primo_archinstall;
};

// The child's side of ResiduiLavoro.NullaDelLavoroDopoLEsito: 0 when all held, 1 when the
// job's descendant was still there at `esito`, 3 when the second installer ran beside it, 5 when
// the end of the job cut short what a command outside it left, 2 when the stage failed, 77
// without a namespace.
int residui_in_spazio_proprio(const CasoResidui& caso, const fs::path& cartella) {
    if (!palco_reale()) return 77;
    MacchinaReale macchina(cartella, caso.primo_archinstall);
    prova::PathConStub path(macchina.bin);
    auto servizio = macchina.avvia();
    if (!servizio->pronto()) return 2;
    auto c = cliente_con_scadenza(*servizio);
    // installa's own checks run lsblk outside the job: what it leaves must live on.
    prova::scrivi(cartella / "lascia", "");
    prova::scrivi(cartella / "primo", "");
    if (!MacchinaReale::installa(*servizio)) return 2;
    const auto primo = esito_su(c);
    if (!primo || primo->value("ok", true) || primo->value("codice", "") != "archinstall") return 2;
    int esito = 0;
    const auto discendente = pid_scritto(cartella / "discendente", 1s);
    const auto fuori = pid_scritto(cartella / "fuori", 1s);
    if (!discendente || !fuori) return 2;
    // At esito already: no grace.
    if (!terminato_entro(*discendente, 0ms)) esito = 1;
    if (esito == 0 && terminato_entro(*fuori, 0ms)) esito = 5;
    if (esito == 0) {
        if (!MacchinaReale::installa(*servizio) || !esito_su(c)) return 2;
        const std::string visto = prova::leggi(cartella / "secondo");
        if (visto == "accanto\n") esito = 3;
        else if (visto != "solo\n") esito = 2;
    }
    uccidi_se_figlio(*discendente);
    uccidi_se_figlio(*fuori);
    return esito;
}

class ResiduiLavoro : public Chiusura {};

// When the job ends, whatever its commands left is gone before `esito` goes out, so a second
// installation never runs beside it; what a command outside the job left is not cut short.
TEST_F(ResiduiLavoro, NullaDelLavoroDopoLEsito) {
    const std::string attendi = "while [ ! -e '{d}/discendente' ]; do sleep 0.01; done; ";
    const std::string sessione = "setsid '{bin}/discendente' & " + attendi + "exit 1";
    const std::string gruppo = "/usr/bin/python3 -c 'import os, sys; os.setpgid(0, 0); os.execv(sys.argv[1], sys.argv[1:])' "
                               "'{bin}/discendente' & " + attendi + "exit 1";
    const std::string ucciso = "'{bin}/discendente' & " + attendi + "kill -9 $$";
    const CasoResidui casi[] = {
        {"un figlio in una sessione propria, archinstall esce con 1", sessione.c_str()},
        {"un figlio in un gruppo proprio, archinstall esce con 1", gruppo.c_str()},
        {"archinstall ucciso per primo", ucciso.c_str()},
    };
    std::vector<prova::CartellaTemporanea> cartelle(std::size(casi));
    const auto esiti = in_figli_insieme(
        static_cast<int>(std::size(casi)),
        [&](int i) {
            std::string corpo = casi[i].primo_archinstall;
            for (auto k = corpo.find("{d}"); k != std::string::npos; k = corpo.find("{d}"))
                corpo.replace(k, 3, cartelle[i].percorso().string());
            const CasoResidui caso{casi[i].nome, corpo.c_str()};
            return residui_in_spazio_proprio(caso, cartelle[i].percorso());
        },
        120s);
    for (std::size_t i = 0; i < std::size(casi); ++i) {
        if (esiti[i] == 77) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(esiti[i], 0) << casi[i].nome
                               << " (1: the job's descendant outlived esito; 3: a second installer ran beside it; "
                                  "5: a leftover of a command outside the job was ended; 2: the stage failed)";
    }
}

// The child's side of CustodeSolo.UccisoDuranteIlLavoro: 0 when all held, 1 when the job's
// descendant outlived the guardian's end (at `esito`, or when a new start serves), 3 when a later
// installer ran beside it (on the same service or after a new start), 2 when the stage failed,
// 77 without a namespace. With `con_servizio` the service is killed together with its guardian.
int custode_ucciso_in_spazio_proprio(const fs::path& cartella, bool con_servizio) {
    if (!palco_reale()) return 77;
    MacchinaReale macchina(cartella);
    prova::PathConStub path(macchina.bin);
    auto servizio = macchina.avvia();
    if (!servizio->pronto()) return 2;
    auto c = cliente_con_scadenza(*servizio);
    prova::scrivi(cartella / "primo", "");
    if (!MacchinaReale::installa(*servizio)) return 2;
    const auto discendente = pid_scritto(cartella / "discendente", 30s);
    const auto custode = figlio_di(servizio->pid(), "lumora-custode");
    if (!discendente || !custode) return 2;
    if (con_servizio && ::kill(servizio->pid(), SIGKILL) != 0) return 2;
    if (::kill(*custode, SIGKILL) != 0) return 2;
    int esito = 0;
    if (!con_servizio) {
        // The job fails, and by then nothing of it is left.
        const auto primo = esito_su(c);
        if (!primo || primo->value("ok", true)) return 2;
        if (!terminato_entro(*discendente, 0ms)) esito = 1;
    }
    const auto secondo_installatore = [&](prova::Servizio& s) {
        auto d = cliente_con_scadenza(s);
        fs::remove(cartella / "secondo");
        if (!MacchinaReale::installa(s) || !esito_su(d)) return 2;
        const std::string visto = prova::leggi(cartella / "secondo");
        return visto == "solo\n" ? 0 : visto == "accanto\n" ? 3 : 2;
    };
    // The service goes on with a new guardian, and so does a new start after a SIGKILL.
    if (esito == 0 && !con_servizio) esito = secondo_installatore(*servizio);
    if (esito == 0) {
        servizio->ferma();
        auto nuovo = macchina.avvia();
        if (!nuovo->pronto()) esito = 2;
        else if (!terminato_entro(*discendente, 0ms)) esito = 1;
        else esito = secondo_installatore(*nuovo);
    }
    uccidi_se_figlio(*discendente);
    return esito;
}

class CustodeSolo : public Chiusura {};

// SIGKILL of the guardian alone while archinstall runs with a descendant: the job fails, nothing
// of it is left, and no later installer runs beside a survivor. Killed together with the service,
// the job's collector ends the descendant and holds the start-up lock till then.
TEST_F(CustodeSolo, UccisoDuranteIlLavoro) {
    for (const bool con_servizio : {false, true}) {
        prova::CartellaTemporanea cartella;
        const int esito =
            in_figlio([&] { return custode_ucciso_in_spazio_proprio(cartella.percorso(), con_servizio); }, 120s);
        if (esito == 77) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(esito, 0) << (con_servizio ? "with the service" : "alone")
                            << " (1: the job's descendant outlived the guardian; 3: a later installer ran beside it; "
                               "2: the stage failed)";
    }
}

// SIGSTOP of the guardian: a call that runs a command fails `interno` within the start deadline
// instead of hanging, the stopped guardian is replaced, and the service goes on serving.
TEST_F(CustodeSolo, FermatoNonBloccaIComandi) {
    Banco b;
    ASSERT_TRUE(b.servizio->pronto());
    const auto custode = figlio_di(b.servizio->pid(), "lumora-custode");
    ASSERT_TRUE(custode);
    ASSERT_EQ(::kill(*custode, SIGSTOP), 0);
    auto c = b.cliente();
    const auto inizio = std::chrono::steady_clock::now();
    const json risposta = chiedi(c, 1, "info_sistema");
    const auto durata = std::chrono::steady_clock::now() - inizio;
    EXPECT_EQ(risposta, json::parse(R"({"errore":{"codice":"interno","messaggio":"errore-interno"},"id":1})"));
    EXPECT_LT(durata, std::chrono::duration_cast<std::chrono::steady_clock::duration>(lumora::attesa_avvio + 5s));
    EXPECT_TRUE(terminato_entro(*custode, 10s)) << "the stopped guardian is still there";
    const json poi = chiedi(c, 2, "info_sistema");
    EXPECT_TRUE(poi.contains("risultato")) << poi.dump();
    ::kill(*custode, SIGCONT);
}

// The child's side of BloccoAvvio.DueAvviiInsieme: 0 when of two starts let go at the same
// moment exactly one serves and the other, after waiting its 10 s for the lock, fails with the
// fixed line leaving the first reachable; 1 when both stayed up, 3 when the other failed without
// waiting, 4 when the survivor no longer answered, 2 when the stage failed, 77 without a
// namespace.
int due_avvii_in_spazio_proprio(const fs::path& cartella) {
    if (!in_spazio_proprio(0755)) return 77;
    // Each start reads its repository file from a FIFO: both wait in its open until the two
    // files are written at once, so neither is ahead of the other by more than a moment.
    const fs::path fifo[2] = {cartella / "repo-0.toml", cartella / "repo-1.toml"};
    for (const auto& f : fifo)
        if (::mkfifo(f.c_str(), 0600) != 0) return 2;
    const fs::path socket = "/run/lumora/prova.sock";
    const auto argomenti = [&](int i) {
        return std::vector<std::string>{"--modalita", "installer", "--socket", socket.string(), "--repo", fifo[i].string()};
    };
    prova::Servizio primo(argomenti(0), ""), secondo(argomenti(1), "");
    int scrittura[2];
    for (int i = 0; i < 2; ++i)
        if ((scrittura[i] = ::open(fifo[i].c_str(), O_WRONLY | O_CLOEXEC)) < 0) return 2;
    for (const int fd : scrittura)
        if (::write(fd, prova::repo_valido, std::strlen(prova::repo_valido)) < 0) return 2;
    for (const int fd : scrittura) ::close(fd);
    const auto via = std::chrono::steady_clock::now();

    while (!primo.finito() && !secondo.finito() && std::chrono::steady_clock::now() < via + 30s)
        std::this_thread::sleep_for(10ms);
    const auto fine = std::chrono::steady_clock::now();
    prova::Servizio* perdente = primo.finito() ? &primo : secondo.finito() ? &secondo : nullptr;
    prova::Servizio* vincente = perdente == &primo ? &secondo : &primo;
    if (perdente == nullptr) return 1;
    if (vincente->finito() || perdente->stato_uscita() != 1 || perdente->ferma() != prova::riga_fallimento) return 2;
    if (fine - via < 9s) return 3;
    if (!vincente->attendi(socket)) return 4;
    auto c = vincente->cliente();
    return c.chiedi(R"({"id":1,"metodo":"versione"})").find("\"risultato\"") != std::string::npos ? 0 : 4;
}

class BloccoAvvio : public Chiusura {};

// Two starts in one mode at the same moment: exactly one serves, the other waits for the lock and
// then fails with the fixed line, having touched nothing of the first (its socket answers).
TEST_F(BloccoAvvio, DueAvviiInsieme) {
    std::vector<prova::CartellaTemporanea> cartelle(4);
    const auto esiti = in_figli_insieme(
        4, [&](int i) { return due_avvii_in_spazio_proprio(cartelle[i].percorso()); }, 120s);
    for (std::size_t i = 0; i < esiti.size(); ++i) {
        if (esiti[i] == 77) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(esiti[i], 0) << "trial " << i
                               << " (1: both stayed up; 3: the other failed without waiting for the lock; 4: the "
                                  "survivor did not answer; 2: the stage failed)";
    }
}

struct CasoSecondoAvvio {
    const char* nome;
    const char* prefisso;  // of the running method's secret file
};

// The child's side of BloccoAvvio.SecondoAvvioNonToglieISegreti: 0 when a second start during
// the method failed with the fixed line and the method's secret file stayed, 1 when the file
// went, 3 when the second start did not fail, 2 when the stage failed, 77 without a namespace.
int secondo_avvio_in_spazio_proprio(const CasoSecondoAvvio& caso, const fs::path& cartella) {
    if (!palco_reale()) return 77;
    const std::string d = cartella.string();
    const std::string trattieni = "touch '" + d + "/in_corso'; while [ -e '" + d + "/trattieni' ]; do sleep 0.05; done; ";
    MacchinaReale macchina(cartella, trattieni + "exit 0");
    prova::stub(macchina.bin, "nmcli",
                "case \"$*\" in *'connection up'*) " + trattieni +
                    "echo 'Connection successfully activated';; *) exit 0;; esac");
    prova::PathConStub path(macchina.bin);
    auto servizio = macchina.avvia();
    if (!servizio->pronto()) return 2;
    prova::scrivi(cartella / "trattieni", "");
    auto c = cliente_con_scadenza(*servizio);
    if (std::string_view(caso.prefisso) == "creds") {
        prova::scrivi(cartella / "primo", "");
        if (!MacchinaReale::installa(*servizio)) return 2;
    } else {
        c.invia(R"({"id":7,"metodo":"connetti","parametri":{"ssid":"Casa","password":"chiave-robusta-1"}})" "\n");
    }
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(cartella / "in_corso") && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(5ms);
    if (!fs::exists(cartella / "in_corso")) return 2;
    const auto segreti = segreti_in("/run/lumora");
    if (segreti.size() != 1 || !segreti[0].starts_with(std::string(caso.prefisso) + "-")) return 2;

    const auto secondo = prova::esegui({"--modalita", "installer", "--socket", "/run/lumora/prova.sock", "--repo",
                                        (cartella / "repo.toml").string()},
                                       {}, 30s);
    int esito = 0;
    if (secondo.stato != 1 || secondo.stderr_ != prova::riga_fallimento) esito = 3;
    else if (segreti_in("/run/lumora") != segreti) esito = 1;
    fs::remove(cartella / "trattieni");
    if (std::string_view(caso.prefisso) == "creds" ? !esito_su(c) : !prova::risposta(c, 7)) esito = esito ? esito : 2;
    return esito;
}

// A second start while `installa` or `connetti` runs fails with the fixed line after its wait,
// and the running method's secret file (`creds-*`, `wifi-*`) stays.
TEST_F(BloccoAvvio, SecondoAvvioNonToglieISegreti) {
    const CasoSecondoAvvio casi[] = {{"durante installa", "creds"}, {"durante connetti", "wifi"}};
    std::vector<prova::CartellaTemporanea> cartelle(std::size(casi));
    const auto esiti = in_figli_insieme(
        static_cast<int>(std::size(casi)),
        [&](int i) { return secondo_avvio_in_spazio_proprio(casi[i], cartelle[i].percorso()); }, 120s);
    for (std::size_t i = 0; i < std::size(casi); ++i) {
        if (esiti[i] == 77) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(esiti[i], 0) << casi[i].nome
                               << " (1: the secret file went; 3: the second start did not fail; 2: the stage failed)";
    }
}

}  // namespace
