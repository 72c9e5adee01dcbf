// The real service's resident memory: idle; while one client streams over-long request lines
// (far beyond the 1 MiB limit) with a second client asking `versione` meanwhile; and while 31
// clients (every slot beside the first client's) each send one request line of 1 MiB at the same
// moment, in the shapes that cost a JSON tree the most, and after they are answered with their
// connections still open; then the same for a slow method, `info_sistema` with an lsblk that
// takes 6 s, so that every line's request is held while its method runs.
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

std::string testa_richiesta(int id, const char* metodo) {
    return "{\"id\":" + std::to_string(id) + ",\"metodo\":\"" + metodo + "\",";
}

// A request of exactly the line limit whose `parametri` (or an ignored key) repeats `elemento`
// inside `apri` ... `chiudi` for as long as it fits, or `quanti` times.
std::string richiesta_piena(int id, const char* metodo, const std::string& chiave, const std::string& apri,
                            const std::string& elemento, const std::string& chiudi,
                            std::size_t quanti = static_cast<std::size_t>(-1)) {
    std::string riga = testa_richiesta(id, metodo) + "\"" + chiave + "\":" + apri;
    const std::size_t fine = limite_riga - chiudi.size() - 1;
    bool primo = true;
    for (std::size_t n = 0; n < quanti && riga.size() + elemento.size() + 1 <= fine; ++n) {
        if (!primo) riga.push_back(',');
        riga += elemento;
        primo = false;
    }
    riga += chiudi + "}";
    riga.append(limite_riga - riga.size(), ' ');  // white space after the value is allowed
    return riga;
}

// Distinct keys of `lunghezza` bytes, so that the object keeps one member for each; at most
// `quanti` of them.
std::string oggetto_pieno(int id, const char* metodo, std::size_t lunghezza = 0,
                          std::size_t quanti = static_cast<std::size_t>(-1)) {
    std::string riga = testa_richiesta(id, metodo) + "\"parametri\":{";
    for (std::size_t k = 0; k < quanti; ++k) {
        std::string chiave = std::to_string(k);
        if (chiave.size() < lunghezza) chiave.insert(0, lunghezza - chiave.size(), 'k');
        std::string membro = (k ? ",\"" : "\"") + chiave + "\":0";
        if (riga.size() + membro.size() + 2 > limite_riga) break;
        riga += membro;
    }
    riga += "}}";
    riga.append(limite_riga - riga.size(), ' ');
    return riga;
}

std::string stringa_piena(int id, const char* metodo) {
    std::string riga = testa_richiesta(id, metodo) + "\"parametri\":\"";
    riga.append(limite_riga - riga.size() - 2, 'x');
    return riga + "\"}";
}

// Each invalid byte becomes the three of U+FFFD: over the limit once replaced, so refused.
std::string stringa_non_valida(int id, const char* metodo) {
    std::string riga = testa_richiesta(id, metodo) + "\"parametri\":\"";
    riga.append(limite_riga - riga.size() - 2, '\xff');
    return riga + "\"}";
}

struct Forma {
    const char* nome;
    std::string (*riga)(int id, const char* metodo);
};

// The request reader takes at most 10,000 values: the last two shapes are the largest trees that
// pass it, their strings filling the line.
const Forma forme[] = {
    {"an array of empty objects", [](int id, const char* m) { return richiesta_piena(id, m, "parametri", "[", "{}", "]"); }},
    {"an array of empty strings", [](int id, const char* m) { return richiesta_piena(id, m, "parametri", "[", "\"\"", "]"); }},
    {"an object of distinct keys", [](int id, const char* m) { return oggetto_pieno(id, m); }},
    {"an ignored key holding empty arrays", [](int id, const char* m) { return richiesta_piena(id, m, "x", "[", "[]", "]"); }},
    {"one string", stringa_piena},
    {"one string of invalid UTF-8", stringa_non_valida},
    {"an array of 9,990 strings of 100 bytes",
     [](int id, const char* m) {
         return richiesta_piena(id, m, "parametri", "[", "\"" + std::string(100, 's') + "\"", "]", 9'990);
     }},
    {"an object of 4,990 keys of 200 bytes", [](int id, const char* m) { return oggetto_pieno(id, m, 200, 4'990); }},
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
    // The service finds this lsblk first: while the file `lento` exists it takes 6 s, as a disk
    // that does not answer makes it take.
    const std::string lento = cartella + "/lento";
    std::filesystem::create_directories(cartella + "/bin");
    {
        std::ofstream lsblk(cartella + "/bin/lsblk");
        lsblk << "#!/bin/sh\nif [ -e '" << lento << "' ]; then sleep 6; fi\necho '{\"blockdevices\":[]}'\n";
    }
    std::filesystem::permissions(cartella + "/bin/lsblk", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (cartella + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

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
    bool senza_risposta = false;
    long prima_delle_forme = kib(pid, "VmRSS:");
    // Every shape at once from the 31 clients, as requests of `metodo`.
    const auto misura = [&](const char* metodo, std::vector<Esito>& esiti) {
        for (const Forma& forma : forme) {
            std::vector<std::string> righe_forma;
            for (int c = 0; c < simultanei; ++c) righe_forma.push_back(forma.riga(c + 2, metodo) + "\n");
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
    };
    std::vector<Esito> esiti, esiti_lenti;
    misura("versione", esiti);
    if (!senza_risposta) {
        std::ofstream(lento).flush();
        misura("info_sistema", esiti_lenti);
        std::filesystem::remove(lento);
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
    long piu_alto_lento = 0;
    for (const Esito& e : esiti_lenti) piu_alto_lento = std::max(piu_alto_lento, e.picco);
    std::printf("service RSS peak, %d simultaneous 1 MiB info_sistema requests, lsblk 6 s, highest of the shapes "
                "below\t%ld\tKiB\n",
                simultanei, piu_alto_lento);
    for (const Esito& e : esiti_lenti)
        std::printf("service RSS peak, %d simultaneous 1 MiB info_sistema requests, lsblk 6 s, %s\t%ld\tKiB\n",
                    simultanei, e.nome, e.picco);
    return 0;
}
