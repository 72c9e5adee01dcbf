#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "installazione/avanzamento.hpp"
#include "../prova_servizio.hpp"
#include "server.hpp"
#include "stato.hpp"

using namespace lumora;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A service state over a temporary root with one in-process subscriber whose queue the test
// drains, so every broadcast event is seen in order.
struct Banco {
    Banco() {
        stato = std::make_shared<Stato>(Modalita::installer, cartella.percorso(), std::make_shared<EsecutoreReale>(),
                                        Repo{});
        stato->intervallo = std::chrono::milliseconds(5);
        stato->iscritti.push_back({coda, std::make_shared<std::atomic<bool>>(true), 1});
    }
    // The next event; the long bound only keeps a broken watcher from hanging the test.
    json evento() {
        std::string riga;
        if (coda->ricevi(riga, std::chrono::seconds(30)) != CodaUscita::Ricezione::riga) return nullptr;
        return json::parse(riga);
    }
    // Events until one satisfies `condizione`; every one before it must satisfy `sempre`. The
    // bound (many seconds of cycles) only keeps a watcher that never gets there from hanging.
    template <typename C, typename S>
    json fino_a(C condizione, S sempre) {
        for (int n = 0; n < 4000; ++n) {
            json e = evento();
            if (e.is_null()) return e;
            if (condizione(e)) return e;
            EXPECT_TRUE(sempre(e)) << e.dump();
        }
        ADD_FAILURE() << "condition never met";
        return nullptr;
    }
    // Waits for two cycle events: the second belongs to a cycle that began after anything the
    // test did before the call, so the log has been read up to then.
    void due_cicli(const char* fase_attesa) {
        for (int i = 0; i < 2; ++i) {
            json e = evento();
            ASSERT_EQ(e.value("fase", ""), fase_attesa) << e.dump();
        }
    }
    // Grows the log by `testo` in one step the watcher cannot see halfway: a reader can catch a
    // large append with only some of its pages in, and a long line split that way would put its
    // marker inside the line limit. The longer copy is renamed over the log, which the watcher
    // opens afresh on every cycle.
    void aggiungi(const std::string& testo) {
        const fs::path registro = cartella / "var/log/archinstall/install.log";
        const fs::path nuovo = cartella / "var/log/archinstall/install.log.nuovo";
        prova::scrivi(nuovo, prova::leggi(registro) + testo);
        fs::rename(nuovo, registro);
    }

    prova::CartellaTemporanea cartella;
    std::shared_ptr<CodaUscita> coda = std::make_shared<CodaUscita>();
    std::shared_ptr<Stato> stato;
    StatoAvanzamento avanzamento{std::chrono::steady_clock::now(),
                                 [this](std::string_view nome, const json& carico) { stato->eventi(nome, carico); }};
};

TEST(Avanzamento, OsservatoreSuUnRegistroCheCresce) {
    Banco b;
    std::atomic<bool> ferma{false};
    // No log yet: the watcher still reports the recorded phase once per cycle.
    std::thread osservatore([&] { osservatore_log(ferma, *b.stato, b.avanzamento, 0); });
    json e = b.evento();
    EXPECT_EQ(e, json::parse(R"({"evento":"avanzamento","fase":"preparazione","messaggio":"avanzamento-preparazione","percento":0})"));

    fs::create_directories(b.cartella / "var/log/archinstall");
    b.aggiungi("[INFO] Creating partitions: /dev/vda\n");
    e = b.fino_a([](const json& e) { return e["fase"] == "partizioni"; },
                 [](const json& e) { return e["fase"] == "preparazione" || e["fase"] == "partizioni"; });
    EXPECT_EQ(e["percento"], 5);

    // The marker lies past the 64 KiB limit, and a marker without its quote does not count.
    b.aggiungi(std::string(70'000, 'x') + " Installing packages: ['base'\nInstalling packages: base\n");
    b.due_cicli("partizioni");

    // A long line that begins with the marker is cut, and still examined; a last line without
    // line feed counts too.
    const fs::path locale = b.cartella / "mnt/var/lib/pacman/local";
    for (int i = 0; i < 358; ++i) fs::create_directories(locale / ("p" + std::to_string(i)));
    b.aggiungi("Installing packages: ['base', 'linux'] " + std::string(70'000, 'y') + "\nCreating partitions:");
    e = b.fino_a([](const json& e) { return e["fase"] == "pacchetti"; },
                 [](const json& e) { return e["fase"] == "partizioni" || e["fase"] == "pacchetti"; });
    EXPECT_EQ(e["percento"], 44);
    EXPECT_EQ(e["messaggio"], "avanzamento-pacchetti");
    b.due_cicli("pacchetti");

    // Replaced by a shorter log: read again from the start.
    prova::scrivi(b.cartella / "var/log/archinstall/install.log", "Adding bootloader Limine\n");
    e = b.fino_a([](const json& e) { return e["fase"] == "configurazione"; },
                 [](const json& e) { return e["fase"] == "pacchetti" && e["percento"] == 44; });
    EXPECT_EQ(e["percento"], 75);

    ferma = true;
    osservatore.join();
}

TEST(Avanzamento, MarcatoreDivisoFraDueScrittureNonSiPerde) {
    Banco b;
    std::atomic<bool> ferma{false};
    fs::create_directories(b.cartella / "var/log/archinstall");
    b.aggiungi("[INFO] Creating partitions: /dev/vda\n[INFO] Installing pack");
    std::thread osservatore([&] { osservatore_log(ferma, *b.stato, b.avanzamento, 0); });
    json e = b.fino_a([](const json& e) { return e["fase"] == "partizioni"; },
                      [](const json& e) { return e["fase"] == "preparazione"; });
    b.due_cicli("partizioni");
    // The rest of the line arrives after the watcher has seen its first half.
    b.aggiungi("ages: ['base', 'linux']\n");
    e = b.fino_a([](const json& e) { return e["fase"] == "pacchetti"; },
                 [](const json& e) { return e["fase"] == "partizioni"; });
    EXPECT_EQ(e["messaggio"], "avanzamento-pacchetti");
    ferma = true;
    osservatore.join();
}

TEST(Avanzamento, FaseEPercentualeNonTornanoIndietro) {
    Banco b;
    struct Passo {
        const char* fase;
        std::uint64_t pacchetti;
        const char* fase_attesa;
        int percento_atteso;
    } passi[] = {
        {"pacchetti", 717, "pacchetti", 74},
        {"partizioni", 0, "pacchetti", 74},
        {"sconosciuta", 0, "pacchetti", 74},
        {"pacchetti", 0, "pacchetti", 74},
        {"fine", 0, "fine", 95},
        {"configurazione", 0, "fine", 95},
    };
    for (const auto& p : passi) {
        segnala_avanzamento(b.avanzamento, p.fase, p.pacchetti);
        const json e = b.evento();
        EXPECT_EQ(e["fase"], p.fase_attesa) << p.fase;
        EXPECT_EQ(e["percento"], p.percento_atteso) << p.fase;
    }
    // Skipped phases keep 0 ms: the time went to the phase that was recorded.
    EXPECT_EQ(b.avanzamento.tempi.size(), 5u);
    EXPECT_EQ(b.avanzamento.tempi.at("partizioni"), 0u);
    EXPECT_EQ(b.avanzamento.tempi.at("configurazione"), 0u);
    EXPECT_EQ(b.avanzamento.tempi.at("fine"), 0u);
}

}  // namespace
