// info_sistema on the real service's socket, in simulation. lsblk, localectl and timedatectl
// are stand-ins on a test-only PATH (this machine has no systemd, and lsblk would list its own
// disk); findmnt runs for real. The host files come from a fake root given with --radice.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../prova_servizio.hpp"

using Json = nlohmann::json;
using prova::CartellaTemporanea;
namespace fs = std::filesystem;

namespace {

// Fixture folder for this test, under the directory given at build time by
// LUMORA_SERVIZIO_FIXTURE.
const fs::path fixture = fs::path(LUMORA_SERVIZIO_FIXTURE) / "sistema";

// The exact argument line each lsblk call is expected to log; the tests compare the log against
// it, so the columns the service asks for and this string must change together.
const std::string argomenti_lsblk = "-J -b -o NAME,PATH,SIZE,TYPE,TRAN,RM,RO,MODEL,FSTYPE,PARTTYPENAME,UUID";

// Each test gets a fresh temporary folder holding the scripts in bin, a private copy of the fake
// root, a repository file and the canned command answers; tests change these before calling avvia.
class InfoSistema : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cartella / "bin");
        // One script copied under three names; the tests rely on each copy printing its
        // <name>.out, exiting with the code in <name>.codice and appending its arguments to
        // <name>.log.
        for (const char* nome : {"lsblk", "localectl", "timedatectl"})
            fs::copy_file(fixture / "stub.sh", cartella / "bin" / nome);
        // Copied rather than pointed at, because tests rewrite files in the root (meminfo,
        // cmdline) or delete folders (the EFI one), and the fixture must stay untouched.
        fs::copy(fixture / "radice", cartella / "radice", fs::copy_options::recursive);
        prova::scrivi(cartella / "repo.toml", prova::repo_valido);
        risposta("lsblk", prova::leggi(fixture / "lsblk.json"));
        // Blank lines and the \r of a CRLF line are dropped: the first test expects the keyboards
        // us, it, de.
        risposta("localectl", "us\n\nit\r\nde\n");
        // Runs of blank lines are skipped and a last line without a newline still counts, giving
        // Europe/Rome and America/New_York.
        risposta("timedatectl", "Europe/Rome\n\n\nAmerica/New_York");
        // Saved so TearDown can restore it: setenv changes the whole process, and every service
        // started later inherits that PATH.
        path_originale = std::getenv("PATH");
        ::setenv("PATH", ((cartella / "bin").string() + ":" + path_originale).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", path_originale.c_str(), 1); }

    // Sets what the named command prints and the exit status it returns; a later call overwrites
    // the earlier answer for that command.
    void risposta(const std::string& comando, const std::string& uscita, int codice = 0) {
        prova::scrivi(cartella / (comando + ".out"), uscita);
        prova::scrivi(cartella / (comando + ".codice"), std::to_string(codice) + "\n");
    }

    // Starts the service (it inherits the test PATH) in the given mode.
    std::unique_ptr<prova::Servizio> avvia(const std::string& modalita = "installer") {
        const auto socket = cartella / (modalita + ".sock");
        auto s = std::make_unique<prova::Servizio>(
            std::vector<std::string>{"--modalita", modalita, "--simula", "--radice", (cartella / "radice").string(),
                                     "--repo", (cartella / "repo.toml").string(), "--socket", socket.string()},
            socket, prova::Ambiente{cartella.percorso(), std::nullopt});
        // EXPECT rather than ASSERT because the function returns a value; a service that is not
        // ready still fails the test, and the request that follows fails too.
        EXPECT_TRUE(s->pronto());
        return s;
    }

    // The reply to info_sistema without its id.
    Json chiedi(prova::Cliente& c) {
        // Every request gets a new id; checking it in the reply and then erasing it lets tests
        // compare whole replies against literal JSON.
        const int questo = ++id;
        auto r = Json::parse(c.chiedi(Json{{"id", questo}, {"metodo", "info_sistema"}, {"parametri", nullptr}}.dump()));
        EXPECT_EQ(r["id"], questo);
        r.erase("id");
        return r;
    }

    CartellaTemporanea cartella;
    std::string path_originale;
    int id = 0;
};

// What every failing-command case expects: the internal error code with its message key, and no
// result.
const Json errore_interno = Json::parse(R"({"errore":{"codice":"interno","messaggio":"errore-interno"}})");

}  // namespace

// The fixture's disk list also holds /dev/sda, as the next test shows; this answer leaves it out
// as the boot medium. A disk's nome is its model when there is one, else its device name, as sdc
// with a null modello shows.
TEST_F(InfoSistema, MacchinaCompletaSenzaIlMediumDiAvvio) {
    auto servizio = avvia();
    auto c = servizio->cliente();
    const auto atteso = Json::parse(R"({"risultato":{
        "a_batteria":true,
        "controlli":[{"esito":"ok","id":"uefi"},{"esito":"ok","id":"ram"},{"esito":"ok","id":"disco_adatto"},
                     {"esito":"avviso","id":"alimentazione"}],
        "dischi":[
          {"contiene_dati":true,"contiene_windows":true,"dimensione":512110190592,"modello":"SAMSUNG MZVL2512",
           "nome":"SAMSUNG MZVL2512","percorso":"/dev/nvme0n1","trasporto":"nvme"},
          {"contiene_dati":false,"contiene_windows":false,"dimensione":250059350016,"modello":null,
           "nome":"sdc","percorso":"/dev/sdc","trasporto":"sata"}],
        "fusi":["Europe/Rome","America/New_York"],
        "lingue":[{"codice":"it_IT","nome":"Italiano"},{"codice":"en_US","nome":"English"},
                  {"codice":"de_DE","nome":"Deutsch"},{"codice":"fr_FR","nome":"Français"},
                  {"codice":"es_ES","nome":"Español"}],
        "nvidia":true,"portatile":true,"ram_mib":15925,
        "tastiere":["us","it","de"],
        "uefi":true}})");
    const auto prima = chiedi(c);
    EXPECT_EQ(prima, atteso) << prima.dump();
    // Every call inspects the machine again, with the same answer on an unchanged machine.
    EXPECT_EQ(chiedi(c), prima);
    EXPECT_EQ(prova::leggi(cartella / "lsblk.log"), argomenti_lsblk + "\n" + argomenti_lsblk + "\n");
    EXPECT_EQ(prova::leggi(cartella / "localectl.log"), "list-x11-keymap-layouts\nlist-x11-keymap-layouts\n");
    EXPECT_EQ(prova::leggi(cartella / "timedatectl.log"), "list-timezones\nlist-timezones\n");
}

TEST_F(InfoSistema, MediumNonIdentificabileInSimulazioneEPrimoAvvio) {
    // The command line names the medium twice: outside simulation that is an error, here the
    // boot disk is simply unknown and the stick stays in the list.
    prova::scrivi(cartella / "radice/proc/cmdline", "archisodevice=/dev/sda archisodevice=/dev/sda\n");
    for (const char* modalita : {"installer", "primo-avvio"}) {
        auto servizio = avvia(modalita);
        auto c = servizio->cliente();
        const auto r = chiedi(c);
        ASSERT_TRUE(r.contains("risultato")) << modalita << ": " << r.dump();
        std::vector<std::string> percorsi;
        for (const auto& d : r["risultato"]["dischi"]) percorsi.push_back(d["percorso"]);
        // /dev/sda is kept, ahead of the two disks the first test already listed.
        EXPECT_EQ(percorsi, (std::vector<std::string>{"/dev/sda", "/dev/nvme0n1", "/dev/sdc"})) << modalita;
    }
}

// Every check that can block does: only small disks, no EFI folder, and MemTotal 4194303 kB, one
// kB short of 4 GiB.
TEST_F(InfoSistema, NessunDiscoAdatto) {
    risposta("lsblk", prova::leggi(fixture / "lsblk_piccoli.json"));
    fs::remove_all(cartella / "radice/sys/firmware/efi");
    prova::scrivi(cartella / "radice/proc/meminfo", "MemTotal: 4194303 kB\n");
    auto servizio = avvia();
    auto c = servizio->cliente();
    const auto r = chiedi(c);
    ASSERT_TRUE(r.contains("risultato")) << r.dump();
    EXPECT_EQ(r["risultato"]["dischi"], Json::array());
    EXPECT_EQ(r["risultato"]["controlli"], Json::parse(R"([{"esito":"blocca","id":"uefi"},
        {"esito":"blocca","id":"ram"},{"esito":"blocca","id":"disco_adatto"},{"esito":"avviso","id":"alimentazione"}])"));
    // 4194303 / 1024 = 4095.999…, truncated to 4095 MiB.
    EXPECT_EQ(r["risultato"]["ram_mib"], 4095);
}

// Each case makes one command misbehave, and every one must end as the bare internal error: a
// nonzero exit even with valid output, truncated JSON, and a flag given as the string "0" instead
// of a boolean.
TEST_F(InfoSistema, ComandiCheFallisconoDannoInterno) {
    struct Caso {
        const char* nome;
        const char* comando;
        std::string uscita;
        int codice;
    };
    const std::vector<Caso> casi = {
        {"lsblk esce con errore", "lsblk", prova::leggi(fixture / "lsblk.json"), 1},
        {"lsblk non json", "lsblk", "{\"blockdevices\":[", 0},
        {"lsblk con flag testuale", "lsblk",
         R"({"blockdevices":[{"name":"sda","path":"/dev/sda","type":"disk","rm":"0","ro":false}]})", 0},
        {"localectl fallisce", "localectl", "us\n", 1},
        {"timedatectl fallisce", "timedatectl", "Europe/Rome\n", 3},
    };
    for (const auto& caso : casi) {
        // All three answers are reset to good ones before one is spoiled, so each case has exactly
        // one failing command whatever the previous case left.
        risposta("lsblk", prova::leggi(fixture / "lsblk.json"));
        risposta("localectl", "us\n");
        risposta("timedatectl", "Europe/Rome\n");
        risposta(caso.comando, caso.uscita, caso.codice);
        auto servizio = avvia();
        auto c = servizio->cliente();
        EXPECT_EQ(chiedi(c), errore_interno) << caso.nome;
    }
    // A command that is not there at all: the service's PATH holds only the stand-ins' folder.
    risposta("localectl", "us\n");
    // With its script deleted and PATH cut to bin, localectl cannot be found even where the
    // machine has one installed.
    fs::remove(cartella / "bin/localectl");
    // The logs are removed so the checks below see only this request's runs.
    fs::remove(cartella / "lsblk.log");
    fs::remove(cartella / "timedatectl.log");
    ::setenv("PATH", (cartella / "bin").string().c_str(), 1);
    auto servizio = avvia();
    auto c = servizio->cliente();
    EXPECT_EQ(chiedi(c), errore_interno);
    // Disks were read before the keyboard layouts were asked for; the time zones never were.
    EXPECT_EQ(prova::leggi(cartella / "lsblk.log"), argomenti_lsblk + "\n");
    EXPECT_FALSE(fs::exists(cartella / "timedatectl.log"));
}
