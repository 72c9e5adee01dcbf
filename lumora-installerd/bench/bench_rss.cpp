// The real service's resident memory: idle, and while one client streams over-long request lines
// (far beyond the 1 MiB limit) with a second client asking `versione` meanwhile.
//
//   bench_rss [MiB per over-long line, default 64] [lines, default 4]
//
// Prints "name<TAB>value<TAB>unit" lines. Not a test.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "servizio_banco.hpp"

namespace {

// A field of /proc/<pid>/status in KiB.
long kib(pid_t pid, const char* campo) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string riga;
    while (std::getline(status, riga))
        if (riga.rfind(campo, 0) == 0) return std::atol(riga.c_str() + std::strlen(campo));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::atol(argv[1]) : 64;
    const int righe = argc > 2 ? std::atoi(argv[2]) : 4;
    if (mib <= 0 || righe <= 0) return 2;

    char modello[] = "/tmp/lumora-bench-XXXXXX";
    if (!::mkdtemp(modello)) return 1;
    const std::string cartella = modello;
    const std::string socket = cartella + "/servizio.sock";

    const pid_t pid = banco::avvia_servizio(cartella, socket);
    const int fd = banco::attendi_servizio(pid, socket);
    if (fd < 0) return 1;
    const std::string versione = "{\"id\":1,\"metodo\":\"versione\"}\n";
    std::string resto, risposta;
    for (int i = 0; i < 100; ++i)
        if (!banco::scrivi_tutto(fd, versione.data(), versione.size()) || !banco::leggi_riga(fd, resto, risposta)) return 1;
    const long inattivo = kib(pid, "VmRSS:");

    // Sampled while the stream runs: the service's highest resident size seen.
    std::atomic<bool> finito{false};
    std::atomic<long> massimo{inattivo};
    std::thread campionatore([&] {
        while (!finito.load()) {
            long ora = kib(pid, "VmRSS:");
            if (ora > massimo.load()) massimo = ora;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    const std::string blocco(1 << 20, 'x');
    int risposte_lunghe = 0;
    auto inizio = std::chrono::steady_clock::now();
    for (int r = 0; r < righe; ++r) {
        for (long m = 0; m < mib; ++m)
            if (!banco::scrivi_tutto(fd, blocco.data(), blocco.size())) return 1;
        if (!banco::scrivi_tutto(fd, "\n", 1) || !banco::leggi_riga(fd, resto, risposta)) return 1;
        if (risposta.find("riga_troppo_lunga") != std::string::npos) ++risposte_lunghe;
        // The connection still serves ordinary requests afterwards.
        if (!banco::scrivi_tutto(fd, versione.data(), versione.size()) || !banco::leggi_riga(fd, resto, risposta)) return 1;
    }
    double secondi = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    finito = true;
    campionatore.join();
    const long picco = std::max(massimo.load(), kib(pid, "VmRSS:"));

    ::close(fd);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(cartella, ec);
    if (risposte_lunghe != righe) {
        std::fprintf(stderr, "bench_rss: %d of %d over-long lines refused\n", risposte_lunghe, righe);
        return 1;
    }
    std::printf("service RSS idle\t%ld\tKiB\n", inattivo);
    std::printf("service RSS peak while streaming %d lines of %ld MiB\t%ld\tKiB\n", righe, mib, picco);
    std::printf("service RSS growth while streaming\t%ld\tKiB\n", picco - inattivo);
    std::printf("over-long line stream rate\t%.0f\tMiB/s\n", righe * mib / secondi);
    return 0;
}
