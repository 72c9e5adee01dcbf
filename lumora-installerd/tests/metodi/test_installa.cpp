/*
 * Drives the installa method over the simulated installer service's socket. prepara_path puts
 * scripts that print fixed fixture files ahead of the real lsblk, localectl and timedatectl, and
 * prepara_macchina writes a machine root with an optional EFI folder and a MemTotal line. Banco
 * does both before starting the service, which inherits that PATH. piano_valido builds a plan from
 * the service's own info_sistema answer; each test spoils it to reach one refusal or runs it to
 * the end. The full run then checks the event stream, the files left in the simulated root, and
 * that the passphrase appears nowhere.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "../prova_servizio.hpp"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Stubs on the test PATH answer for the machine: lsblk with one fixed 256 GiB disk, so that the
// cases run the same whatever disks this machine has, and localectl and timedatectl, which
// need a running systemd that this machine lacks even where they are installed.
void prepara_path(const fs::path& cartella) {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    const std::pair<const char*, const char*> risposte[] = {
        {"lsblk", "lsblk.json"}, {"localectl", "localectl.txt"}, {"timedatectl", "timedatectl.txt"}};
    for (const auto& [programma, risposta] : risposte) {
        const fs::path sostituto = cartella / programma;
        // The script ignores its arguments and prints the fixture file; the macro and "/installa/"
        // join as adjacent literals at compile time.
        prova::scrivi(sostituto, std::string("#!/bin/sh\nexec cat ") + LUMORA_SERVIZIO_FIXTURE "/installa/" +
                                     risposta + "\n");
        // owner_all is mode 0700; without the execute bit the service could not run the script.
        fs::permissions(sostituto, fs::perms::owner_all);
    }
    ::setenv("PATH", (cartella.string() + ":" + path).c_str(), 1);
}

// A real root with UEFI firmware and the given memory, for the hardware probe.
void prepara_macchina(const fs::path& radice, bool uefi, std::uint64_t kib) {
    // Without this folder the probe sees no UEFI firmware; MemTotal is written in kB, as the
    // kernel does.
    if (uefi) fs::create_directories(radice / "sys/firmware/efi");
    prova::scrivi(radice / "proc/meminfo", "MemTotal:       " + std::to_string(kib) + " kB\n");
}

struct Banco {
    // The default 8 * 1024 * 1024 kB is 8 GiB. PATH is set before the service starts, since the
    // service takes it from this process.
    Banco(bool uefi = true, std::uint64_t kib = 8 * 1024 * 1024) {
        prepara_path(cartella / "bin");
        prepara_macchina(cartella / "macchina", uefi, kib);
        servizio.emplace(prova::simulato(cartella.percorso(), "installer", cartella / "macchina"));
    }
    fs::path radice_simulata() const { return prova::radice_simulata(cartella.percorso()); }
    // Declared before servizio, so the folder exists first and outlives the service when a Banco
    // is destroyed.
    prova::CartellaTemporanea cartella;
    std::optional<prova::Servizio> servizio;
};

using prova::chiedi;

// A plan that passes every check, from the service's own info_sistema answer.
std::optional<json> piano_valido(prova::Cliente& c) {
    const json info = chiedi(c, 1, "info_sistema");
    if (!info.contains("risultato")) {
        ADD_FAILURE() << "info_sistema: " << info.dump();
        return std::nullopt;
    }
    const json& r = info["risultato"];
    if (r["dischi"].empty() || r["tastiere"].empty() || r["fusi"].empty()) {
        ADD_FAILURE() << "no disk, keyboard or time zone offered: " << info.dump();
        return std::nullopt;
    }
    // Taking the first keyboard, time zone and disk offered makes the plan pass the service's own
    // checks; the empty hostname leaves the name to the service, which the full run finds starting
    // with lumora-.
    return json{{"lingua", "it_IT"},     {"tastiera", r["tastiere"][0]}, {"fuso", r["fusi"][0]},
                {"disco", r["dischi"][0]["percorso"]}, {"hostname", ""},  {"cifratura", false},
                {"profilo", "desktop"},  {"blocco_spegnimento", false}};
}

// Concatenates every regular file under the root, so one search covers logs, configuration and
// anything else written there.
std::string contenuto_di_tutto(const fs::path& radice) {
    std::string tutto;
    for (const auto& voce : fs::recursive_directory_iterator(radice))
        if (voce.is_regular_file()) tutto += prova::leggi(voce.path());
    return tutto;
}

// Each case spoils a copy of the valid plan. profilo_base also spoils the language yet expects the
// profile error, so the profile is checked first; encryption with no password at all counts as
// password_corta.
TEST(Installa, RifiutiNelLoroOrdine) {
    Banco banco;
    ASSERT_TRUE(banco.servizio->pronto());
    auto c = banco.servizio->cliente();
    const auto base = piano_valido(c);
    ASSERT_TRUE(base);
    struct Caso {
        const char* nome;
        std::function<void(json&)> cambia;
        const char* codice;
        const char* dettaglio;
    } casi[] = {
        {"stringa", [](json& p) { p = "piano"; }, "parametri", "piano_non_valido"},
        {"profilo_base", [](json& p) { p["profilo"] = "base"; p["lingua"] = "xx"; }, "parametri", "profilo_non_disponibile"},
        {"hostname", [](json& p) { p["hostname"] = "Nome Host"; }, "parametri", "hostname_non_valido"},
        {"cifratura_senza_password", [](json& p) { p["cifratura"] = true; }, "parametri", "password_corta"},
        {"password_corta", [](json& p) { p["cifratura"] = true; p["password_cifratura"] = "corta"; }, "parametri", "password_corta"},
        {"password_a_capo", [](json& p) { p["cifratura"] = true; p["password_cifratura"] = "lunga\nabbastanza"; }, "parametri", "password_non_valida"},
        {"lingua", [](json& p) { p["lingua"] = "it-IT"; }, "parametri", "lingua_non_valida"},
        {"tastiera", [](json& p) { p["tastiera"] = "nessuna"; }, "parametri", "tastiera_non_valida"},
        {"fuso", [](json& p) { p["fuso"] = "Marte/Olympus"; }, "parametri", "fuso_non_valido"},
        {"disco", [](json& p) { p["disco"] = "/dev/nessuno"; }, "parametri", "disco_non_trovato"},
    };
    // Starts at 10 so the first request is 11, clear of the id 1 that piano_valido used.
    std::uint64_t id = 10;
    for (const auto& caso : casi) {
        json piano = *base;
        caso.cambia(piano);
        const json r = chiedi(c, ++id, "installa", piano);
        EXPECT_EQ(r["errore"]["codice"], caso.codice) << caso.nome;
        EXPECT_EQ(r["errore"].value("dettaglio", ""), caso.dettaglio) << caso.nome;
    }
    EXPECT_EQ(chiedi(c, ++id, "versione")["risultato"]["installazione"], nullptr);
}

// The first case lacks both UEFI and memory (1024 MiB) and expects uefi_necessario, so UEFI is
// checked before RAM; 4095 MiB becomes 4095 * 1024 = 4193280 kB of MemTotal.
TEST(Installa, MacchinaInadatta) {
    struct Caso {
        bool uefi;
        std::uint64_t mib;
        const char* dettaglio;
    } casi[] = {{false, 1024, "uefi_necessario"}, {true, 4095, "ram_insufficiente"}};
    for (const auto& caso : casi) {
        Banco banco(caso.uefi, caso.mib * 1024);
        ASSERT_TRUE(banco.servizio->pronto());
        auto c = banco.servizio->cliente();
        const auto piano = piano_valido(c);
        ASSERT_TRUE(piano);
        EXPECT_EQ(chiedi(c, 2, "installa", *piano)["errore"].value("dettaglio", ""), caso.dettaglio);
    }
}

TEST(Installa, InstallazioneSimulataDaCapoAFine) {
    Banco banco;
    ASSERT_TRUE(banco.servizio->pronto());
    auto c = banco.servizio->cliente();
    // Opened before installa and never used to ask anything, to show that events reach every
    // connection.
    auto spettatore = banco.servizio->cliente();
    auto piano = piano_valido(c);
    ASSERT_TRUE(piano);
    // The quote, double quote and backslash change under JSON escaping, so both the plain and the
    // escaped form are searched later.
    const std::string canarino = "Canarino-'\"\\-9f3e71";
    (*piano)["cifratura"] = true;
    (*piano)["password_cifratura"] = canarino;

    // Sent raw instead of through chiedi, because the reply and the progress events arrive
    // interleaved on this connection.
    c.invia(json{{"id", 2}, {"metodo", "installa"}, {"parametri", *piano}}.dump() + "\n");
    std::vector<std::string> eventi;
    bool risposta = false;
    while (true) {
        auto riga = c.riga();
        ASSERT_TRUE(riga);
        const json r = json::parse(*riga);
        // Only the reply carries an id; every other line is an event.
        if (r.contains("id")) {
            EXPECT_EQ(r, json::parse(R"({"id":2,"risultato":{}})"));
            risposta = true;
            // While the job runs a second installation is refused.
            auto altro = banco.servizio->cliente();
            EXPECT_EQ(chiedi(altro, 3, "installa", *piano)["errore"]["codice"], "occupato");
            continue;
        }
        eventi.push_back(*riga);
        if (r["evento"] == "esito") break;
    }
    ASSERT_TRUE(risposta);
    // The outcome is already recorded when esito arrives.
    EXPECT_EQ(chiedi(c, 4, "versione")["risultato"]["installazione"], "riuscita");
    EXPECT_EQ(json::parse(eventi.back()), json::parse(R"({"evento":"esito","ok":true})"));

    // Each progress event's phase index and percent must not go down, its message is avanzamento-
    // plus the phase, and every phase must appear.
    const std::vector<std::string> fasi = {"preparazione", "partizioni", "pacchetti", "configurazione", "fine"};
    std::size_t indice = 0;
    int percento = 0;
    std::set<std::string> viste;
    // i + 1 < size skips the last line, the esito event.
    for (std::size_t i = 0; i + 1 < eventi.size(); ++i) {
        const json e = json::parse(eventi[i]);
        ASSERT_EQ(e["evento"], "avanzamento") << eventi[i];
        const auto f = std::find(fasi.begin(), fasi.end(), e["fase"].get<std::string>());
        ASSERT_NE(f, fasi.end());
        const auto n = static_cast<std::size_t>(f - fasi.begin());
        EXPECT_GE(n, indice) << eventi[i];
        EXPECT_GE(e["percento"].get<int>(), percento) << eventi[i];
        EXPECT_EQ(e["messaggio"], "avanzamento-" + *f);
        indice = n;
        percento = e["percento"];
        viste.insert(*f);
    }
    EXPECT_EQ(viste, std::set<std::string>(fasi.begin(), fasi.end()));
    // The last two progress events are fixed: 95 percent, then fine at 100.
    ASSERT_GE(eventi.size(), 3u);
    EXPECT_EQ(json::parse(eventi[eventi.size() - 2]),
              json::parse(R"({"evento":"avanzamento","fase":"fine","messaggio":"avanzamento-fine","percento":100})"));
    EXPECT_EQ(json::parse(eventi[eventi.size() - 3])["percento"], 95);

    // The connection that never asked anything saw the very same events.
    std::vector<std::string> visti;
    // The idle connection sends no requests, so it receives only events; as many lines as the
    // first connection saw must match them line by line.
    while (visti.size() < eventi.size()) {
        auto riga = spettatore.riga();
        ASSERT_TRUE(riga);
        visti.push_back(*riga);
    }
    EXPECT_EQ(visti, eventi);

    const fs::path radice = banco.radice_simulata();
    ASSERT_FALSE(radice.empty());
    const json cfg = json::parse(prova::leggi(radice / "run/lumora/cfg.json"));
    EXPECT_TRUE(cfg["hostname"].get<std::string>().starts_with("lumora-"));
    EXPECT_TRUE(cfg["disk_config"].contains("disk_encryption"));
    // No file whose name starts with creds may be left in run/lumora once the job is over.
    for (const auto& voce : fs::directory_iterator(radice / "run/lumora"))
        EXPECT_FALSE(voce.path().filename().string().starts_with("creds")) << voce.path();
    const fs::path registri = radice / "mnt/var/log/lumora-installer";
    for (const char* nome : {"install.log", "cfg.json", "demone.log", "tempi.json"}) {
        struct stat info {};
        // lstat reports a symlink's own mode rather than its target's; the mask keeps permission
        // and special bits, which must be exactly 0600.
        ASSERT_EQ(::lstat((registri / nome).c_str(), &info), 0) << nome;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << nome;
    }
    EXPECT_EQ(prova::leggi(registri / "cfg.json"), prova::leggi(radice / "run/lumora/cfg.json"));
    const json tempi = json::parse(prova::leggi(registri / "tempi.json"));
    EXPECT_EQ(tempi["unita"], "ms");
    std::set<std::string> chiavi;
    // One unsigned millisecond count per phase, and no key other than the five phases.
    for (const auto& [fase, ms] : tempi["fasi"].items()) {
        chiavi.insert(fase);
        EXPECT_TRUE(ms.is_number_unsigned());
    }
    EXPECT_EQ(chiavi, std::set<std::string>(fasi.begin(), fasi.end()));

    // The secrets canary: the passphrase (plain or JSON-escaped) and the root hash are
    // nowhere once the credentials file is gone.
    const std::string escaped = json(canarino).dump().substr(1, json(canarino).dump().size() - 2);
    const std::string tutto = contenuto_di_tutto(radice);
    // ferma stops the service and returns its standard error, searched along with the files and
    // the events.
    const std::string stderr_servizio = banco.servizio->ferma();
    for (const std::string& segreto : {canarino, escaped, std::string("$6$fakesaltx")}) {
        EXPECT_EQ(tutto.find(segreto), std::string::npos) << segreto;
        EXPECT_EQ(stderr_servizio.find(segreto), std::string::npos) << segreto;
        for (const auto& e : eventi) EXPECT_EQ(e.find(segreto), std::string::npos) << segreto;
    }
    // The canary's last segment alone must be absent too, which catches output holding only part
    // of the passphrase.
    EXPECT_EQ(tutto.find("9f3e71"), std::string::npos);
}

}  // namespace
