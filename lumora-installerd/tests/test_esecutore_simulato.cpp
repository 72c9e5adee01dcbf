#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "esecutore.hpp"
#include "prova_servizio.hpp"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

using Argomenti = std::vector<std::string>;

struct Atteso {
    Argomenti argomenti;
    std::string uscita, errore;
    int codice;
};

void controlla(EsecutoreSimulato& simulato, std::initializer_list<Atteso> casi) {
    for (const auto& caso : casi) {
        auto u = simulato.esegui(caso.argomenti, std::nullopt);
        ASSERT_TRUE(u) << caso.argomenti.back();
        EXPECT_EQ(u->stdout_, caso.uscita) << caso.argomenti.back();
        EXPECT_EQ(u->stderr_, caso.errore) << caso.argomenti.back();
        EXPECT_EQ(u->codice_uscita, caso.codice) << caso.argomenti.back();
    }
}

class Simulato : public ::testing::Test {
protected:
    void SetUp() override {
        con_prefisso = scrivi("buona", "802-11-wireless-security.psk:qualunque cosa\n");
        senza_prefisso = scrivi("cattiva", "psk:qualunque cosa\n");
    }
    std::string scrivi(const std::string& nome, const std::string& testo) {
        std::ofstream(cartella / nome) << testo;
        return (cartella / nome).string();
    }

    Uscita esegui(const Argomenti& a) {
        auto uscita = simulato.esegui(a, std::string("ignorato"));
        EXPECT_TRUE(uscita) << a.back();
        return uscita ? *uscita : Uscita{"?", "?", 99};
    }

    prova::CartellaTemporanea temporanea;
    const fs::path cartella = temporanea.percorso();
    std::string con_prefisso, senza_prefisso;
    EsecutoreSimulato simulato;
};

const Argomenti stato_nm = {"nmcli", "-t", "-f", "STATE", "general"};
const Argomenti elenco_wifi = {"nmcli", "-t", "-f", "SSID,SIGNAL,SECURITY,ACTIVE", "dev", "wifi", "list", "--rescan", "auto"};

Argomenti aggiungi(const std::string& uuid, const std::string& ssid) {
    return {"nmcli", "connection", "add", "type", "wifi", "con-name", "lumora-" + ssid, "connection.uuid", uuid,
            "ssid", ssid, "wifi-sec.key-mgmt", "wpa-psk"};
}
Argomenti attiva(const std::string& uuid, const std::string& file) {
    return {"nmcli", "--wait", "90", "connection", "up", "uuid", uuid, "passwd-file", file};
}

TEST_F(Simulato, RispostePreparate) {
    controlla(simulato, {
        {{"curl", "-sfI", "--max-time", "5", "-o", "/dev/null", "--", "https://esempio.invalid/"}, "", "", 0},
        {{"timedatectl", "set-ntp", "true"}, "yes\n", "", 0},
        {{"timedatectl", "show", "-p", "NTPSynchronized", "--value"}, "yes\n", "", 0},
        {{"openssl", "passwd", "-6", "-stdin"}, "$6$fakesaltx$hnbq\n", "", 0},
        {{"systemctl", "is-active", "pacman-init.service"}, "active\n", "", 0},
        {{"systemctl", "reboot"}, "active\n", "", 0},
        {{"pacman", "-Sy"}, "", "", 0},
        {{"useradd", "-m", "mario"}, "", "", 0},
        {{"/usr/bin/curl"}, "", "", 0},
        {{"nmcli"}, "", "", 0},
        {{"nmcli", "radio", "wifi", "on"}, "", "", 0},
        // The first rule whose pair appears anywhere decides.
        {{"nmcli", "connection", "delete", "-f", "STATE", "general"}, "disconnected\n", "", 0},
    });
    auto vuoto = simulato.esegui({}, std::nullopt);
    ASSERT_FALSE(vuoto);
    EXPECT_EQ(vuoto.error().codice, "comando_vuoto");
}

TEST_F(Simulato, ComandiCheLeggonoLaMacchinaGiranoDavvero) {
    // timedatectl and localectl are missing here: stand-ins on a test-only PATH show that the
    // call reached a real program, and without the standard input.
    fs::path programmi = cartella / "bin";
    for (const char* nome : {"timedatectl", "localectl"}) prova::stub(programmi, nome, "echo \"$0 $*\"; cat");
    prova::PathConStub path(programmi);
    auto fusi = esegui({"timedatectl", "list-timezones"});
    auto mappe = esegui({"localectl", "list-x11-keymap-layouts"});
    auto lsblk = esegui({"lsblk", "--version"});
    path.ripristina();
    EXPECT_EQ(fusi.stdout_, (programmi / "timedatectl").string() + " list-timezones\n");
    EXPECT_EQ(mappe.stdout_, (programmi / "localectl").string() + " list-x11-keymap-layouts\n");
    EXPECT_NE(lsblk.stdout_.find("util-linux"), std::string::npos);
}

TEST_F(Simulato, AttivazioneERete) {
    const std::string uuid = "0f8b5a3e-1111-4222-8333-444455556666";
    controlla(simulato, {
        {stato_nm, "disconnected\n", "", 0},
        {elenco_wifi, "Lumora simulata:87:WPA2:no\n", "", 0},
        // Identifiers never added, or added for another SSID, find no network.
        {attiva("mai-aggiunto", con_prefisso), "", "No network with SSID", 10},
        {aggiungi("altro", "Vicino"), "", "", 0},
        {attiva("altro", con_prefisso), "", "No network with SSID", 10},
        {{"nmcli", "--wait", "90", "device", "wifi", "connect", "Vicino"}, "", "No network with SSID", 10},
        {aggiungi(uuid, "Lumora simulata"), "", "", 0},
        {attiva(uuid, senza_prefisso), "", "Secrets were required", 10},
        {stato_nm, "disconnected\n", "", 0},
        {attiva(uuid, con_prefisso), "", "", 0},
        {stato_nm, "connected\n", "", 0},
        {elenco_wifi, "Lumora simulata:87:WPA2:yes\n", "", 0},
        // Deleting the profile forgets it, but the network stays connected.
        {{"nmcli", "connection", "delete", "uuid", uuid}, "", "", 0},
        {{"nmcli", "connection", "delete", "uuid", uuid}, "", "", 0},
        {{"nmcli", "connection", "delete"}, "", "", 0},
        {attiva(uuid, con_prefisso), "", "No network with SSID", 10},
        {stato_nm, "connected\n", "", 0},
    });
    EXPECT_TRUE(simulato.attivata());
}

TEST_F(Simulato, ReteApertaEFilePassword) {
    controlla(simulato, {
        {{"nmcli", "--wait", "90", "device", "wifi", "connect", "Lumora simulata"}, "", "", 0},
    });
    EXPECT_TRUE(simulato.attivata());

    EsecutoreSimulato per_nome;
    auto u = per_nome.esegui({"nmcli", "connection", "up", "lumora-Lumora simulata"}, std::nullopt);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->codice_uscita, 0);

    EsecutoreSimulato senza_file;
    auto mancante = senza_file.esegui(
        {"nmcli", "device", "wifi", "connect", "Lumora simulata", "passwd-file", (cartella / "assente").string()},
        std::nullopt);
    ASSERT_FALSE(mancante);
    EXPECT_FALSE(senza_file.attivata());
}

TEST_F(Simulato, ArchinstallScriveIlRegistroATappe) {
    struct Caso {
        Argomenti argomenti;
        std::string errore;
    };
    const Caso casi[] = {
        {{"archinstall"}, "config_simulato_mancante"},
        {{"archinstall", "--silent", "--config"}, "config_simulato_mancante"},
        {{"archinstall", "--config", "cfg.json"}, "radice_simulata_mancante"},
        {{"archinstall", "--config", "/etc/cfg.json"}, "radice_simulata_mancante"},
    };
    for (const auto& caso : casi) {
        auto u = simulato.esegui(caso.argomenti, std::nullopt);
        ASSERT_FALSE(u) << caso.argomenti.back();
        EXPECT_EQ(u.error().codice, caso.errore) << caso.argomenti.back();
    }

    fs::create_directories(cartella / "var/log/archinstall");
    std::ofstream(cartella / "var/log/archinstall/install.log") << "vecchio contenuto\nancora\nancora\nancora\n";
    const std::string config = (cartella / "run/lumora/cfg.json").string();
    auto u = simulato.esegui({"archinstall", "--config", config, "--silent"}, std::nullopt);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->codice_uscita, 0);
    EXPECT_EQ(prova::leggi(cartella / "var/log/archinstall/install.log"),
              "Creating partitions: /dev/simulato\nInstalling packages: ['base', 'linux']\nAdding bootloader Limine\n");
    EXPECT_EQ(fs::status(cartella / "var/log/archinstall/install.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
