// The support export. In process over the real command runner, outside simulation, with
// stand-ins on a test-only PATH for lsblk (it would list this machine's own disks), mount and
// umount (they would change the machine) and journalctl (this machine has no systemd); findmnt
// runs for real. Then on the real service's socket in simulation, after a simulated
// installation that gave the service a secret.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <nlohmann/json.hpp>

#include "metodi/metodi.hpp"
#include "../prova_servizio.hpp"
#include "installazione/registro.hpp"
#include "lumora/dischi.hpp"
#include "stato.hpp"

using namespace lumora;
using nlohmann::json;
using prova::CartellaTemporanea;
namespace fs = std::filesystem;

namespace {

const fs::path fixture = fs::path(LUMORA_SERVIZIO_FIXTURE) / "registro";
const std::string stub = std::string(LUMORA_SERVIZIO_FIXTURE) + "/sistema/stub.sh";

// The passphrase that the installer log fixture quotes, plainly and as inside a JSON text.
const std::string canarino = "Canarino-'\"\\-9f3e71";
const std::string hash_root = "$6$sale$abcdef";

// What may never reach a copy, whatever the secrets list holds.
const std::vector<std::string> vietati = {canarino, json(canarino).dump().substr(1, json(canarino).dump().size() - 2),
                                          "9f3e71", "$6$", "encryption_password", "root_enc_password"};

const std::string riga_lsblk = "-J -b -o NAME,PATH,SIZE,TYPE,TRAN,RM,RO,MODEL,FSTYPE,PARTTYPENAME,UUID\n";
const std::string riga_journalctl = "-u lumora-installerd@installer -o cat --no-pager\n";

void senza_vietati(const std::string& testo, const std::string& dove) {
    for (const auto& v : vietati) EXPECT_EQ(testo.find(v), std::string::npos) << dove << " holds " << v;
}

// The fixture's listing read by the service's one lsblk reader.
Elenco elenco_di(const std::string& testo) {
    auto elenco = elenco_da_lsblk(testo);
    if (!elenco) {
        ADD_FAILURE() << elenco.error().testo;
        return {};
    }
    return std::move(*elenco);
}

Nodo nodo_di(const Elenco& elenco, const std::string& nome) {
    for (const auto& n : elenco.blockdevices)
        if (n.name == nome) return n;
    ADD_FAILURE() << nome;
    return {};
}

TEST(SceltaSupporto, PrimaPartizioneDatiDiUnDiscoRimovibile) {
    const Elenco elenco = elenco_di(prova::leggi(fixture / "lsblk.json"));
    struct Caso {
        const char* disco;
        std::optional<std::string> avvio;
        std::optional<std::string> partizione;
    } casi[] = {
        {"vda", std::nullopt, std::nullopt},          // an internal disk, even with a vfat partition
        {"sdb", std::nullopt, std::nullopt},          // a file system on the whole stick, no partition
        {"sdc", std::nullopt, std::nullopt},          // only NTFS
        {"sdd", std::nullopt, "/dev/sdd2"},           // removable, vfat after the ISO partition
        {"sdd", "/dev/sdd", std::nullopt},            // ...but it is the live medium
        {"sdd", "/dev/sdd2", std::nullopt},           // a path below the disk counts too
        {"sde", "/dev/sdd", "/dev/sde2"},             // rm given as 1: ext4 after NTFS
        {"sdf", "/dev/sdd", "/dev/sdf1"},             // not removable but on USB: exfat
    };
    for (const auto& c : casi)
        EXPECT_EQ(supporto_candidato(nodo_di(elenco, c.disco), c.avvio), c.partizione)
            << c.disco << " avvio " << c.avvio.value_or("-");

    // A read-only optical drive on USB is no disk.
    const Elenco fissi = elenco_di(prova::leggi(fixture / "lsblk_fissi.json"));
    for (const auto& n : fissi.blockdevices) EXPECT_EQ(supporto_candidato(n, std::nullopt), std::nullopt) << n.name;

    // Pre-order: a partition's own children come before its next sibling. Only the boolean true
    // or the number 1 says removable.
    const Elenco strano = elenco_di(R"({"blockdevices":[
        {"name":"sdx","type":"disk","rm":true,"path":"/dev/sdx","children":[
            {"name":"sdx1","type":"part","fstype":"ntfs","path":"/dev/sdx1","children":[
                {"name":"dentro","type":"part","fstype":"vfat","path":"/dev/dentro"}]},
            {"name":"sdx2","type":"part","fstype":"ext4","path":"/dev/sdx2"}]},
        {"name":"sdy","type":"disk","rm":2,"path":"/dev/sdy","children":[
            {"name":"sdy1","type":"part","fstype":"vfat","path":"/dev/sdy1"}]}]})");
    ASSERT_EQ(strano.blockdevices.size(), 2u);
    EXPECT_EQ(supporto_candidato(strano.blockdevices[0], std::nullopt), "/dev/dentro");
    EXPECT_TRUE(contiene_percorso(strano.blockdevices[0], "/dev/dentro"));
    EXPECT_FALSE(contiene_percorso(strano.blockdevices[0], "/dev/sdy1"));
    EXPECT_EQ(supporto_candidato(strano.blockdevices[0], "/dev/dentro"), std::nullopt);
    EXPECT_EQ(supporto_candidato(strano.blockdevices[1], std::nullopt), std::nullopt);
}

// salva_log on a live medium booted from /dev/sdd, outside simulation, in process.
class SalvaLog : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cartella / "bin");
        for (const char* nome : {"lsblk", "mount", "umount", "journalctl"})
            fs::copy_file(stub, cartella / "bin" / nome);
        path_originale = std::getenv("PATH");
        ::setenv("PATH", ((cartella / "bin").string() + ":" + path_originale).c_str(), 1);

        fs::create_directories(macchina / "run/archiso");
        prova::scrivi(macchina / "proc/cmdline", "initrd=x archisosearchuuid=2024-05-01-10-00-00-00 quiet\n");
        prova::scrivi(radice / "var/log/archinstall/install.log", prova::leggi(fixture / "install.log"));
        prova::scrivi(radice / "run/lumora/cfg.json", "{\n  \"hostname\": \"lumora-prova\"\n}");
        // An earlier export left a longer file of the same name on the medium.
        prova::scrivi(radice / "run/lumora/supporto/demone.log", std::string(10'000, 'x'));

        stato = std::make_unique<Stato>(Modalita::installer, radice, std::make_shared<EsecutoreReale>(),
                                        Repo{"lumora", "https://repo.example/$arch", "", ""});
        stato->radice_reale = macchina;
        stato->segreti_installazione = {canarino, "", hash_root};
    }
    void TearDown() override { ::setenv("PATH", path_originale.c_str(), 1); }

    void risposta(const std::string& comando, const std::string& uscita, int codice = 0) {
        prova::scrivi(cartella / (comando + ".out"), uscita);
        prova::scrivi(cartella / (comando + ".codice"), std::to_string(codice) + "\n");
    }
    std::string chiamate(const std::string& comando) {
        const auto log = cartella / (comando + ".log");
        std::string testo = prova::leggi(log);
        fs::remove(log);
        return testo;
    }

    CartellaTemporanea cartella;
    const fs::path radice = cartella / "radice";
    const fs::path macchina = cartella / "macchina";
    const fs::path supporto = radice / "run/lumora/supporto";
    std::string path_originale;
    std::unique_ptr<Stato> stato;
};

TEST_F(SalvaLog, CopieSulPrimoSupportoRimovibileSenzaSegreti) {
    risposta("lsblk", prova::leggi(fixture / "lsblk.json"));
    risposta("journalctl", prova::leggi(fixture / "giornale.txt"));
    const auto r = metodi::salva_log(*stato);
    ASSERT_TRUE(r) << r.error().codice;
    EXPECT_EQ(*r, (json{{"percorso", supporto.string()}}));

    // The stick before it and the live medium are passed over; the card reader's ext4 is used.
    EXPECT_EQ(chiamate("lsblk"), riga_lsblk);
    EXPECT_EQ(chiamate("mount"), "-o nosuid,nodev,noexec /dev/sde2 " + supporto.string() + "\n");
    EXPECT_EQ(chiamate("journalctl"), riga_journalctl);
    EXPECT_EQ(chiamate("umount"), supporto.string() + "\n");

    const std::map<std::string, std::string> attesi = {
        {"install.log", "Creating partitions: /dev/vda\nInstalling packages: ['base', 'linux']\n"
                        "Adding bootloader Limine\r\n"},
        {"cfg.json", "{\n  \"hostname\": \"lumora-prova\"\n}"},
        {"demone.log", "avvio del servizio\nfine installazione"},
    };
    for (const auto& [nome, atteso] : attesi) {
        const std::string copia = prova::leggi(supporto / nome);
        EXPECT_EQ(copia, atteso) << nome;
        EXPECT_EQ(prova::modo(supporto / nome), 0600u) << nome;
        senza_vietati(copia, nome);
    }
    EXPECT_FALSE(fs::exists(supporto / ".prepara"));
}

TEST_F(SalvaLog, FallimentiEMediumSempreSmontato) {
    const std::string elenco = prova::leggi(fixture / "lsblk.json");
    const std::string cmdline = "archisosearchuuid=2024-05-01-10-00-00-00\n";
    struct Caso {
        const char* nome;
        std::string lsblk;
        int codice_lsblk, codice_mount, codice_journalctl, codice_umount;
        std::string cmdline;
        const char* codice;
        const char* dettaglio;
        bool preparato;  // a medium was chosen: the mount point exists and mount ran
        bool smontato;   // mount succeeded, so umount ran whatever followed
    } casi[] = {
        {"lsblk fallito", elenco, 1, 0, 0, 0, cmdline, "interno", "", false, false},
        {"lsblk non json", "blockdevices\n", 0, 0, 0, 0, cmdline, "interno", "", false, false},
        // JSON, but not a listing that the block-device model reads.
        {"rm come testo", R"({"blockdevices":[{"name":"sdx","path":"/dev/sdx","type":"disk","rm":"1","tran":"sata"}]})",
         0, 0, 0, 0, cmdline, "interno", "", false, false},
        {"figli non lista", R"({"blockdevices":[{"name":"sdx","path":"/dev/sdx","type":"disk","rm":true,"children":{}}]})",
         0, 0, 0, 0, cmdline, "interno", "", false, false},
        {"nodo senza percorso", R"({"blockdevices":[{"name":"sdx","type":"disk","rm":true}]})", 0, 0, 0, 0, cmdline,
         "interno", "", false, false},
        {"nessun supporto", prova::leggi(fixture / "lsblk_fissi.json"), 0, 0, 0, 0, "archisodevice=/dev/sr0\n",
         "parametri", "nessun_supporto", false, false},
        {"medium di avvio ignoto", elenco, 0, 0, 0, 0, "archisosearchuuid=0000-0000\n", "parametri",
         "disco_avvio_non_identificato", false, false},
        {"mount fallito", elenco, 0, 32, 0, 0, cmdline, "interno", "", true, false},
        {"journalctl fallito", elenco, 0, 0, 1, 0, cmdline, "interno", "", true, true},
        // The copies are all there, but a medium still mounted must not be reported as saved.
        {"umount fallito", elenco, 0, 0, 0, 32, cmdline, "interno", "", true, true},
    };
    for (const auto& c : casi) {
        fs::remove_all(supporto);
        prova::scrivi(macchina / "proc/cmdline", c.cmdline);
        risposta("lsblk", c.lsblk, c.codice_lsblk);
        risposta("mount", "", c.codice_mount);
        risposta("journalctl", "riga\n", c.codice_journalctl);
        risposta("umount", "", c.codice_umount);
        const auto r = metodi::salva_log(*stato);
        ASSERT_FALSE(r) << c.nome;
        EXPECT_EQ(r.error().codice, c.codice) << c.nome;
        EXPECT_EQ(r.error().dettaglio.value_or(""), c.dettaglio) << c.nome;
        EXPECT_EQ(fs::is_directory(supporto), c.preparato) << c.nome;
        if (c.preparato) {
            EXPECT_EQ(prova::modo(supporto), 0700u) << c.nome;
        }
        EXPECT_EQ(!chiamate("mount").empty(), c.preparato) << c.nome;
        EXPECT_EQ(!chiamate("umount").empty(), c.smontato) << c.nome;
        chiamate("lsblk");
        chiamate("journalctl");
    }
}

TEST_F(SalvaLog, RegistriMancantiDannoCopieVuote) {
    fs::remove(radice / "var/log/archinstall/install.log");
    fs::remove(radice / "run/lumora/cfg.json");
    risposta("lsblk", prova::leggi(fixture / "lsblk.json"));
    risposta("journalctl", "");
    ASSERT_TRUE(metodi::salva_log(*stato));
    for (const char* nome : {"install.log", "cfg.json", "demone.log"}) {
        EXPECT_TRUE(fs::is_regular_file(supporto / nome)) << nome;
        EXPECT_EQ(prova::leggi(supporto / nome), "") << nome;
    }
}

// On the socket in simulation: the export after an installation holds none of its secrets.
class SalvaLogSimulato : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cartella / "bin");
        for (const char* nome : {"lsblk", "localectl", "timedatectl"})
            fs::copy_file(stub, cartella / "bin" / nome);
        risposta("lsblk", prova::leggi(fixture / "lsblk_fissi.json"));
        risposta("localectl", "it\nus\n");
        risposta("timedatectl", "Europe/Rome\n");
        path_originale = std::getenv("PATH");
        ::setenv("PATH", ((cartella / "bin").string() + ":" + path_originale).c_str(), 1);
        fs::create_directories(cartella / "macchina/sys/firmware/efi");
        prova::scrivi(cartella / "macchina/proc/meminfo", "MemTotal:       8388608 kB\n");
        servizio = std::make_unique<prova::Servizio>(prova::simulato(cartella.percorso(), "installer", cartella / "macchina"));
    }
    void TearDown() override { ::setenv("PATH", path_originale.c_str(), 1); }

    void risposta(const std::string& comando, const std::string& uscita) {
        prova::scrivi(cartella / (comando + ".out"), uscita);
        prova::scrivi(cartella / (comando + ".codice"), "0\n");
    }
    fs::path radice_simulata() const { return prova::radice_simulata(cartella.percorso()); }
    // The reply with this id; events in between are skipped.
    json chiedi(prova::Cliente& c, const std::string& metodo, const json& parametri = json::object()) {
        return prova::chiedi(c, static_cast<std::uint64_t>(++id), metodo, parametri);
    }

    CartellaTemporanea cartella;
    std::string path_originale;
    std::unique_ptr<prova::Servizio> servizio;
    int id = 0;
};

TEST_F(SalvaLogSimulato, EsportaDopoUnInstallazioneSenzaSegreti) {
    ASSERT_TRUE(servizio->pronto());
    auto c = servizio->cliente();
    const fs::path radice = radice_simulata();
    ASSERT_FALSE(radice.empty());
    const fs::path supporto = radice / "run/lumora/supporto";

    // No removable disk: refused before anything is prepared.
    EXPECT_EQ(chiedi(c, "salva_log"), json::parse(R"({"errore":{"codice":"parametri","dettaglio":"nessun_supporto",
        "messaggio":"errore-parametri"},"id":1})"));
    EXPECT_FALSE(fs::exists(supporto));

    // Before any installation: no secret known, no log, no configuration; empty copies.
    risposta("lsblk", prova::leggi(fixture / "lsblk.json"));
    const json salvato = {{"id", 2}, {"risultato", {{"percorso", supporto.string()}}}};
    EXPECT_EQ(chiedi(c, "salva_log"), salvato);
    for (const char* nome : {"install.log", "cfg.json", "demone.log"}) EXPECT_EQ(prova::leggi(supporto / nome), "") << nome;

    // An installation with the canary passphrase gives the service its secrets.
    const json info = chiedi(c, "info_sistema");
    ASSERT_TRUE(info.contains("risultato")) << info.dump();
    ASSERT_EQ(info["risultato"]["dischi"].size(), 1u) << info.dump();
    const json piano = {{"lingua", "it_IT"}, {"tastiera", "it"}, {"fuso", "Europe/Rome"}, {"disco", "/dev/vda"},
                        {"hostname", ""}, {"cifratura", true}, {"password_cifratura", canarino},
                        {"profilo", "desktop"}, {"blocco_spegnimento", false}};
    c.invia(json{{"id", 100}, {"metodo", "installa"}, {"parametri", piano}}.dump() + "\n");
    json esito;
    while (auto riga = c.riga()) {
        const json r = json::parse(*riga);
        if (r.contains("id")) {
            ASSERT_EQ(r, json::parse(R"({"id":100,"risultato":{}})"));
        }
        if (r.value("evento", "") == "esito") {
            esito = r;
            break;
        }
    }
    ASSERT_EQ(esito, json::parse(R"({"evento":"esito","ok":true})"));

    // The installer's log then quotes the passphrase, the hash and the credentials' keys.
    const fs::path registro = radice / "var/log/archinstall/install.log";
    const std::string installatore = prova::leggi(registro);
    ASSERT_FALSE(installatore.empty());
    prova::scrivi(registro, installatore + prova::leggi(fixture / "install.log"));

    EXPECT_EQ(chiedi(c, "salva_log")["risultato"], salvato["risultato"]);
    const std::string copia = prova::leggi(supporto / "install.log");
    EXPECT_EQ(copia, installatore + "Creating partitions: /dev/vda\nInstalling packages: ['base', 'linux']\n"
                                    "Adding bootloader Limine\r\n");
    senza_vietati(copia, "install.log");
    EXPECT_EQ(prova::leggi(supporto / "cfg.json"), prova::leggi(radice / "run/lumora/cfg.json"));
    EXPECT_FALSE(prova::leggi(supporto / "cfg.json").empty());
    for (const char* nome : {"install.log", "cfg.json", "demone.log"}) EXPECT_EQ(prova::modo(supporto / nome), 0600u) << nome;
}

// A listing nested far deeper than any machine's: the export and the machine inspection both
// answer `interno`, and the service lives on to answer the next request.
TEST_F(SalvaLogSimulato, ElencoTroppoProfondoDaInterno) {
    ASSERT_TRUE(servizio->pronto());
    auto c = servizio->cliente();
    // A service that went down leaves no reply; the deadline keeps the test from waiting on it.
    const timeval scadenza{.tv_sec = 60, .tv_usec = 0};
    ASSERT_EQ(::setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &scadenza, sizeof scadenza), 0);
    for (std::size_t livelli : {50'000u, 100'000u}) {
        prova::scrivi(cartella / "profondo.json", prova::lsblk_profondo(livelli));
        prova::stub(cartella / "bin", "lsblk", "cat " + (cartella / "profondo.json").string());
        for (const char* metodo : {"salva_log", "info_sistema"}) {
            json r = chiedi(c, metodo);
            ASSERT_FALSE(r.is_null()) << metodo << " " << livelli << ": no reply";
            EXPECT_EQ(r["errore"]["codice"], "interno") << metodo << " " << livelli << ": " << r.dump().substr(0, 200);
        }
        ASSERT_TRUE(chiedi(c, "versione").contains("risultato")) << livelli;
    }
    EXPECT_FALSE(servizio->finito());
    EXPECT_FALSE(fs::exists(prova::radice_simulata(cartella.percorso()) / "run/lumora/supporto"));
}

}  // namespace
