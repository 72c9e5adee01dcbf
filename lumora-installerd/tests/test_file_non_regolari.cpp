// Files that someone else may have put in place, piantato as a FIFO, a socket, a directory or a
// symbolic link (to a file that would pass): no read may block, and each answers as a file that
// cannot be read. A FIFO that does stall a reader is opened for writing after the deadline, so
// that the test ends and reports instead of hanging.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <nlohmann/json.hpp>

#include "installazione/lavoro.hpp"
#include "prova_servizio.hpp"
#include "server.hpp"

using namespace lumora;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

enum class Tipo { fifo, socket, cartella, collegamento };
constexpr Tipo tutti[] = {Tipo::fifo, Tipo::socket, Tipo::cartella, Tipo::collegamento};

const char* nome_tipo(Tipo t) {
    switch (t) {
        case Tipo::fifo: return "fifo";
        case Tipo::socket: return "socket";
        case Tipo::cartella: return "cartella";
        case Tipo::collegamento: return "collegamento";
    }
    return "?";
}

// Replaces the file at `p` with the kind asked; a link points to a copy of what was there.
void pianta(const fs::path& p, Tipo tipo) {
    // The old content is read before anything is removed, so that a link can point to a copy that
    // holds the same bytes the sound file had.
    const std::string prima = prova::leggi(p);
    // Creates the parent folders, so that a kind can be planted even where no file stood before.
    fs::create_directories(p.parent_path());
    // remove_all clears whatever stands at the name, including a directory left by an earlier
    // case.
    fs::remove_all(p);
    switch (tipo) {
        // The FIFO has no writer, so a reader that opens it without O_NONBLOCK stalls in open
        // until sblocca runs.
        case Tipo::fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0) << p; break;
        case Tipo::socket: {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            // sun_path must also hold the terminating NUL. strncpy copies at most size-1 bytes
            // into the zeroed address, so the name always ends in a NUL.
            ASSERT_LT(p.native().size(), sizeof a.sun_path) << p;
            std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
            // bind creates the socket file on disk. Closing the descriptor afterwards leaves that
            // file in place with nobody listening on it.
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << p;
            ::close(fd);
            break;
        }
        case Tipo::cartella: fs::create_directory(p); break;
        case Tipo::collegamento: {
            // The target sits beside the name with the suffix ".vero". Read through the link it
            // would look like the sound file, so only a check of the kind itself refuses it.
            const fs::path vero = p.string() + ".vero";
            prova::scrivi(vero, prima);
            fs::create_symlink(vero, p);
            break;
        }
    }
}

// Lets a reader stalled in the open of a FIFO go on (it then reads the end of input).
void sblocca(const fs::path& p) {
    // O_WRONLY with O_NONBLOCK succeeds only while some reader has the FIFO open, which includes a
    // reader stalled in its own open. Closing at once then gives that reader end of input. With no
    // reader, open fails and nothing happens.
    const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

// ---- The machine's kernel files, read by info_sistema below the real root -------------------

void macchina_buona(const fs::path& m) {
    // An empty efi folder is enough for the sound facts to report uefi true.
    fs::create_directories(m / "sys/firmware/efi");
    // 8388608 kB divided by 1024 gives the ram_mib of 8192 that the sound facts expect.
    prova::scrivi(m / "proc/meminfo", "MemTotal:       8388608 kB\n");
    prova::scrivi(m / "proc/cmdline", "initrd=x quiet\n");
    prova::scrivi(m / "sys/class/dmi/id/chassis_type", "10\n");
    // A battery plus a mains supply that is online yields a_batteria false. The AC cases below
    // expect true once either mains file becomes unreadable.
    prova::scrivi(m / "sys/class/power_supply/BAT0/type", "Battery\n");
    prova::scrivi(m / "sys/class/power_supply/AC/type", "Mains\n");
    prova::scrivi(m / "sys/class/power_supply/AC/online", "1\n");
    // Together with the class file, this PCI device yields nvidia true in the sound facts. Making
    // either file unreadable turns it false.
    prova::scrivi(m / "sys/bus/pci/devices/0000:01:00.0/vendor", "0x10de\n");
    prova::scrivi(m / "sys/bus/pci/devices/0000:01:00.0/class", "0x030000\n");
}

// Only these five fields are compared, so other parts of the info_sistema reply cannot affect the
// cases.
json fatti(const json& info) {
    const json& r = info["risultato"];
    return {{"ram_mib", r["ram_mib"]}, {"portatile", r["portatile"]}, {"a_batteria", r["a_batteria"]},
            {"nvidia", r["nvidia"]}, {"uefi", r["uefi"]}};
}

using prova::risposta;

// Each kernel file under the machine folder is replaced in turn by each non-regular kind. The
// reply must still come and must read that file as missing.
TEST(FileNonRegolari, FileDelKernelPerInfoSistema) {
    prova::CartellaTemporanea cartella;
    const fs::path m = cartella / "macchina";
    macchina_buona(m);
    const std::string fixture = std::string(LUMORA_SERVIZIO_FIXTURE) + "/installa/";
    // The command-line tools info_sistema runs are stubbed to print fixed fixture output. That way
    // only the kernel files vary between cases.
    prova::stub(cartella / "bin", "lsblk", "exec cat '" + fixture + "lsblk.json'");
    prova::stub(cartella / "bin", "localectl", "exec cat '" + fixture + "localectl.txt'");
    prova::stub(cartella / "bin", "timedatectl", "exec cat '" + fixture + "timedatectl.txt'");
    prova::PathConStub path(cartella / "bin");
    prova::Servizio servizio(prova::simulato(cartella.percorso(), "installer", m));
    ASSERT_TRUE(servizio.pronto());
    auto c = servizio.cliente();
    // With a 10 s receive timeout, a service stuck on a FIFO makes risposta come back empty
    // instead of hanging the test.
    timeval scadenza{10, 0};
    ASSERT_EQ(::setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &scadenza, sizeof scadenza), 0);

    // Each request gets the next id, so a late reply to an earlier case cannot be matched to a
    // later one.
    std::uint64_t id = 1;
    c.invia(json{{"id", id}, {"metodo", "info_sistema"}}.dump() + "\n");
    const auto prima = risposta(c, id);
    ASSERT_TRUE(prima && prima->contains("risultato"));
    const json buoni = fatti(*prima);
    // The baseline is checked first, so every case's expectation is this object with only its own
    // change applied.
    ASSERT_EQ(buoni, json::parse(R"({"a_batteria":false,"nvidia":true,"portatile":true,"ram_mib":8192,"uefi":true})"));

    // Cases whose lambda does nothing expect the facts to stay exactly as on the sound machine,
    // even with that file unreadable.
    struct Caso {
        const char* file;
        std::function<void(json&)> atteso;  // what changes from the sound machine's facts
    } casi[] = {
        {"proc/meminfo", [](json& f) { f["ram_mib"] = 0; }},
        {"proc/cmdline", [](json&) {}},
        {"sys/class/dmi/id/chassis_type", [](json&) {}},
        {"sys/class/power_supply/AC/type", [](json& f) { f["a_batteria"] = true; }},
        {"sys/class/power_supply/AC/online", [](json& f) { f["a_batteria"] = true; }},
        {"sys/bus/pci/devices/0000:01:00.0/vendor", [](json& f) { f["nvidia"] = false; }},
        {"sys/bus/pci/devices/0000:01:00.0/class", [](json& f) { f["nvidia"] = false; }},
    };
    // The loop runs seven files times four kinds, which is 28 requests on one connection.
    for (const auto& caso : casi)
        for (Tipo tipo : tutti) {
            SCOPED_TRACE(std::string(caso.file) + " " + nome_tipo(tipo));
            // The sound machine is rewritten every round, because the previous round removed the
            // file it had planted.
            macchina_buona(m);
            pianta(m / caso.file, tipo);
            ++id;
            c.invia(json{{"id", id}, {"metodo", "info_sistema"}}.dump() + "\n");
            auto r = risposta(c, id);
            // On timeout the FIFO is unblocked and the same id is awaited again. This way a stall
            // is reported as a failure and the test still ends.
            if (!r) {
                ADD_FAILURE() << "no answer within the deadline";
                sblocca(m / caso.file);
                r = risposta(c, id);
                ASSERT_TRUE(r) << "still no answer";
            }
            ASSERT_TRUE(r->contains("risultato")) << r->dump();
            json atteso = buoni;
            caso.atteso(atteso);
            EXPECT_EQ(fatti(*r), atteso);
            fs::remove_all(m / caso.file);
            // Only the link case creates a ".vero" copy; for the other kinds this remove finds
            // nothing.
            fs::remove(m / (std::string(caso.file) + ".vero"));
        }
}

// ---- The installed target and the installer log, read by the installation job ---------------

const PianoInstallazione piano = prova::piano_lavoro("Canarino-robusto-77aa");

// A target that passes every check.
void bersaglio_buono(const fs::path& mnt) {
    // The menu gets one entry per kernel, each with kernel-id, path and module_path lines, and is
    // written to boot/limine.conf below the target mount.
    std::string menu = "/+Lumora\n";
    for (std::string k : {"linux", "linux-lts"}) {
        prova::scrivi(mnt / "boot" / k / "vmlinuz", "simulato");
        prova::scrivi(mnt / "boot" / k / "initramfs", "simulato");
        menu += "//" + k + "\ncomment: kernel-id=" + k + "\npath: boot():/" + k + "/vmlinuz\nmodule_path: boot():/" + k +
                "/initramfs\n";
    }
    prova::scrivi(mnt / "boot/limine.conf", menu + "//Snapshots\n///1 installazione\n");
    prova::scrivi(mnt / "etc/fstab", "UUID=abcd / btrfs subvol=@ 0 0\n");
    prova::scrivi(mnt / "etc/snapper/configs/root", "SUBVOLUME=\"/\"\n");
    prova::scrivi(mnt / "etc/kernel/cmdline", "rd.luks.name=abcd=root rw");
}

// tipi lists which kinds are planted for the file. codice is the failure code esito must carry.
struct CasoLavoro {
    const char* file;  // below the root
    std::vector<Tipo> tipi;
    std::optional<std::string> codice;  // none: the job succeeds
};

// Each file the job reads from the target or from the installer log is replaced by each
// non-regular kind. The job must still send esito, with the expected code or with success.
TEST(FileNonRegolari, IlLavoroFinisceConIlSuoEsito) {
    prova::CartellaTemporanea cartella;
    const fs::path bin = cartella / "bin";
    prova::stub(bin, "systemctl", "echo active");
    prova::stub(bin, "timedatectl", "echo yes");
    prova::stub(bin, "openssl", "cat >/dev/null; echo '$6$sale$hash'");
    for (const char* nome : {"pacman", "umount", "swapoff", "udevadm", "cryptsetup", "archinstall", "journalctl"})
        prova::stub(bin, nome, "exit 0");
    // An lsblk that lists no block devices.
    prova::stub(bin, "lsblk", "echo '{\"blockdevices\":[]}'");
    prova::PathConStub path(bin);

    const std::vector<Tipo> non_regolari(std::begin(tutti), std::end(tutti));
    const CasoLavoro casi[] = {
        {"mnt/boot/limine.conf", non_regolari, "limine_senza_voce"},
        {"mnt/etc/kernel/cmdline", non_regolari, "luks_mancante"},
        {"mnt/etc/fstab", non_regolari, "fstab_senza_uuid"},
        // Only its kind is looked at, and a link to a regular file is one.
        {"mnt/etc/snapper/configs/root", {Tipo::fifo, Tipo::socket, Tipo::cartella}, "snapper_mancante"},
        {"var/log/archinstall/install.log", non_regolari, std::nullopt},
    };
    for (const auto& caso : casi)
        for (Tipo tipo : caso.tipi) {
            SCOPED_TRACE(std::string(caso.file) + " " + nome_tipo(tipo));
            // Every case gets a fresh root, so a planted file cannot leak into the next case.
            prova::CartellaTemporanea radice_cartella;
            const fs::path radice = radice_cartella.percorso();
            auto coda = std::make_shared<CodaUscita>();
            auto stato = prova::stato_lavoro(radice, std::make_shared<EsecutoreReale>(), coda);
            // findmnt is stubbed anew per case to print this case's mount point.
            prova::stub(bin, "findmnt", "echo " + (radice / "mnt").string());
            bersaglio_buono(radice / "mnt");
            prova::scrivi(radice / "var/log/archinstall/install.log", "Creating partitions: /dev/x\n");
            pianta(radice / caso.file, tipo);

            // The job runs on its own thread, and its events arrive through coda. The loop below
            // stops at the first event named esito.
            std::thread lavoro(lavoro_installazione, stato, piano, prova::disco_lavoro, prova::hardware_lavoro,
                               stato->eventi);
            std::optional<json> esito;
            const auto limite = std::chrono::steady_clock::now() + 30s;
            while (!esito && std::chrono::steady_clock::now() < limite) {
                std::string riga;
                // A timeout or any non-line result just polls again, until the 30 s limit.
                if (coda->ricevi(riga, 250ms) != CodaUscita::Ricezione::riga) continue;
                json e = json::parse(riga);
                if (e["evento"] == "esito") esito = e;
            }
            // The job thread may be stuck opening a FIFO. Unblocking it before join lets join
            // return instead of hanging the test.
            if (!esito) {
                ADD_FAILURE() << "no esito within the deadline";
                sblocca(radice / caso.file);
            }
            lavoro.join();
            // Without an esito the case was already reported as a failure, so no further checks
            // are made.
            if (!esito) continue;
            if (caso.codice) {
                EXPECT_EQ((*esito)["ok"], false) << esito->dump();
                EXPECT_EQ((*esito)["codice"], *caso.codice) << esito->dump();
            } else {
                EXPECT_EQ((*esito)["ok"], true) << esito->dump();
                // An installer log that is no regular file gives an empty copy.
                EXPECT_EQ(prova::leggi(radice / "mnt/var/log/lumora-installer/install.log"), "");
            }
            // The job's recorded state must match esito: fallita when a code is expected, riuscita
            // otherwise.
            EXPECT_EQ(stato->situazione.installazione,
                      caso.codice ? StatoInstallazione::fallita : StatoInstallazione::riuscita);
        }
}

// ---- The service's own files, the removable medium and the first-boot files, on the socket ---

// The simulated service started in `modalita` under `cartella` (over the machine folder `macchina`
// if given), its simulation root and a client whose every read has a deadline.
struct ServizioSimulato {
    // The members are filled in the body in order: the service, then its root, then a client of
    // that service.
    ServizioSimulato(const prova::CartellaTemporanea& cartella, const std::string& modalita,
                     const std::optional<fs::path>& macchina = std::nullopt) {
        servizio.emplace(prova::simulato(cartella.percorso(), modalita, macchina));
        radice = prova::radice_simulata(cartella.percorso());
        cliente.emplace(servizio->cliente());
        // The result of setsockopt is not checked here, unlike in the first test.
        timeval scadenza{10, 0};
        ::setsockopt(cliente->fd(), SOL_SOCKET, SO_RCVTIMEO, &scadenza, sizeof scadenza);
    }
    // The reply's result or error; nothing by the deadline.
    std::optional<json> chiedi(const std::string& metodo, const json& parametri = json::object()) {
        // The first call uses id 1. A null reply means nothing arrived before the receive timeout.
        json r = prova::chiedi(*cliente, ++id, metodo, parametri);
        if (r.is_null()) return std::nullopt;
        // Either branch yields a plain object, so a failure compares directly with interno.
        return r.contains("risultato") ? r["risultato"] : r["errore"];
    }
    std::optional<prova::Servizio> servizio;
    std::optional<prova::Cliente> cliente;
    fs::path radice;
    std::uint64_t id = 0;
};

// The error object that the first-boot cases and the failing export cases expect.
const json interno = json::parse(R"({"codice":"interno","messaggio":"errore-interno"})");

// What stands at the piantato name afterwards: a link keeps its target's content.
std::string dopo(const fs::path& p, Tipo tipo) {
    // lstat does not follow a link, so a planted link is seen as a link rather than as its target.
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "assente";
    switch (tipo) {
        case Tipo::fifo: return S_ISFIFO(st.st_mode) ? "fifo" : "altro";
        case Tipo::socket: return S_ISSOCK(st.st_mode) ? "socket" : "altro";
        case Tipo::cartella: return S_ISDIR(st.st_mode) ? "cartella" : "altro";
        // For a link, the answer is the target's content. A write through the link therefore shows
        // up as a change in the comparison.
        case Tipo::collegamento: return S_ISLNK(st.st_mode) ? prova::leggi(p.string() + ".vero") : "altro";
    }
    return "?";
}

// salva_log is run with each of its sources or outputs planted as each kind. An unreadable source
// gives an empty copy; a planted output makes the export fail and stay untouched.
TEST(FileNonRegolari, RegistriConfigurazioneESupporto) {
    prova::CartellaTemporanea cartella;
    prova::stub(cartella / "bin", "lsblk",
                "exec cat '" + std::string(LUMORA_SERVIZIO_FIXTURE) + "/registro/lsblk.json'");
    prova::PathConStub path(cartella / "bin");
    ServizioSimulato s(cartella, "installer");
    ASSERT_TRUE(s.servizio->pronto());
    const fs::path supporto = s.radice / "run/lumora/supporto";
    const json riuscito = {{"percorso", supporto.string()}};
    struct Caso {
        const char* file;  // below the simulation root
        std::optional<const char*> copia_vuota;  // the copy that comes out empty; none: the export fails
    } casi[] = {
        {"var/log/archinstall/install.log", "install.log"},
        {"run/lumora/cfg.json", "cfg.json"},
        {"run/lumora/supporto/install.log", std::nullopt},
        {"run/lumora/supporto/demone.log", std::nullopt},
    };
    for (const auto& caso : casi)
        for (Tipo tipo : tutti) {
            SCOPED_TRACE(std::string(caso.file) + " " + nome_tipo(tipo));
            // Both sources are rewritten each round, and then the one under test is replaced.
            prova::scrivi(s.radice / "var/log/archinstall/install.log", "Creating partitions: /dev/x\n");
            prova::scrivi(s.radice / "run/lumora/cfg.json", "{}");
            pianta(s.radice / caso.file, tipo);
            // The snapshot is taken before the call, so the comparison in the failing branch shows
            // whether the call wrote through or over the name.
            const std::string piantato = dopo(s.radice / caso.file, tipo);
            auto r = s.chiedi("salva_log");
            if (!r) {
                ADD_FAILURE() << "no answer within the deadline";
                sblocca(s.radice / caso.file);
                // After unblocking, a versione call shows whether the service still serves. r then
                // holds that reply, not salva_log's.
                r = s.chiedi("versione");
            }
            if (caso.copia_vuota) {
                EXPECT_EQ(r, riuscito);
                EXPECT_EQ(prova::leggi(supporto / *caso.copia_vuota), "");
            } else {
                EXPECT_EQ(r, interno);
                EXPECT_EQ(dopo(s.radice / caso.file, tipo), piantato);
            }
            fs::remove_all(s.radice / caso.file);
            fs::remove(s.radice / (std::string(caso.file) + ".vero"));
        }
}

TEST(FileNonRegolari, FileDelPrimoAvvio) {
    prova::CartellaTemporanea cartella;
    const std::string fixture = std::string(LUMORA_SERVIZIO_FIXTURE) + "/primo_avvio/";
    prova::scrivi(cartella / "macchina/etc/passwd", prova::leggi(fixture + "passwd"));
    prova::scrivi(cartella / "macchina/etc/group", prova::leggi(fixture + "group"));
    ServizioSimulato s(cartella, "primo-avvio", cartella / "macchina");
    ASSERT_TRUE(s.servizio->pronto());
    const json account = {{"nome_completo", "Anna Rossi"}, {"nome_utente", "anna"}, {"password", "segretissima"},
                          {"accesso_automatico", false}};
    // The account is created once, before the loop. Its home holds the preference files of the
    // first two cases.
    ASSERT_EQ(s.chiedi("crea_account", account), json::object());
    const json preferenze = {{"desktop", "dms"}, {"tema", "scuro"}, {"meteo", true}, {"posizione_automatica", false},
                             {"rilevamento_portali", true}, {"controllo_aggiornamenti", false},
                             {"blocco_spegnimento", false}};
    struct Caso {
        const char* file;  // below the simulation root
        const char* metodo;
    } casi[] = {
        {"home/anna/.config/DankMaterialShell/settings.json", "applica_preferenze"},
        {"home/anna/.local/state/DankMaterialShell/session.json", "applica_preferenze"},
        {"etc/passwd", "crea_account"},
        {"etc/group", "crea_account"},
    };
    // crea_account cases get the names utente1, utente2 and so on, so no call repeats a user name.
    int nuovo = 0;
    for (const auto& caso : casi)
        for (Tipo tipo : tutti) {
            SCOPED_TRACE(std::string(caso.file) + " " + nome_tipo(tipo));
            const fs::path p = s.radice / caso.file;
            // The file's earlier content is saved and written back at the end of the round. An
            // empty read is not written back.
            const std::string prima = prova::leggi(p);
            pianta(p, tipo);
            const std::string piantato = dopo(p, tipo);
            // A new account each time, so that crea_account reads and writes both files.
            json parametri = preferenze;
            if (std::string(caso.metodo) == "crea_account") {
                parametri = account;
                // A fresh name makes crea_account get past the duplicate check and reach the
                // planted file.
                parametri["nome_utente"] = "utente" + std::to_string(++nuovo);
            }
            auto r = s.chiedi(caso.metodo, parametri);
            if (!r) {
                ADD_FAILURE() << "no answer within the deadline";
                sblocca(p);
                r = s.chiedi("versione");
            }
            // Read as no file, the name is then refused for writing: nothing behind it changes.
            EXPECT_EQ(r, interno);
            EXPECT_EQ(dopo(p, tipo), piantato);
            fs::remove_all(p);
            fs::remove(p.string() + ".vero");
            // Restoring the real passwd or group keeps later rounds working on files that read
            // normally.
            if (!prima.empty()) prova::scrivi(p, prima);
        }
}

}  // namespace
