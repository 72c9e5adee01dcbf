// What an event costs the service when 32 connections are subscribed: `diffondi` into 32
// outgoing queues, each drained by its own thread as the connections' writers do.
//
//   bench_diffondi [events, default 20000]
//
// Prints "name<TAB>value<TAB>unit" lines. Not a test.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "esecutore.hpp"
#include "protocollo.hpp"
#include "server.hpp"
#include "stato.hpp"

namespace {

using Orologio = std::chrono::steady_clock;
constexpr int iscritti = 32;

}  // namespace

int main(int argc, char** argv) {
    const int eventi = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (eventi <= 0) return 2;

    lumora::Stato stato(lumora::Modalita::installer, "/", std::make_shared<lumora::EsecutoreSimulato>(),
                        lumora::Repo{"lumora", "https://repo.example/$arch", "https://repo.example/k.asc", "00"});
    std::vector<std::atomic<long>> ricevuti(iscritti);
    std::atomic<bool> fine{false};
    std::vector<std::thread> scrittori;
    for (int i = 0; i < iscritti; ++i) {
        auto coda = std::make_shared<lumora::CodaUscita>();
        stato.iscritti.push_back({coda, std::make_shared<std::atomic<bool>>(true), static_cast<std::uint64_t>(i + 1)});
        scrittori.emplace_back([coda, &ricevuti, &fine, i] {
            std::string riga;
            while (!fine.load()) {
                if (coda->ricevi(riga, std::chrono::milliseconds(100)) == lumora::CodaUscita::Ricezione::riga)
                    ricevuti[static_cast<std::size_t>(i)].fetch_add(1, std::memory_order_release);
            }
        });
    }
    auto tutti_a = [&](long n) {
        for (auto& r : ricevuti)
            while (r.load(std::memory_order_acquire) < n) std::this_thread::yield();
    };

    const std::string riga = lumora::riga_evento(
        "avanzamento", nlohmann::json{{"fase", "pacchetti"}, {"percentuale", 42}, {"messaggio", "installing linux-firmware"}});

    // One event at a time: the call itself, and until the last of the 32 queues handed it over.
    double chiamata = 0, consegna = 0;
    long inviati = 0;
    for (int i = 0; i < eventi; ++i) {
        auto t0 = Orologio::now();
        lumora::diffondi(stato, riga);
        auto t1 = Orologio::now();
        tutti_a(++inviati);
        auto t2 = Orologio::now();
        chiamata += std::chrono::duration<double, std::micro>(t1 - t0).count();
        consegna += std::chrono::duration<double, std::micro>(t2 - t0).count();
    }
    // Bursts that fit the queues (a subscriber whose queue fills is dropped).
    const long raffica = static_cast<long>(lumora::CodaUscita::capacita) / 2;
    auto inizio = Orologio::now();
    long in_raffica = 0;
    for (long i = 0; i < eventi; i += raffica) {
        for (long k = 0; k < raffica; ++k) lumora::diffondi(stato, riga);
        inviati += raffica;
        in_raffica += raffica;
        tutti_a(inviati);
    }
    double secondi = std::chrono::duration<double>(Orologio::now() - inizio).count();

    std::size_t rimasti;
    {
        std::lock_guard blocco(stato.mutex_iscritti);
        rimasti = stato.iscritti.size();
    }
    fine = true;
    for (auto& t : scrittori) t.join();
    if (rimasti != iscritti) {
        std::fprintf(stderr, "bench_diffondi: a subscriber was dropped\n");
        return 1;
    }
    // The same call into 32 queues that no writer waits on: the copies and locks alone, without
    // waking anyone (the queues are emptied between calls, outside the measure).
    lumora::Stato fermo(lumora::Modalita::installer, "/", std::make_shared<lumora::EsecutoreSimulato>(),
                        lumora::Repo{"lumora", "https://repo.example/$arch", "https://repo.example/k.asc", "00"});
    std::vector<std::shared_ptr<lumora::CodaUscita>> code;
    for (int i = 0; i < iscritti; ++i) {
        code.push_back(std::make_shared<lumora::CodaUscita>());
        fermo.iscritti.push_back({code.back(), std::make_shared<std::atomic<bool>>(true), static_cast<std::uint64_t>(i + 1)});
    }
    double senza_risveglio = 0;
    std::string scarto;
    for (int i = 0; i < eventi; ++i) {
        auto t0 = Orologio::now();
        lumora::diffondi(fermo, riga);
        senza_risveglio += std::chrono::duration<double, std::micro>(Orologio::now() - t0).count();
        for (auto& c : code) c->ricevi(scarto, std::chrono::milliseconds(0));
    }

    std::printf("diffondi to 32 subscribers: call\t%.2f\tus\n", chiamata / eventi);
    std::printf("diffondi to 32 subscribers: call, no writer waiting\t%.2f\tus\n", senza_risveglio / eventi);
    std::printf("diffondi to 32 subscribers: until all 32 have it\t%.2f\tus\n", consegna / eventi);
    std::printf("diffondi to 32 subscribers: bursts of %ld\t%.0f\tevents/s\n", raffica, in_raffica / secondi);
    return 0;
}
