#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cartella_temporanea.hpp"
#include "lumora/hardware.hpp"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

// A host root holding the given files (relative path -> contents); a path ending in "/" is an
// empty directory.
class Radice {
public:
    explicit Radice(const std::map<std::string, std::string>& file) {
        for (const auto& [relativo, contenuto] : file) {
            if (relativo.ends_with('/'))
                fs::create_directories(cartella_ / relativo);
            else
                prova::scrivi(cartella_ / relativo, contenuto);
        }
    }
    const fs::path& percorso() const { return cartella_.percorso(); }

private:
    prova::CartellaTemporanea cartella_;
};

const std::string meminfo_16g = "MemTotal:       16307428 kB\nMemFree:         1234567 kB\n";

struct Caso {
    const char* nome;
    std::map<std::string, std::string> file;
    Hardware atteso;
};

}  // namespace

TEST(SondaHardware, AlberiFinti) {
    const std::vector<Caso> casi = {
        {"macchina vuota", {}, {0, false, false, false, false}},
        {"desktop", {{"sys/class/dmi/id/chassis_type", "3\n"}, {"sys/class/power_supply/", ""},
                     {"proc/meminfo", meminfo_16g}, {"sys/firmware/efi/", ""}},
         {15925, false, true, false, false}},
        {"portatile in carica",
         {{"sys/class/dmi/id/chassis_type", "10\n"}, {"sys/class/power_supply/BAT0/type", "Battery\n"},
          {"sys/class/power_supply/AC/type", "Mains\n"}, {"sys/class/power_supply/AC/online", "1\n"}},
         {0, true, false, false, false}},
        {"portatile a batteria",
         {{"sys/class/power_supply/BAT0/type", "Battery\n"}, {"sys/class/power_supply/AC/type", "Mains\n"},
          {"sys/class/power_supply/AC/online", "0\n"}},
         {0, true, false, true, false}},
        {"batteria senza alimentatore", {{"sys/class/power_supply/BAT1/status", "Discharging\n"}},
         {0, true, false, true, false}},
        {"bat minuscolo non conta", {{"sys/class/power_supply/bat0/type", "Battery\n"}},
         {0, false, false, false, false}},
        {"due alimentatori, il secondo in linea",
         {{"sys/class/power_supply/BAT0/type", "Battery\n"}, {"sys/class/power_supply/ADP0/type", "Mains\n"},
          {"sys/class/power_supply/ADP0/online", "0\n"}, {"sys/class/power_supply/ADP1/type", "Mains\n"},
          {"sys/class/power_supply/ADP1/online", " 1 \n"}},
         {0, true, false, false, false}},
        {"telaio 9 con a capo", {{"sys/class/dmi/id/chassis_type", "9\n"}}, {0, true, false, false, false}},
        {"telaio con segno +", {{"sys/class/dmi/id/chassis_type", "+31"}}, {0, true, false, false, false}},
        {"telaio non numerico", {{"sys/class/dmi/id/chassis_type", "9a"}}, {0, false, false, false, false}},
        {"telaio oltre 32 bit", {{"sys/class/dmi/id/chassis_type", "4294967305"}}, {0, false, false, false, false}},
        {"telaio 32", {{"sys/class/dmi/id/chassis_type", "32"}}, {0, true, false, false, false}},
        {"telaio 11", {{"sys/class/dmi/id/chassis_type", "11"}}, {0, false, false, false, false}},
        {"memoria 4 GiB esatti", {{"proc/meminfo", "MemTotal: 4194304 kB\r\n"}}, {4096, false, false, false, false}},
        {"memoria un kB sotto", {{"proc/meminfo", "MemTotal: 4194303 kB"}}, {4095, false, false, false, false}},
        {"memoria con altra unità, poi valida",
         {{"proc/meminfo", "MemTotal: 8 GB\nMemTotal: abc kB\nMemTotal:\t+2097152\tkB\n"}},
         {2048, false, false, false, false}},
        {"memoria non utf-8", {{"proc/meminfo", "MemTotal: 4194304 kB\n\xff\n"}}, {0, false, false, false, false}},
        {"nvidia 3D",
         {{"sys/bus/pci/devices/0000:01:00.0/vendor", "0x10de\n"},
          {"sys/bus/pci/devices/0000:01:00.0/class", "0x030200\n"}},
         {0, false, false, false, true}},
        {"nvidia VGA",
         {{"sys/bus/pci/devices/0000:01:00.0/vendor", "0x10de\n"},
          {"sys/bus/pci/devices/0000:01:00.0/class", "0x030000\n"}},
         {0, false, false, false, true}},
        {"nvidia audio e VGA di altri",
         {{"sys/bus/pci/devices/0000:01:00.1/vendor", "0x10de\n"},
          {"sys/bus/pci/devices/0000:01:00.1/class", "0x040300\n"},
          {"sys/bus/pci/devices/0000:00:02.0/vendor", "0x8086\n"},
          {"sys/bus/pci/devices/0000:00:02.0/class", "0x030000\n"}},
         {0, false, false, false, false}},
    };
    for (const auto& c : casi) {
        Radice radice(c.file);
        EXPECT_EQ(sonda_hardware(radice.percorso()), c.atteso) << c.nome;
    }
}

TEST(ValutaControlli, QuattroControlliInOrdine) {
    const Disco grande{"/dev/sda", "sda", std::nullopt, 25769803776ULL, std::nullopt, false, false};
    const Disco piccolo{"/dev/sdb", "sdb", std::nullopt, 25769803775ULL, std::nullopt, false, false};
    struct CasoControlli {
        Hardware hw;
        std::vector<Disco> dischi;
        std::vector<Esito> attesi;  // uefi, ram, disco_adatto, alimentazione
    };
    const std::vector<CasoControlli> casi = {
        {{4096, true, true, true, false}, {grande}, {Esito::ok, Esito::ok, Esito::ok, Esito::avviso}},
        {{4095, true, true, false, false}, {piccolo, grande}, {Esito::ok, Esito::blocca, Esito::ok, Esito::ok}},
        {{0, false, false, false, true}, {}, {Esito::blocca, Esito::blocca, Esito::blocca, Esito::ok}},
        {{8192, false, true, true, false}, {piccolo}, {Esito::ok, Esito::ok, Esito::blocca, Esito::ok}},
    };
    for (const auto& c : casi) {
        auto controlli = valuta_controlli(c.hw, c.dischi);
        ASSERT_EQ(controlli.size(), 4u);
        const std::vector<std::string> ids = {"uefi", "ram", "disco_adatto", "alimentazione"};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(controlli[i].id, ids[i]);
            EXPECT_EQ(controlli[i].esito, c.attesi[i]) << ids[i] << " ram " << c.hw.ram_mib;
        }
    }
}
