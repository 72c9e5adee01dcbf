// Which disks are offered, and what the page is told about what is on them: compressed memory
// devices are never targets, and a disk with a Windows partition (plain or encrypted) says so.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lumora/dischi.hpp"

using namespace lumora;

namespace {

// One whole disk, large enough, neither removable nor read-only, with the given children.
std::string elenco(const std::string& nome, const std::string& figli = "null", const std::string& fstype = "null") {
    return R"({"blockdevices":[{"name":")" + nome + R"(","path":"/dev/)" + nome +
           R"(","size":512110190592,"type":"disk","rm":false,"ro":false,"fstype":)" + fstype +
           R"(,"children":)" + figli + "}]}";
}

std::string partizione(const std::string& fstype, const std::string& parttypename, const std::string& figli = "null") {
    return R"({"name":"p","path":"/dev/p","type":"part","fstype":)" + fstype + R"(,"parttypename":)" + parttypename +
           R"(,"children":)" + figli + "}";
}

}  // namespace

TEST(DischiCandidati, IDispositiviZramNonSonoMaiOfferti) {
    struct Caso {
        const char* nome;
        bool offerto;
    } casi[] = {
        {"zram0", false}, {"zram12", false}, {"zram", false}, {"zra", true}, {"xzram0", true}, {"Zram0", true},
    };
    for (const auto& c : casi) {
        const auto dischi = dischi_da_lsblk(elenco(c.nome), std::nullopt);
        ASSERT_TRUE(dischi.has_value()) << c.nome << ": " << dischi.error().testo;
        EXPECT_EQ(dischi->size(), c.offerto ? 1u : 0u) << c.nome;
    }
}

TEST(DischiCandidati, WindowsSuUnaPartizioneAQualunqueProfondita) {
    struct Caso {
        const char* nome;
        std::string testo;
        bool windows;
        bool dati;
    } casi[] = {
        {"ntfs", elenco("sda", "[" + partizione(R"("ntfs")", "null") + "]"), true, true},
        {"BitLocker", elenco("sda", "[" + partizione(R"("BitLocker")", "null") + "]"), true, true},
        {"tipo Microsoft senza file system",
         elenco("sda", "[" + partizione("null", R"("Microsoft basic data")") + "]"), true, false},
        {"BitLocker sotto una partizione",
         elenco("sda", "[" + partizione("null", "null", "[" + partizione(R"("BitLocker")", "null") + "]") + "]"), true,
         true},
        {"BitLocker dopo una partizione EFI",
         elenco("sda", "[" + partizione(R"("vfat")", R"("EFI System")") + "," + partizione(R"("BitLocker")", "null") + "]"),
         true, true},
        {"bitlocker in minuscolo", elenco("sda", "[" + partizione(R"("bitlocker")", "null") + "]"), false, true},
        {"solo EFI", elenco("sda", "[" + partizione(R"("vfat")", R"("EFI System")") + "]"), false, true},
        {"BitLocker sul disco stesso", elenco("sda", "null", R"("BitLocker")"), false, false},
    };
    for (const auto& c : casi) {
        const auto dischi = dischi_da_lsblk(c.testo, std::nullopt);
        ASSERT_TRUE(dischi.has_value()) << c.nome << ": " << dischi.error().testo;
        ASSERT_EQ(dischi->size(), 1u) << c.nome;
        EXPECT_EQ(dischi->front().contiene_windows, c.windows) << c.nome;
        EXPECT_EQ(dischi->front().contiene_dati, c.dati) << c.nome;
    }
}
