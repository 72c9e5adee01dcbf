#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "installazione/lavoro.hpp"
#include "../prova_servizio.hpp"
#include "../tabella_piena.hpp"
#include "installazione/registro.hpp"
#include "server.hpp"

using namespace lumora;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const PianoInstallazione piano = prova::piano_lavoro("Canarino-\"\\-77aa");

// A job run in this process over a temporary root, with one subscriber whose events are kept.
struct Banco {
    explicit Banco(std::shared_ptr<Esecutore> esecutore, bool simulazione) {
        stato = prova::stato_lavoro(cartella / "radice", std::move(esecutore), coda);
        fs::create_directories(cartella / "radice");
        stato->simulazione = simulazione;
    }
    // Runs the job to its end and gives every event it broadcast; the last one is esito.
    // `visto` is shown each event as it arrives, while the job still runs.
    std::vector<json> esegui(const std::function<void(const json&)>& visto = {}) {
        std::thread lavoro(lavoro_installazione, stato, piano, prova::disco_lavoro, prova::hardware_lavoro,
                           stato->eventi);
        std::vector<json> eventi;
        for (;;) {
            std::string riga;
            if (coda->ricevi(riga, std::chrono::seconds(60)) != CodaUscita::Ricezione::riga) break;
            eventi.push_back(json::parse(riga));
            if (visto) visto(eventi.back());
            if (eventi.back()["evento"] == "esito") break;
        }
        lavoro.join();
        return eventi;
    }
    prova::CartellaTemporanea cartella;
    std::shared_ptr<CodaUscita> coda = std::make_shared<CodaUscita>();
    std::shared_ptr<Stato> stato;
};

using prova::PathConStub;
using prova::stub;

// Stand-ins for a live system on which every preparation step succeeds; a case replaces the one
// it makes fail. Where the job simulates, it writes the installed target itself and no mount
// check runs.
void sistema_sano(const fs::path& bin) {
    fs::remove_all(bin);
    stub(bin, "systemctl", "echo active");
    stub(bin, "timedatectl", "echo yes");
    stub(bin, "openssl", "cat >/dev/null; echo '$6$sale$hash'");
    for (const char* nome : {"pacman", "umount", "swapoff", "udevadm", "cryptsetup", "archinstall", "journalctl"})
        stub(bin, nome, "exit 0");
    stub(bin, "lsblk", "echo '{\"blockdevices\":[]}'");
}

TEST(Lavoro, SimulazioneRiuscita) {
    Banco b(std::make_shared<EsecutoreSimulato>(), true);
    const auto eventi = b.esegui();
    ASSERT_FALSE(eventi.empty());
    EXPECT_EQ(eventi.back(), json::parse(R"({"evento":"esito","ok":true})"));
    EXPECT_EQ(b.stato->situazione.installazione, StatoInstallazione::riuscita);
    const fs::path r = b.cartella / "radice";
    EXPECT_TRUE(fs::exists(r / "run/lumora/cfg.json"));
    for (const auto& voce : fs::directory_iterator(r / "run/lumora"))
        EXPECT_FALSE(voce.path().filename().string().starts_with("creds"));
    for (const char* nome : {"install.log", "cfg.json", "demone.log", "tempi.json"}) {
        struct stat info {};
        ASSERT_EQ(::lstat((r / "mnt/var/log/lumora-installer" / nome).c_str(), &info), 0) << nome;
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(prova::leggi(r / "mnt/var/log/lumora-installer/install.log"),
              "Creating partitions: /dev/simulato\nInstalling packages: ['base', 'linux']\nAdding bootloader Limine\n");
    // The secrets the job held stay known to the filter for the life of the service.
    std::lock_guard blocco(b.stato->mutex_segreti);
    ASSERT_EQ(b.stato->segreti_installazione.size(), 3u);
    EXPECT_EQ(b.stato->segreti_installazione[0], *piano.password_cifratura);
    EXPECT_EQ(b.stato->segreti_installazione[2], "$6$fakesaltx$hnbq");
}

// Stub commands for everything that would change this machine or that it lacks; each case
// swaps in its own answers.
TEST(Lavoro, Fallimenti) {
    prova::CartellaTemporanea cartella;
    const fs::path bin = cartella / "bin";
    PathConStub path(bin);
    struct Caso {
        const char* nome;
        std::vector<std::pair<std::string, std::string>> comandi;
        const char* codice;
        const char* fase;
    } casi[] = {
        {"pacman_init", {{"systemctl", "echo inactive"}}, "pacman_init", "preparazione"},
        {"ora", {{"timedatectl", "[ \"$1\" = show ] && echo no; exit 0"}}, "ora_non_sincronizzata", "preparazione"},
        {"preparazione", {{"swapoff", "exit 1"}}, "preparazione", "preparazione"},
        {"hash_root", {{"openssl", "echo '$5$non-sha512'"}}, "hash_root", "preparazione"},
        {"archinstall_presto", {{"archinstall", "exit 1"}}, "archinstall", "pacchetti"},
        {"non_montato", {{"findmnt", "echo /altrove"}}, "sistema_non_montato", "configurazione"},
        {"verifica", {}, "limine_senza_voce", "configurazione"},
    };
    for (const auto& caso : casi) {
        sistema_sano(bin);
        Banco b(std::make_shared<EsecutoreReale>(), false);
        stub(bin, "findmnt", "echo " + (b.cartella / "radice/mnt").string());
        for (const auto& [nome, corpo] : caso.comandi) stub(bin, nome, corpo);

        const auto eventi = b.esegui();
        ASSERT_FALSE(eventi.empty()) << caso.nome;
        // A copy: a missing key then reads as null instead of tripping the library's assertion.
        json esito = eventi.back();
        ASSERT_EQ(esito["ok"], false) << caso.nome << ": " << esito.dump();
        EXPECT_EQ(esito["codice"], caso.codice) << caso.nome;
        EXPECT_EQ(esito["fase"], caso.fase) << caso.nome;
        EXPECT_EQ(esito["messaggio"], std::string("errore-") + caso.codice) << caso.nome;
        EXPECT_TRUE(esito["coda_log"].is_array()) << caso.nome;
        EXPECT_EQ(b.stato->situazione.installazione, StatoInstallazione::fallita) << caso.nome;
        if (eventi.size() >= 2) {
            EXPECT_EQ(eventi[eventi.size() - 2]["fase"], caso.fase) << caso.nome;
            EXPECT_NE(eventi[eventi.size() - 2]["percento"], 100) << caso.nome;
        }
        if (fs::exists(b.cartella / "radice/run/lumora")) {
            for (const auto& voce : fs::directory_iterator(b.cartella / "radice/run/lumora")) {
                EXPECT_FALSE(voce.path().filename().string().starts_with("creds")) << caso.nome;
            }
        }
    }
}

// The installed system's copy of the logs must hold the configuration it was made from: gone
// by then, the job fails with registri in its last phase, where a support export would make an
// empty copy instead.
TEST(Lavoro, CopieNelBersaglioSenzaConfigurazioneFalliscono) {
    Banco b(std::make_shared<EsecutoreSimulato>(), true);
    const fs::path configurazione = b.cartella / "radice/run/lumora/cfg.json";
    const auto eventi = b.esegui([&](const json& evento) {
        if (evento.value("fase", "") == "pacchetti") fs::remove(configurazione);
    });
    ASSERT_FALSE(eventi.empty());
    json esito = eventi.back();
    EXPECT_EQ(esito["ok"], false) << esito.dump();
    EXPECT_EQ(esito["codice"], "registri");
    EXPECT_EQ(esito["fase"], "fine");
    EXPECT_TRUE(fs::exists(b.cartella / "radice/mnt/var/log/lumora-installer/install.log"));
    EXPECT_FALSE(fs::exists(b.cartella / "radice/mnt/var/log/lumora-installer/cfg.json"));
}

// The encrypted devices of the target disk are closed last found first; those of other disks
// are left alone, and an umount that fails never stops the job.
TEST(Lavoro, ChiusuraDeiDispositiviCifrati) {
    prova::CartellaTemporanea cartella;
    const fs::path bin = cartella / "bin";
    const fs::path chiusi = cartella / "chiusi";
    PathConStub path(bin);
    const std::string albero =
        R"({"blockdevices":[)"
        R"({"name":"sda","path":"/dev/sda","type":"disk","children":[{"name":"altro","path":"/dev/mapper/altro","type":"crypt"}]},)"
        R"({"name":"x","path":"/dev/lumora-nessuno","type":"disk","children":[)"
        R"({"name":"p1","path":"/dev/x1","type":"part","children":[{"name":"primo","path":"/dev/mapper/primo","type":"crypt",)"
        R"("children":[{"name":"interno","path":"/dev/mapper/interno","type":"crypt"}]}]},)"
        R"({"name":"p2","path":"/dev/x2","type":"part","children":[{"name":"lvm","path":"/dev/mapper/lvm","type":"lvm",)"
        R"("children":[{"name":"secondo","path":"/dev/mapper/secondo","type":"crypt"}]}]}]},)"
        R"({"name":"doppio","path":"/dev/lumora-nessuno","type":"disk","children":[{"name":"mai","path":"/dev/mapper/mai","type":"crypt"}]}]})";
    struct Caso {
        const char* nome;
        std::string lsblk;          // what lsblk prints
        std::string cryptsetup;     // body of the stand-in
        const char* chiusi;         // the names closed, in order; nullptr: cryptsetup never ran
        std::optional<std::string> codice;
    } casi[] = {
        {"ordine_inverso", albero, "echo \"$2\" >> " + chiusi.string(), "secondo\ninterno\nprimo\n", std::nullopt},
        {"senza_cifrati", R"({"blockdevices":[{"name":"x","path":"/dev/lumora-nessuno","type":"disk"}]})",
         "echo \"$2\" >> " + chiusi.string(), nullptr, std::nullopt},
        // JSON that is no listing the block-device model reads fails like text that is no JSON.
        {"blockdevices_non_array", R"({"blockdevices":{}})", "echo \"$2\" >> " + chiusi.string(), nullptr,
         "preparazione"},
        {"chiusura_fallita", albero, "echo \"$2\" >> " + chiusi.string() + "; exit 1", "secondo\n", "preparazione"},
        {"lsblk_non_json", "{", "echo \"$2\" >> " + chiusi.string(), nullptr, "preparazione"},
    };
    for (const auto& caso : casi) {
        fs::remove_all(bin);
        fs::remove(chiusi);
        stub(bin, "systemctl", "echo active");
        stub(bin, "timedatectl", "echo yes");
        stub(bin, "openssl", "cat >/dev/null; echo '$6$sale$hash'");
        for (const char* nome : {"pacman", "swapoff", "udevadm", "archinstall", "journalctl"}) stub(bin, nome, "exit 0");
        stub(bin, "umount", "exit 32");
        prova::scrivi(cartella / "lsblk.json", caso.lsblk);
        stub(bin, "lsblk", "cat " + (cartella / "lsblk.json").string());
        stub(bin, "cryptsetup", "[ \"$1\" = close ] || exit 9\n" + caso.cryptsetup);
        Banco b(std::make_shared<EsecutoreReale>(), false);
        stub(bin, "findmnt", "echo " + (b.cartella / "radice/mnt").string());

        const auto eventi = b.esegui();
        ASSERT_FALSE(eventi.empty()) << caso.nome;
        json esito = eventi.back();
        ASSERT_EQ(esito["ok"], false) << caso.nome << ": " << esito.dump();
        if (caso.codice) {
            EXPECT_EQ(esito["codice"], *caso.codice) << caso.nome;
        } else {
            // Past the preparation: the bare target then fails its verification.
            EXPECT_EQ(esito["codice"], "limine_senza_voce") << caso.nome;
        }
        if (caso.chiusi)
            EXPECT_EQ(prova::leggi(chiusi), caso.chiusi) << caso.nome;
        else
            EXPECT_FALSE(fs::exists(chiusi)) << caso.nome;
    }
}

// A listing nested far deeper than any machine's fails the preparation like any unreadable
// listing: the job ends with its error instead of taking the service down, and closes nothing.
TEST(Lavoro, ElencoTroppoProfondoFallisceLaPreparazione) {
    prova::CartellaTemporanea cartella;
    const fs::path bin = cartella / "bin";
    PathConStub path(bin);
    for (std::size_t livelli : {50'000u, 100'000u}) {
        sistema_sano(bin);
        prova::scrivi(cartella / "lsblk.json", prova::lsblk_profondo(livelli));
        stub(bin, "lsblk", "cat " + (cartella / "lsblk.json").string());
        stub(bin, "cryptsetup", "echo \"$2\" >> " + (cartella / "chiusi").string());
        Banco b(std::make_shared<EsecutoreReale>(), false);

        const auto eventi = b.esegui();
        ASSERT_FALSE(eventi.empty()) << livelli;
        json esito = eventi.back();
        EXPECT_EQ(esito["ok"], false) << livelli;
        EXPECT_EQ(esito["codice"], "preparazione") << livelli;
        EXPECT_EQ(esito["fase"], "preparazione") << livelli;
        EXPECT_FALSE(fs::exists(cartella / "chiusi")) << livelli;
    }
}

// On a real machine every command must get exactly its argument vector: each stand-in writes its
// name and arguments into one register, and the whole sequence is compared byte for byte. The
// root password reaches openssl only on standard input, and the credentials file exists, private,
// only while archinstall runs.
TEST(Lavoro, ArgomentiDeiComandiReali) {
    prova::CartellaTemporanea cartella;
    const fs::path bin = cartella / "bin";
    const fs::path registro = cartella / "registro";
    PathConStub path(bin);
    Banco b(std::make_shared<EsecutoreReale>(), false);
    const std::string r = (b.cartella / "radice").string();
    const std::string annota =
        "{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; printf '\\n'; } >> " +
        registro.string() + "\n";
    const std::string m = r + "/mnt";
    std::string bersaglio = "m=" + m + "\nmkdir -p $m/etc/snapper/configs $m/etc/kernel\n";
    for (std::string k : {"linux", "linux-lts"})
        bersaglio += "mkdir -p $m/boot/" + k + "; printf simulato > $m/boot/" + k + "/vmlinuz; printf simulato > $m/boot/" +
                     k + "/initramfs\n";
    bersaglio +=
        "printf '/+Lumora\\n//linux\\ncomment: kernel-id=linux\\npath: boot():/linux/vmlinuz\\n"
        "module_path: boot():/linux/initramfs\\n//linux-lts\\ncomment: kernel-id=linux-lts\\n"
        "path: boot():/linux-lts/vmlinuz\\nmodule_path: boot():/linux-lts/initramfs\\n///1 installazione\\n' > $m/boot/limine.conf\n"
        "echo 'UUID=x / btrfs subvol=@ 0 0' > $m/etc/fstab\necho 'SUBVOLUME=\"/\"' > $m/etc/snapper/configs/root\n"
        "echo 'rd.luks.name=x=root' > $m/etc/kernel/cmdline\n";
    const std::string albero =
        R"({"blockdevices":[{"name":"x","path":"/dev/lumora-nessuno","type":"disk","children":[)"
        R"({"name":"x1","path":"/dev/x1","type":"part","children":[{"name":"esterno","type":"crypt",)"
        R"("path":"/dev/mapper/esterno","children":[{"name":"interno","type":"crypt","path":"/dev/mapper/interno"}]}]}]}]})";
    prova::scrivi(cartella / "lsblk.json", albero);
    const std::pair<const char*, std::string> comandi[] = {
        {"systemctl", "echo active"},
        {"timedatectl", "echo yes"},
        {"pacman", ""},
        {"umount", ""},
        {"swapoff", ""},
        {"lsblk", "cat " + (cartella / "lsblk.json").string()},
        {"cryptsetup", ""},
        {"udevadm", ""},
        {"openssl", "cat > " + (cartella / "ingresso").string() + "; echo '$6$sale$hash'"},
        {"archinstall", "cp \"$4\" " + (cartella / "credenziali").string() + "; stat -c %a \"$4\" > " +
                            (cartella / "modo").string() + "\n" + bersaglio},
        {"findmnt", "echo " + m},
        {"journalctl", ""},
    };
    for (const auto& [nome, corpo] : comandi) stub(bin, nome, annota + corpo);

    const auto eventi = b.esegui();
    path.ripristina();
    ASSERT_FALSE(eventi.empty());
    EXPECT_EQ(eventi.back(), json::parse(R"({"evento":"esito","ok":true})")) << eventi.back().dump();

    const std::regex nome_credenziali("creds-[0-9a-f]{16}\\|");
    const std::string visto = std::regex_replace(prova::leggi(registro), nome_credenziali, "creds-N|");
    const std::vector<std::string> attesi = {
        "systemctl|is-active|pacman-init.service",
        "timedatectl|set-ntp|true",
        "timedatectl|show|-p|NTPSynchronized|--value",
        "pacman|-Sy|--needed|--noconfirm|archlinux-keyring",
        "umount|-R|" + m,
        "swapoff|-a",
        "lsblk|-J|-b|-o|NAME,PATH,SIZE,TYPE,TRAN,RM,RO,MODEL,FSTYPE,PARTTYPENAME,UUID",
        "cryptsetup|close|interno",
        "cryptsetup|close|esterno",
        "udevadm|settle",
        "openssl|passwd|-6|-stdin",
        "archinstall|--config|" + r + "/run/lumora/cfg.json|--creds|" + r + "/run/lumora/creds-N|--silent",
        "findmnt|-rn|-M|" + m + "|-o|TARGET",
        "journalctl|-u|lumora-installerd@installer|-o|cat|--no-pager",
    };
    std::string atteso;
    for (const auto& riga : attesi) atteso += riga + "\n";
    EXPECT_EQ(visto, atteso);

    EXPECT_TRUE(std::regex_match(prova::leggi(cartella / "ingresso"), std::regex("[0-9a-f]{32}\n")));
    EXPECT_EQ(prova::leggi(cartella / "credenziali"),
              R"({"encryption_password":"Canarino-\"\\-77aa","root_enc_password":"$6$sale$hash"})");
    EXPECT_EQ(prova::leggi(cartella / "modo"), "600\n");
    for (const auto& voce : fs::directory_iterator(b.cartella / "radice/run/lumora"))
        EXPECT_FALSE(voce.path().filename().string().starts_with("creds")) << voce.path();
}

// Lines that quote each secret of the job (the root password is filled in where @ROOT@ stands,
// once openssl has seen it) between two lines that may be kept.
const std::string righe_con_segreti =
    "avvio del servizio\n"
    "password di root @ROOT@\n"
    "hash $6$sale$hash\n"
    "passphrase Canarino-\"\\-77aa\n"
    "json {\"p\": \"Canarino-\\\"\\\\-77aa\"}\n"
    "fine\n";

// Everything copied into the target leaves out every secret of the job: the passphrase, the
// root password generated by the job and its hash, in the installer log and in the journal.
TEST(LavoroSegreti, CopieNelBersaglioSenzaSegreti) {
    prova::CartellaTemporanea cartella;
    const fs::path bin = cartella / "bin";
    PathConStub path(bin);
    sistema_sano(bin);
    Banco b(std::make_shared<EsecutoreReale>(), true);
    const fs::path radice = b.cartella / "radice";
    prova::scrivi(cartella / "righe", righe_con_segreti);
    const std::string password = (cartella / "password_root").string();
    const std::string righe = "sed \"s/@ROOT@/$(cat " + password + ")/\" " + (cartella / "righe").string();
    stub(bin, "openssl", "head -c 32 > " + password + "; cat >/dev/null; echo '$6$sale$hash'");
    stub(bin, "archinstall", "mkdir -p " + (radice / "var/log/archinstall").string() + "\n" + righe + " >> " +
                                 (radice / "var/log/archinstall/install.log").string());
    stub(bin, "journalctl", righe);

    const auto eventi = b.esegui();
    path.ripristina();
    ASSERT_FALSE(eventi.empty());
    ASSERT_EQ(eventi.back(), json::parse(R"({"evento":"esito","ok":true})")) << eventi.back().dump();
    ASSERT_EQ(prova::leggi(password).size(), 32u);
    // The sources did hold every secret, so the copies below show the filter at work.
    const std::string sorgente = prova::leggi(radice / "var/log/archinstall/install.log");
    ASSERT_NE(sorgente.find(prova::leggi(password)), std::string::npos) << sorgente;

    const fs::path copie = radice / "mnt/var/log/lumora-installer";
    EXPECT_EQ(prova::leggi(copie / "install.log"), "avvio del servizio\nfine\n");
    EXPECT_EQ(prova::leggi(copie / "demone.log"), "avvio del servizio\nfine");
}

// A job that ends before the credentials step still leaves its secrets to the filter of every
// later export: the passphrase, and the root password once it was generated.
TEST(LavoroSegreti, UnLavoroFallitoPrestoLasciaISuoiSegretiAlleEsportazioni) {
    prova::CartellaTemporanea cartella;
    const fs::path bin = cartella / "bin";
    PathConStub path(bin);
    const std::string password = (cartella / "password_root").string();
    struct Caso {
        const char* nome;
        const char* comando;
        std::string corpo;
        const char* codice;
        bool password_root;  // the job got as far as generating it
    } casi[] = {
        {"preparazione", "swapoff", "exit 1", "preparazione", false},
        {"hash_root", "openssl", "head -c 32 > " + password + "; echo '$5$non-sha512'", "hash_root", true},
    };
    for (const auto& caso : casi) {
        sistema_sano(bin);
        fs::remove(password);
        stub(bin, caso.comando, caso.corpo);
        Banco b(std::make_shared<EsecutoreReale>(), false);
        const auto eventi = b.esegui();
        ASSERT_FALSE(eventi.empty()) << caso.nome;
        json esito = eventi.back();
        ASSERT_EQ(esito["codice"], caso.codice) << caso.nome << ": " << esito.dump();

        // The installer log and the journal of a second attempt quote them.
        std::string root = "nessuna";
        if (caso.password_root) {
            root = prova::leggi(password);
            ASSERT_EQ(root.size(), 32u) << caso.nome;
        }
        std::string righe = righe_con_segreti;
        righe.replace(righe.find("@ROOT@"), 6, root);
        const fs::path radice = b.cartella / "radice";
        prova::scrivi(radice / "var/log/archinstall/install.log", righe);
        prova::scrivi(cartella / "giornale", righe);
        stub(bin, "journalctl", "cat " + (cartella / "giornale").string());

        const auto copiato = copia_registri(*b.stato, "/supporto");
        ASSERT_TRUE(copiato) << caso.nome << ": " << copiato.error().codice;
        const fs::path supporto = radice / "run/lumora/supporto";
        const std::string tenute =
            caso.password_root ? "avvio del servizio\nfine" : "avvio del servizio\npassword di root nessuna\nfine";
        EXPECT_EQ(prova::leggi(supporto / "install.log"), tenute + "\n") << caso.nome;
        EXPECT_EQ(prova::leggi(supporto / "demone.log"), tenute) << caso.nome;
    }
}

// archinstall fails while the service has no descriptor left (clients hold every one its limit
// allows): the credentials file, root hash and passphrase, must still be gone when the job ends,
// and stay gone once descriptors are free again.
TEST(LavoroSegreti, CredenzialiTolteSenzaDescrittoriLiberi) {
    prova::CartellaTemporanea cartella;
    const fs::path bin = cartella / "bin";
    const fs::path avviato = cartella / "avviato";
    const fs::path via = cartella / "via";
    PathConStub path(bin);
    sistema_sano(bin);
    // It waits, at most twenty seconds, until the table is full, then fails.
    stub(bin, "archinstall", "mkdir " + avviato.string() + "\ni=0\nwhile [ ! -d " + via.string() +
                                 " ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\nexit 1");
    Banco b(std::make_shared<EsecutoreReale>(), false);
    const fs::path run = b.cartella / "radice/run/lumora";

    std::atomic<bool> finito{false}, riempita{false};
    std::vector<std::string> credenziali_durante;
    std::thread clienti([&] {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::is_directory(avviato) && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!fs::is_directory(avviato)) return;
        for (const auto& voce : fs::directory_iterator(run))
            if (voce.path().filename().string().starts_with("creds-")) credenziali_durante.push_back(voce.path());
        prova::TabellaPiena piena;
        riempita = piena.piena();
        ::mkdir(via.c_str(), 0700);  // a new name without a descriptor
        while (!finito && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const auto eventi = b.esegui();
    finito = true;
    clienti.join();
    path.ripristina();

    ASSERT_TRUE(riempita) << "the descriptor table never filled up";
    ASSERT_EQ(credenziali_durante.size(), 1u) << "no credentials file while archinstall ran";
    ASSERT_FALSE(eventi.empty());
    json esito = eventi.back();
    EXPECT_EQ(esito["codice"], "archinstall") << esito.dump();
    EXPECT_FALSE(fs::exists(fs::symlink_status(credenziali_durante[0]))) << credenziali_durante[0];
}

// A failure of archinstall right after its log entered the partitioning is reported in the
// package phase: the page has seen the partitioning, then one step on, then the failure.
TEST(LavoroAvanzamento, FallimentoDopoLeRigheDellePartizioni) {
    prova::CartellaTemporanea cartella;
    const fs::path bin = cartella / "bin";
    const fs::path visto = cartella / "visto";
    PathConStub path(bin);
    for (const char* riga : {"Creating partitions: /dev/vda", "Formatting filesystem: mkfs.btrfs /dev/vda2"}) {
        sistema_sano(bin);
        fs::remove(visto);
        Banco b(std::make_shared<EsecutoreReale>(), true);
        const fs::path registro = b.cartella / "radice/var/log/archinstall/install.log";
        // archinstall writes the line and fails once the page has been told about it (at most
        // after ten seconds, when the watcher never tells).
        stub(bin, "archinstall", "mkdir -p " + registro.parent_path().string() + "\necho '" + riga + "' >> " +
                                     registro.string() + "\ni=0\nwhile [ ! -e " + visto.string() +
                                     " ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\nexit 1");
        const auto eventi = b.esegui([&](const json& e) {
            if (e.value("fase", "") == "partizioni") prova::scrivi(visto, "");
        });
        ASSERT_GE(eventi.size(), 3u) << riga;
        const auto partizioni = std::find(eventi.begin(), eventi.end(),
                                          json::parse(R"({"evento":"avanzamento","fase":"partizioni",
                                                          "messaggio":"avanzamento-partizioni","percento":5})"));
        EXPECT_NE(partizioni, eventi.end()) << riga << ": the watcher never reported the partitioning";
        EXPECT_EQ(eventi[eventi.size() - 2], json::parse(R"({"evento":"avanzamento","fase":"pacchetti",
                                                             "messaggio":"avanzamento-pacchetti","percento":15})"))
            << riga;
        json esito = eventi.back();
        EXPECT_EQ(esito["codice"], "archinstall") << riga << ": " << esito.dump();
        EXPECT_EQ(esito["fase"], "pacchetti") << riga << ": " << esito.dump();
    }
}

}  // namespace
