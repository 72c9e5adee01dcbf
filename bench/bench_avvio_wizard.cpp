// Process start to the first theme page: the real wizard (on the simulated service, with a copy
// of the default theme) against the floor, a static window showing the same first page (the
// shell document's header, the page with its texts, the footer; no runtime, no service), in the
// same run, on an Xvfb of the benchmark's own.
//
// Two moments of each start are seen from outside:
// - the first paint on screen: the theme's stylesheet gets a small square of a colour nothing
//   else uses, fixed in the screen's corner and drawn with the page's own element, and Xvfb's
//   framebuffer (its -fbdir file, shared memory: reading it costs the server nothing) is
//   watched for it;
// - the image request: every page ends with an image that nothing else reads, requested as
//   soon as the page's markup is in the document, so its file being opened (inotify) marks the
//   page rendered.
// Warm: one cache directory (XDG_CACHE_HOME) for all runs after a first run that fills it.
// Cold: a fresh cache directory for each run, as on a live medium.
//
//   bench_avvio_wizard [rounds, default 9]
//
// Prints "name<TAB>value<TAB>unit" lines (medians). Not a test.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lumora/template/caricamento.hpp"
#include "lumora/template/traduzioni.hpp"

namespace fs = std::filesystem;

namespace {

using Orologio = std::chrono::steady_clock;

// A colour no theme page uses; Xvfb at depth 24 keeps it exact.
constexpr const char* colore_segnale = "#ff00ff";
constexpr int lato_segnale = 16;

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
        ::execvp(argv[0], argv.data());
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

std::uint32_t grande_endian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Xvfb's screen as the XWD file it keeps in -fbdir (its framebuffer, shared with the server):
// the header is most significant byte first, the pixels in the server's order. Opened anew for
// each run, since the server may have made the file again.
class Schermo {
public:
    explicit Schermo(fs::path file) : file_(std::move(file)) {}
    Schermo(const Schermo&) = delete;
    Schermo& operator=(const Schermo&) = delete;
    ~Schermo() { chiudi(); }

    bool apri() {
        chiudi();
        fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        unsigned char testa[100];
        if (fd_ < 0 || ::pread(fd_, testa, sizeof testa, 0) != ssize_t(sizeof testa)) return false;
        auto campo = [&](int i) { return grande_endian(testa + 4 * i); };
        larghezza_ = int(campo(4));
        altezza_ = int(campo(5));
        msb_ = campo(7) != 0;
        riga_ = campo(12);
        maschera_ = campo(14) | campo(15) | campo(16);
        atteso_ = campo(14) | campo(16);  // red and blue at full, no green
        pixel_ = std::size_t(campo(0)) + std::size_t(campo(19)) * 12;
        return campo(11) == 32 && larghezza_ > lato_segnale && altezza_ > lato_segnale;
    }

    // Whether the marker square fills the bottom right corner (a few points of it).
    bool segnale() const {
        for (int d : {2, lato_segnale / 2, lato_segnale - 3}) {
            unsigned char p[4];
            const off_t dove = off_t(pixel_ + std::size_t(altezza_ - d) * riga_ + std::size_t(larghezza_ - d) * 4);
            if (::pread(fd_, p, 4, dove) != 4) return false;
            std::uint32_t v = msb_ ? grande_endian(p)
                                   : std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                         std::uint32_t(p[3]) << 24;
            if ((v & maschera_) != atteso_) return false;
        }
        return true;
    }

private:
    void chiudi() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    fs::path file_;
    int fd_ = -1;
    std::size_t pixel_ = 0;
    std::uint32_t riga_ = 0, maschera_ = 0, atteso_ = 0;
    bool msb_ = false;
    int larghezza_ = 0, altezza_ = 0;
};

struct Misura {
    double disegno_ms;  // first paint on screen
    double immagine_ms;  // the page's image requested
};

// One start of a program, until both moments have come (60 s at most, or until the program
// ends), then the program is stopped and its window gone from the screen.
std::optional<Misura> misura(Schermo& schermo, const std::vector<std::string>& argomenti,
                             const std::vector<std::string>& ambiente, const fs::path& segnale) {
    if (!schermo.apri()) {
        std::fprintf(stderr, "bench_avvio_wizard: Xvfb's screen cannot be read\n");
        return std::nullopt;
    }
    for (int i = 0; schermo.segnale(); ++i) {  // the previous window must be gone
        if (i > 2000) {
            std::fprintf(stderr, "bench_avvio_wizard: the previous window stays on screen\n");
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (in < 0 || ::inotify_add_watch(in, segnale.c_str(), IN_OPEN) < 0) return std::nullopt;
    const auto inizio = Orologio::now();
    pid_t pid = avvia(argomenti, ambiente);
    std::optional<double> disegno, immagine;
    auto ms = [&] { return std::chrono::duration<double, std::milli>(Orologio::now() - inizio).count(); };
    while (Orologio::now() - inizio < std::chrono::seconds(60) && !(disegno && immagine)) {
        if (!disegno && schermo.segnale()) disegno = ms();
        pollfd p{in, POLLIN, 0};
        if (!immagine && ::poll(&p, 1, 0) > 0) immagine = ms();
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (pid > 0) ferma(pid);
    ::close(in);
    if (!disegno || !immagine) {
        std::fprintf(stderr, "bench_avvio_wizard: %s: %s\n", argomenti[0].c_str(),
                     !disegno ? "the page was not painted on screen" : "the page's image was not requested");
        return std::nullopt;
    }
    return Misura{*disegno, *immagine};
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string html_sicuro(const std::string& testo) {
    std::string r;
    for (char c : testo) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            default: r += c;
        }
    }
    return r;
}

// The wizard's first page as the runtime leaves it, written out statically: the shell
// document without its script, the first page inside `pagina`, every data-testo element holding
// its text of the default language, the start-up notice hidden.
std::string pagina_statica(const fs::path& progetto, const fs::path& tema,
                           const std::map<std::string, std::string>& testi, const std::string& pagina) {
    std::string documento = leggi(progetto / "runtime" / "index.html");
    documento = std::regex_replace(documento, std::regex("<script[^>]*></script>\n?"), "");
    documento = std::regex_replace(documento, std::regex("lumora://tema/"), "");
    documento = std::regex_replace(documento, std::regex("<p id=\"stato-runtime\""), "<p id=\"stato-runtime\" hidden");
    documento = std::regex_replace(documento, std::regex("<main id=\"pagina\" tabindex=\"-1\">\n<h1>Lumora</h1>\n</main>"),
                                   "<main id=\"pagina\" tabindex=\"-1\">\n" + leggi(tema / "pagine" / (pagina + ".html")) +
                                       "</main>");
    std::string risultato;
    const std::regex testo("data-testo=\"([^\"]+)\"([^>]*)>[^<]*<");
    auto resto = documento.cbegin();
    for (std::sregex_iterator it(documento.cbegin(), documento.cend(), testo), fine; it != fine; ++it) {
        const auto& m = *it;
        risultato.append(resto, m[0].first);
        auto trovato = testi.find(m[1].str());
        risultato += "data-testo=\"" + m[1].str() + "\"" + m[2].str() + ">" +
                     (trovato != testi.end() ? html_sicuro(trovato->second) : std::string()) + "<";
        resto = m[0].second;
    }
    risultato.append(resto, documento.cend());
    return risultato;
}

struct Righe {
    std::vector<double> disegno, immagine;
    void aggiungi(const Misura& m) {
        disegno.push_back(m.disegno_ms);
        immagine.push_back(m.immagine_ms);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int giri = argc > 1 ? std::atoi(argv[1]) : 9;
    if (giri <= 0) return 2;
    const fs::path progetto = LUMORA_PROGETTO;
    char modello[] = "/tmp/lumora-bench-XXXXXX";
    if (!::mkdtemp(modello)) return 1;
    const fs::path lavoro = modello;

    // The wizard's theme: the default one, each page with the marker image at its end, the
    // marker square on the page's own element.
    const fs::path tema = lavoro / "temi" / "predefinito";
    fs::create_directories(tema.parent_path());
    fs::copy(progetto / "temi" / "predefinito", tema, fs::copy_options::recursive);
    fs::copy_file(progetto / "temi" / "predefinito" / "risorse" / "logo.png", tema / "risorse" / "segnale.png");
    for (const auto& voce : fs::directory_iterator(tema / "pagine"))
        scrivi(voce.path(), leggi(voce.path()) + "<img src=\"risorse/segnale.png\" alt=\"\">\n");
    scrivi(tema / "stile.css", leggi(tema / "stile.css") +
                                   "\n.pagina-tema::after { content: \"\"; position: fixed; right: 0; bottom: 0; width: " +
                                   std::to_string(lato_segnale) + "px; height: " + std::to_string(lato_segnale) +
                                   "px; background: " + colore_segnale + "; z-index: 2147483647; }\n");

    auto scelto = lumora::tema::scegli_tema("", std::nullopt, (lavoro / "temi").string());
    if (!scelto) {
        std::fprintf(stderr, "bench_avvio_wizard: the theme copy is not valid\n");
        return 1;
    }
    auto traduzioni = lumora::tema::Traduzioni::carica(scelto->tema, scelto->tema.manifesto.lingua_predefinita);
    if (!traduzioni) return 1;
    const std::string prima = scelto->tema.passi.installer.pagine.front();

    // The floor: the same first page with the same stylesheets, images and marker, as files.
    const fs::path statica = lavoro / "statica";
    fs::create_directories(statica / "risorse");
    fs::copy_file(tema / "stile.css", statica / "stile.css");
    fs::copy_file(progetto / "runtime" / "runtime.css", statica / "runtime.css");
    fs::copy(tema / "risorse", statica / "risorse", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    scrivi(statica / "index.html", pagina_statica(progetto, tema, traduzioni->testi(), prima));
    std::string documento = leggi(statica / "index.html");
    if (documento.find("<script") != std::string::npos || documento.find("pagina-tema") == std::string::npos) {
        std::fprintf(stderr, "bench_avvio_wizard: the static page was not built\n");
        return 1;
    }

    // Our own X server, its screen in a file we can watch without asking it; in memory, so
    // that the server's drawing never waits for a disk.
    char modello_fb[] = "/dev/shm/lumora-bench-fb-XXXXXX";
    const fs::path fb = fs::is_directory("/dev/shm") && ::mkdtemp(modello_fb) ? fs::path(modello_fb) : lavoro / "fb";
    fs::create_directories(fb);
    int tubo[2];
    if (::pipe(tubo) != 0) return 1;
    pid_t xvfb = avvia({"Xvfb", "-displayfd", std::to_string(tubo[1]), "-screen", "0", "1280x800x24", "-fbdir",
                        fb.string(), "-nolisten", "tcp", "-br", "-noreset"},
                       {});
    ::close(tubo[1]);
    std::string numero;
    {
        pollfd p{tubo[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(tubo[0], &c, 1) == 1 && c != '\n') numero += c;
        ::close(tubo[0]);
    }
    Schermo schermo(fb / "Xvfb_screen0");
    if (numero.empty() || !schermo.apri()) {
        std::fprintf(stderr, "bench_avvio_wizard: Xvfb did not start\n");
        ferma(xvfb);
        std::error_code ec;
        fs::remove_all(fb, ec);
        return 1;
    }
    const std::string display = "DISPLAY=:" + numero;

    const std::string socket = (lavoro / "installer.sock").string();
    const std::string percorso = "PATH=" + (progetto / "demo" / "bin").string() + ":" + std::getenv("PATH");
    pid_t servizio = avvia({LUMORA_INSTALLERD, "--modalita", "installer", "--simula", "--radice",
                            (progetto / "demo" / "radice").string(), "--repo", (progetto / "demo" / "repo.toml").string(),
                            "--socket", socket},
                           {percorso, "TMPDIR=" + lavoro.string()});
    for (int i = 0; !fs::exists(socket); ++i) {
        if (i > 1000 || ::waitpid(servizio, nullptr, WNOHANG) == servizio) {
            std::fprintf(stderr, "bench_avvio_wizard: the service did not start\n");
            ferma(xvfb);
            std::error_code ec;
            fs::remove_all(fb, ec);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const std::vector<std::string> wizard{LUMORA_INSTALLER, "--modalita", "installer", "--socket", socket, "--temi",
                                          (lavoro / "temi").string()};
    const std::vector<std::string> floor{LUMORA_FINESTRA_STATICA, "file://" + (statica / "index.html").string()};
    int cartelle = 0;
    auto ambiente = [&](bool fredda) {
        const fs::path xdg = fredda ? lavoro / ("xdg-" + std::to_string(++cartelle)) : lavoro / "xdg";
        fs::create_directories(xdg);
        return std::vector<std::string>{display, "XDG_CACHE_HOME=" + xdg.string(), "XDG_DATA_HOME=" + xdg.string(),
                                        "XDG_CONFIG_HOME=" + xdg.string()};
    };

    Righe calda_wizard, calda_statica, fredda_wizard, fredda_statica;
    bool riuscito = true;
    // The first runs fill the warm cache and are not counted.
    riuscito = misura(schermo, wizard, ambiente(false), tema / "risorse" / "segnale.png") &&
               misura(schermo, floor, ambiente(false), statica / "risorse" / "segnale.png");
    for (int i = 0; i < giri && riuscito; ++i) {
        for (bool fredda : {false, true}) {
            auto a = misura(schermo, wizard, ambiente(fredda), tema / "risorse" / "segnale.png");
            auto b = misura(schermo, floor, ambiente(fredda), statica / "risorse" / "segnale.png");
            if (!a || !b) {
                std::fprintf(stderr, "bench_avvio_wizard: the %s never showed its page\n", !a ? "wizard" : "static window");
                riuscito = false;
                break;
            }
            (fredda ? fredda_wizard : calda_wizard).aggiungi(*a);
            (fredda ? fredda_statica : calda_statica).aggiungi(*b);
        }
    }
    ferma(servizio);
    ferma(xvfb);
    std::error_code ec;
    fs::remove_all(lavoro, ec);
    fs::remove_all(fb, ec);
    if (!riuscito) return 1;

    for (bool fredda : {false, true}) {
        const char* cache = fredda ? "fresh cache per run" : "warm cache";
        const Righe& w = fredda ? fredda_wizard : calda_wizard;
        const Righe& s = fredda ? fredda_statica : calda_statica;
        for (bool disegno : {true, false}) {
            const char* momento = disegno ? "first page painted on screen" : "page image requested";
            const double a = mediana(disegno ? w.disegno : w.immagine), b = mediana(disegno ? s.disegno : s.immagine);
            std::printf("wizard start to %s, %s (median of %d)\t%.1f\tms\n", momento, cache, giri, a);
            std::printf("static first page start to %s, %s (median of %d)\t%.1f\tms\n", momento, cache, giri, b);
            std::printf("wizard start ratio wizard/static page, %s, %s\t%.2f\tx\n", momento, cache, a / b);
        }
    }
    return 0;
}
