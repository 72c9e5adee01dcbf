#include "lumora/avanzamento.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "cartella_temporanea.hpp"

namespace fs = std::filesystem;

TEST(Avanzamento, PercentualeDiOgniFase) {
    struct Caso {
        const char* fase;
        std::uint64_t installati;
        std::uint64_t attesi;
        int atteso;
    } casi[] = {
        {"preparazione", 500, 717, 0},
        {"sconosciuta", 500, 717, 0},
        {"partizioni", 0, 717, 5},
        {"pacchetti", 0, 717, 15},
        {"pacchetti", 358, 717, 44},
        {"pacchetti", 717, 717, 74},
        {"pacchetti", 5000, 717, 74},
        {"pacchetti", UINT64_MAX, UINT64_MAX, 74},
        {"pacchetti", UINT64_MAX / 2, UINT64_MAX, 44},
        {"pacchetti", 3, 0, 74},
        {"configurazione", 0, 717, 75},
        {"fine", 0, 717, 95},
    };
    for (const auto& c : casi)
        EXPECT_EQ(lumora::percento_fase(c.fase, c.installati, c.attesi), c.atteso) << c.fase << " " << c.installati;
}

TEST(Avanzamento, RigheDelRegistro) {
    struct Caso {
        const char* riga;
        const char* fase;  // nullptr: no phase
    } casi[] = {
        {"[INFO] Creating partitions: /dev/sda", "partizioni"},
        {"Formatting filesystem: mkfs.fat", "partizioni"},
        {"x Installing packages: ['base', 'linux']", "pacchetti"},
        {"Installing packages: base linux", nullptr},
        {"Adding bootloader Limine to /boot", "configurazione"},
        {"Executing custom command 'x'", "configurazione"},
        {"Creating partitions: then Adding bootloader Limine", "partizioni"},
        {"creating partitions:", nullptr},
        {"", nullptr},
    };
    for (const auto& c : casi) {
        const auto fase = lumora::fase_di_riga(c.riga);
        if (c.fase)
            EXPECT_EQ(fase, c.fase) << c.riga;
        else
            EXPECT_FALSE(fase) << c.riga;
    }
    EXPECT_EQ(lumora::indice_fase("fine"), 4u);
    EXPECT_EQ(lumora::indice_fase("altro"), 0u);
}

TEST(Avanzamento, ContaSoloCartelleVere) {
    const prova::CartellaTemporanea cartella;
    const fs::path& radice = cartella.percorso();
    EXPECT_EQ(lumora::conta_pacchetti(radice), 0u);
    const fs::path locale = radice / "var/lib/pacman/local";
    fs::create_directories(locale / "bash-5.2");
    fs::create_directories(locale / "glibc-2.39");
    prova::scrivi(locale / "ALPM_DB_VERSION", "9");
    fs::create_directory_symlink(locale / "bash-5.2", locale / "collegamento");
    EXPECT_EQ(lumora::conta_pacchetti(radice), 2u);
}
