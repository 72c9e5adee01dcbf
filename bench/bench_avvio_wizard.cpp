// Process start to first theme page on screen: the real wizard (on the simulated service, with a
// copy of the default theme) against a bare WebKitGTK window loading a static page, in the same
// run. Needs a display (scripts/bench runs it under xvfb-run).
//
// The moment a page is in the document is seen from outside: both pages hold an image that
// nothing else reads, and the image is requested as soon as the page's markup is inserted, so
// its file being opened (inotify) marks the page rendered. The wizard's copy of the theme has the
// image added to every page; theme validation never opens images.
//
//   bench_avvio_wizard [rounds, default 5]
//
// Prints "name<TAB>value<TAB>unit" lines (medians). Not a test.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Orologio = std::chrono::steady_clock;

std::string leggi(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void scrivi(const fs::path& p, const std::string& testo) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << testo;
}

pid_t avvia(const std::vector<std::string>& argomenti, const std::vector<std::string>& ambiente) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);  // the program and the web processes it starts end together
        for (const auto& voce : ambiente) ::putenv(const_cast<char*>(voce.c_str()));
        std::vector<char*> argv;
        for (const auto& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int nulla = ::open("/dev/null", O_WRONLY);
        if (nulla >= 0) {
            ::dup2(nulla, 1);
            ::dup2(nulla, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void ferma(pid_t pid) {
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// Seconds from start to the first open of `segnale`, or none when it did not come in 60 s or
// the program ended first.
std::optional<double> misura(const std::vector<std::string>& argomenti, const std::vector<std::string>& ambiente,
                             const fs::path& segnale) {
    int in = ::inotify_init1(IN_CLOEXEC);
    if (in < 0 || ::inotify_add_watch(in, segnale.c_str(), IN_OPEN) < 0) return std::nullopt;
    auto inizio = Orologio::now();
    pid_t pid = avvia(argomenti, ambiente);
    std::optional<double> risultato;
    while (Orologio::now() - inizio < std::chrono::seconds(60)) {
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            risultato = std::chrono::duration<double>(Orologio::now() - inizio).count();
            break;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
    }
    if (pid > 0) ferma(pid);
    ::close(in);
    return risultato;
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int giri = argc > 1 ? std::atoi(argv[1]) : 5;
    if (giri <= 0) return 2;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_avvio_wizard: needs a display (run it under xvfb-run)\n");
        return 2;
    }
    const fs::path progetto = LUMORA_PROGETTO;
    char modello[] = "/tmp/lumora-bench-XXXXXX";
    if (!::mkdtemp(modello)) return 1;
    const fs::path lavoro = modello;

    // The wizard's theme: the default one, each page with the marker image at its end.
    const fs::path tema = lavoro / "temi" / "predefinito";
    fs::create_directories(tema.parent_path());
    fs::copy(progetto / "temi" / "predefinito", tema, fs::copy_options::recursive);
    fs::copy_file(progetto / "temi" / "predefinito" / "risorse" / "logo.png", tema / "risorse" / "segnale.png");
    for (const auto& voce : fs::directory_iterator(tema / "pagine"))
        scrivi(voce.path(), leggi(voce.path()) + "<img src=\"risorse/segnale.png\" alt=\"\">\n");

    // The reference: the same first page, its stylesheet and the marker, as a static file.
    const fs::path nuda = lavoro / "nuda";
    fs::create_directories(nuda);
    fs::copy_file(tema / "stile.css", nuda / "stile.css");
    fs::copy_file(tema / "risorse" / "segnale.png", nuda / "segnale.png");
    scrivi(nuda / "pagina.html", "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" "
                                 "href=\"stile.css\"></head><body><main>" +
                                     leggi(progetto / "temi" / "predefinito" / "pagine" / "benvenuto.html") +
                                     "<img src=\"segnale.png\" alt=\"\"></main></body></html>\n");

    const std::string socket = (lavoro / "installer.sock").string();
    const std::string percorso = "PATH=" + (progetto / "demo" / "bin").string() + ":" + std::getenv("PATH");
    const std::vector<std::string> ambiente_servizio{percorso, "TMPDIR=" + lavoro.string()};
    pid_t servizio = avvia({LUMORA_INSTALLERD, "--modalita", "installer", "--simula", "--radice",
                            (progetto / "demo" / "radice").string(), "--repo", (progetto / "demo" / "repo.toml").string(),
                            "--socket", socket},
                           ambiente_servizio);
    for (int i = 0; !fs::exists(socket); ++i) {
        if (i > 1000 || ::waitpid(servizio, nullptr, WNOHANG) == servizio) {
            std::fprintf(stderr, "bench_avvio_wizard: the service did not start\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    fs::create_directories(lavoro / "xdg");
    const std::vector<std::string> ambiente{"XDG_CACHE_HOME=" + (lavoro / "xdg").string(),
                                            "XDG_DATA_HOME=" + (lavoro / "xdg").string(),
                                            "XDG_CONFIG_HOME=" + (lavoro / "xdg").string()};
    std::vector<double> wizard, riferimento;
    bool riuscito = true;
    for (int i = 0; i < giri && riuscito; ++i) {
        auto a = misura({LUMORA_INSTALLER, "--modalita", "installer", "--socket", socket, "--temi",
                         (lavoro / "temi").string()},
                        ambiente, tema / "risorse" / "segnale.png");
        auto b = misura({LUMORA_FINESTRA_NUDA, "file://" + (nuda / "pagina.html").string()}, ambiente,
                        nuda / "segnale.png");
        if (!a || !b) {
            std::fprintf(stderr, "bench_avvio_wizard: the %s never showed its page\n", !a ? "wizard" : "bare window");
            riuscito = false;
            break;
        }
        wizard.push_back(*a * 1000);
        riferimento.push_back(*b * 1000);
    }
    ferma(servizio);
    std::error_code ec;
    fs::remove_all(lavoro, ec);
    if (!riuscito) return 1;

    std::printf("wizard start to first theme page (median of %d)\t%.0f\tms\n", giri, mediana(wizard));
    std::printf("bare WebKitGTK window start to static page (median of %d)\t%.0f\tms\n", giri, mediana(riferimento));
    std::printf("wizard start ratio wizard/bare window\t%.2f\tx\n", mediana(wizard) / mediana(riferimento));
    return 0;
}
