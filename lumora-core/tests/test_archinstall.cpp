#include "lumora/archinstall.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "cartella_temporanea.hpp"
#include "lumora/hardware.hpp"

using namespace lumora;
using nlohmann::json;

namespace {

PianoInstallazione piano_fisso() {
    return {.lingua = "it_IT",
            .tastiera = "it",
            .fuso = "Europe/Rome",
            .disco = "/dev/nvme0n1",
            .hostname = "lumora-0a1b",
            .cifratura = true,
            .password_cifratura = "mai nel documento",
            .profilo = Profilo::desktop,
            .blocco_spegnimento = true};
}

const Disco disco_fisso{.percorso = "/dev/nvme0n1",
                        .nome = "Samsung",
                        .modello = std::nullopt,
                        .dimensione = 256'060'514'304,
                        .trasporto = std::nullopt};
const Repo repo_fisso{.nome = "lumora",
                      .server = "https://repo.lumora.example/$arch",
                      .url_chiave = "https://repo.lumora.example/chiave.asc",
                      .impronta = "0123456789ABCDEF0123456789ABCDEF01234567"};

TEST(Archinstall, DocumentoScrittoComeIlFileDiRiferimento) {
    const json documento = configurazione_archinstall(piano_fisso(), disco_fisso, repo_fisso, Hardware{.nvidia = true});
    EXPECT_EQ(documento.dump(2), prova::leggi(LUMORA_CORE_FIXTURE "/archinstall/cfg.json"));
    EXPECT_EQ(documento.dump().find("mai nel documento"), std::string::npos);
}

TEST(Archinstall, MisureDelDisco) {
    struct Caso {
        std::uint64_t byte;
        std::uint64_t mib_radice;
    } casi[] = {
        {256'060'514'304, 240'100},
        {256'060'514'304 + 600'000, 240'100},  // the fraction of a MiB is ignored
        {4'297'064'448, 0},                        // exactly 4098 MiB
        {4'297'064'448 + 1'048'576, 1},
        {1'000, 0},
        {0, 0},
    };
    for (const auto& c : casi) {
        Disco disco = disco_fisso;
        disco.dimensione = c.byte;
        const json doc = configurazione_archinstall(piano_fisso(), disco, repo_fisso, Hardware{});
        const json& radice = doc["disk_config"]["device_modifications"][0]["partitions"][1];
        EXPECT_EQ(radice["size"], misura_mib(c.mib_radice)) << c.byte;
        EXPECT_EQ(radice["start"]["value"], 4097) << c.byte;
    }
}

TEST(Archinstall, VariantiDelPiano) {
    struct Caso {
        bool cifratura;
        bool blocco;
        bool nvidia;
        const char* ultimo_comando;
        std::size_t chiavi_disco;
        const char* ultimo_pacchetto;
    } casi[] = {
        {false, false, false, "lumora-setup desktop --primo-avvio --blocco-spegnimento=no", 2, "vulkan-intel"},
        {true, true, true, "lumora-setup desktop --primo-avvio --blocco-spegnimento=si", 3, "nvidia-utils"},
    };
    for (const auto& c : casi) {
        PianoInstallazione piano = piano_fisso();
        piano.cifratura = c.cifratura;
        piano.blocco_spegnimento = c.blocco;
        const json doc = configurazione_archinstall(piano, disco_fisso, repo_fisso, Hardware{.nvidia = c.nvidia});
        EXPECT_EQ(doc["custom_commands"][4], c.ultimo_comando);
        EXPECT_EQ(doc["disk_config"].size(), c.chiavi_disco);
        EXPECT_EQ(doc["disk_config"].contains("disk_encryption"), c.cifratura);
        EXPECT_EQ(doc["packages"].back(), c.ultimo_pacchetto);
    }
}

TEST(Archinstall, ValoriCitatiPerLaShell) {
    struct Caso {
        const char* testo;
        const char* citato;
    } casi[] = {
        {"ab'c", "'ab'\"'\"'c'"},
        {"", "''"},
        {"a\nb $x `y`", "'a\nb $x `y`'"},
        {"''", "''\"'\"''\"'\"''"},
    };
    for (const auto& c : casi) EXPECT_EQ(virgolette_shell(c.testo), c.citato);

    Repo repo = repo_fisso;
    repo.url_chiave = "ab'c";
    repo.impronta = "";
    repo.nome = "lu\nmora";
    const json doc = configurazione_archinstall(piano_fisso(), disco_fisso, repo, Hardware{});
    EXPECT_EQ(doc["custom_commands"][0],
              "curl -fsS -o /root/lumora-repo.asc -- 'ab'\"'\"'c' && pacman-key --add /root/lumora-repo.asc && "
              "pacman-key --lsign-key ''");
    EXPECT_EQ(doc["custom_commands"][1],
              "printf '%s' '\n[lu\nmora]\nServer = https://repo.lumora.example/$arch\n' >> /etc/pacman.conf");
}

TEST(Archinstall, NomeHostCasuale) {
    EXPECT_EQ(nome_host_casuale(0x00, 0xff), "lumora-00ff");
    EXPECT_EQ(nome_host_casuale(0xab, 0x05), "lumora-ab05");
}

}  // namespace
