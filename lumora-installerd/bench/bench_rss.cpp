// The real service's resident memory: idle; while one client streams over-long request lines
// (far beyond the 1 MiB limit) with a second client asking `versione` meanwhile; and while 31
// clients (every slot beside the first client's) each send one request line of 1 MiB at the same
// moment, in the shapes that cost a JSON tree the most, and after they are answered with their
// connections still open.
//
//   bench_rss [MiB per over-long line, default 64] [lines, default 4]
//
// Prints "name<TAB>value<TAB>unit" lines. Not a test.

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Starts the kernel's count of the highest resident size (VmHWM) again from the current size;
// false where the kernel does not allow it, and the sampled highest is all there is.
bool azzera_picco(pid_t pid) {
    std::ofstream clear_refs("/proc/" + std::to_string(pid) + "/clear_refs");
    clear_refs << "5";
    clear_refs.flush();
    return static_cast<bool>(clear_refs);
}

// The service's highest resident size while `lavoro` runs: the kernel's count where it can be
// reset, else (and besides) samples every 2 ms.
template <class F>
long picco_durante(pid_t pid, F&& lavoro) {
    const bool esatto = azzera_picco(pid);
    std::atomic<bool> finito{false};
    std::atomic<long> massimo{kib(pid, "VmRSS:")};
    std::thread campionatore([&] {
        while (!finito.load()) {
            long ora = kib(pid, "VmRSS:");
            if (ora > massimo.load()) massimo = ora;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    lavoro();
    finito = true;
    campionatore.join();
    long picco = std::max(massimo.load(), kib(pid, "VmRSS:"));
    if (esatto) picco = std::max(picco, kib(pid, "VmHWM:"));
    return picco;
}

constexpr std::size_t limite_riga = 1'048'576;

// A `versione` request of exactly the line limit whose `parametri` (or an ignored key) repeats
// `elemento` inside `apri` ... `chiudi` for as long as it fits.
std::string richiesta_piena(int id, const std::string& chiave, const std::string& apri, const std::string& elemento,
                            const std::string& chiudi) {
    std::string riga = "{\"id\":" + std::to_string(id) + ",\"metodo\":\"versione\",\"" + chiave + "\":" + apri;
    const std::size_t fine = limite_riga - chiudi.size() - 1;
    bool primo = true;
    while (riga.size() + elemento.size() + 1 <= fine) {
        if (!primo) riga.push_back(',');
        riga += elemento;
        primo = false;
    }
    riga += chiudi + "}";
    riga.append(limite_riga - riga.size(), ' ');  // white space after the value is allowed
    return riga;
}

// Distinct keys, so that the object keeps one member for each.
std::string oggetto_pieno(int id) {
    std::string riga = "{\"id\":" + std::to_string(id) + ",\"metodo\":\"versione\",\"parametri\":{";
    for (int k = 0;; ++k) {
        std::string membro = (k ? ",\"" : "\"") + std::to_string(k) + "\":0";
        if (riga.size() + membro.size() + 2 > limite_riga) break;
        riga += membro;
    }
    riga += "}}";
    riga.append(limite_riga - riga.size(), ' ');
    return riga;
}

std::string stringa_piena(int id) {
    std::string riga = "{\"id\":" + std::to_string(id) + ",\"metodo\":\"versione\",\"parametri\":\"";
    riga.append(limite_riga - riga.size() - 2, 'x');
    return riga + "\"}";
}

// Each invalid byte becomes the three of U+FFFD: over the limit once replaced, so refused.
std::string stringa_non_valida(int id) {
    std::string riga = "{\"id\":" + std::to_string(id) + ",\"metodo\":\"versione\",\"parametri\":\"";
    riga.append(limite_riga - riga.size() - 2, '\xff');
    return riga + "\"}";
}

struct Forma {
    const char* nome;
    std::string (*riga)(int id);
};

const Forma forme[] = {
    {"an array of empty objects", [](int id) { return richiesta_piena(id, "parametri", "[", "{}", "]"); }},
    {"an array of empty strings", [](int id) { return richiesta_piena(id, "parametri", "[", "\"\"", "]"); }},
    {"an object of distinct keys", oggetto_pieno},
    {"an ignored key holding empty arrays", [](int id) { return richiesta_piena(id, "x", "[", "[]", "]"); }},
    {"one string", stringa_piena},
    {"one string of invalid UTF-8", stringa_non_valida},
};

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

    const std::string blocco(1 << 20, 'x');
    int risposte_lunghe = 0;
    bool interrotto = false;
    auto inizio = std::chrono::steady_clock::now();
    const long picco = picco_durante(pid, [&] {
        for (int r = 0; r < righe && !interrotto; ++r) {
            for (long m = 0; m < mib && !interrotto; ++m)
                interrotto = !banco::scrivi_tutto(fd, blocco.data(), blocco.size());
            if (interrotto || !banco::scrivi_tutto(fd, "\n", 1) || !banco::leggi_riga(fd, resto, risposta)) {
                interrotto = true;
                break;
            }
            if (risposta.find("riga_troppo_lunga") != std::string::npos) ++risposte_lunghe;
            // The connection still serves ordinary requests afterwards.
            interrotto = !banco::scrivi_tutto(fd, versione.data(), versione.size()) ||
                         !banco::leggi_riga(fd, resto, risposta);
        }
    });
    if (interrotto) return 1;
    double secondi = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();

    // Every slot beside the first client's, each sending one full line at the same moment.
    constexpr int simultanei = 31;
    std::vector<int> clienti;
    std::vector<std::string> resti(simultanei);
    for (int c = 0; c < simultanei; ++c) {
        int altro = banco::connetti(socket);
        if (altro < 0 || !banco::scrivi_tutto(altro, versione.data(), versione.size()) ||
            !banco::leggi_riga(altro, resti[static_cast<std::size_t>(c)], risposta))
            return 1;
        clienti.push_back(altro);
    }
    struct Esito {
        const char* nome;
        long picco, dopo;
    };
    std::vector<Esito> esiti;
    bool senza_risposta = false;
    long prima_delle_forme = kib(pid, "VmRSS:");
    for (const Forma& forma : forme) {
        std::vector<std::string> righe_forma;
        for (int c = 0; c < simultanei; ++c) righe_forma.push_back(forma.riga(c + 2) + "\n");
        std::atomic<int> risposte{0};
        std::barrier partenza(simultanei);
        const long picco_forma = picco_durante(pid, [&] {
            std::vector<std::thread> fili;
            for (int c = 0; c < simultanei; ++c)
                fili.emplace_back([&, c] {
                    const auto i = static_cast<std::size_t>(c);
                    std::string r;
                    partenza.arrive_and_wait();
                    if (banco::scrivi_tutto(clienti[i], righe_forma[i].data(), righe_forma[i].size()) &&
                        banco::leggi_riga(clienti[i], resti[i], r))
                        ++risposte;
                });
            for (auto& f : fili) f.join();
        });
        if (risposte.load() != simultanei) {
            std::fprintf(stderr, "bench_rss: %s: %d of %d requests answered\n", forma.nome, risposte.load(),
                         simultanei);
            senza_risposta = true;
            break;
        }
        // Connections still open, every reply read: what the service keeps for them.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        esiti.push_back({forma.nome, picco_forma, kib(pid, "VmRSS:")});
    }
    for (int altro : clienti) ::close(altro);

    ::close(fd);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(cartella, ec);
    if (senza_risposta) return 1;
    if (risposte_lunghe != righe) {
        std::fprintf(stderr, "bench_rss: %d of %d over-long lines refused\n", risposte_lunghe, righe);
        return 1;
    }
    std::printf("service RSS idle\t%ld\tKiB\n", inattivo);
    std::printf("service RSS peak while streaming %d lines of %ld MiB\t%ld\tKiB\n", righe, mib, picco);
    std::printf("service RSS growth while streaming\t%ld\tKiB\n", picco - inattivo);
    std::printf("over-long line stream rate\t%.0f\tMiB/s\n", righe * mib / secondi);
    std::printf("service RSS before the %d simultaneous 1 MiB requests\t%ld\tKiB\n", simultanei, prima_delle_forme);
    long piu_alto = 0;
    for (const Esito& e : esiti) piu_alto = std::max(piu_alto, e.picco);
    std::printf("service RSS peak, %d simultaneous 1 MiB requests, highest of the shapes below\t%ld\tKiB\n", simultanei,
                piu_alto);
    for (const Esito& e : esiti) {
        std::printf("service RSS peak, %d simultaneous 1 MiB requests, %s\t%ld\tKiB\n", simultanei, e.nome, e.picco);
        std::printf("service RSS after their replies, connections open, %s\t%ld\tKiB\n", e.nome, e.dopo);
    }
    return 0;
}
