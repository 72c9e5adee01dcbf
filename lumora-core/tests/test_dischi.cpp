#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cartella_temporanea.hpp"
#include "lumora/dischi.hpp"

using namespace lumora;

namespace {

std::string fixture(const std::string& nome) { return prova::leggi(std::string(LUMORA_CORE_FIXTURE) + "/dischi/" + nome); }

std::vector<std::string> percorsi(const std::vector<Disco>& dischi) {
    std::vector<std::string> p;
    for (const auto& d : dischi) p.push_back(d.percorso);
    return p;
}

}  // namespace

TEST(DischiDaLsblk, PortatileConMedium) {
    const auto testo = fixture("portatile_nvme.json");
    const Disco nvme{"/dev/nvme0n1", "SAMSUNG MZVL2512HCJQ-00B00", "SAMSUNG MZVL2512HCJQ-00B00",
                     512110190592ULL, "nvme", true, true};
    const Disco chiavetta{"/dev/sda", "Ultra Fit", "Ultra Fit", 30752636928ULL, "usb", true, true};

    struct Caso {
        std::optional<std::string> avvio;
        std::vector<Disco> attesi;
    };
    const std::vector<Caso> casi = {
        {std::nullopt, {chiavetta, nvme}},
        {"/dev/sda", {nvme}},
        {"/dev/sda2", {nvme}},        // a partition of the medium hides the whole disk
        {"/dev/sd", {chiavetta, nvme}},  // only whole-path equality counts
        {"/dev/nvme0n1p3", {chiavetta}},
    };
    for (const auto& c : casi) {
        auto dischi = dischi_da_lsblk(testo, c.avvio);
        ASSERT_TRUE(dischi.has_value()) << dischi.error().testo;
        EXPECT_EQ(*dischi, c.attesi) << c.avvio.value_or("(nessuno)");
    }
}

TEST(DischiDaLsblk, SelezioneEConversione) {
    auto dischi = dischi_da_lsblk(fixture("misti.json"), "/dev/sr0");
    ASSERT_TRUE(dischi.has_value()) << dischi.error().testo;
    // Left out: sdb (20 GiB), sdd (one byte under 24 GiB), sde (removable), sdf (read-only),
    // sr0 (not a disk), sdi (no rm/ro). zra is not a zram device.
    EXPECT_EQ(percorsi(*dischi),
              (std::vector<std::string>{"/dev/sda", "/dev/sdc", "/dev/sdg", "/dev/sdh", "/dev/zra"}));
    ASSERT_EQ(dischi->size(), 5u);
    const std::vector<Disco> attesi = {
        // LUKS with a file system inside: data, no Windows.
        {"/dev/sda", "WDC WD10EZEX-08WN4A0", "WDC WD10EZEX-08WN4A0", 1000204886016ULL, "sata", true, false},
        // Exactly 24 GiB, blank model, a partition without file system.
        {"/dev/sdc", "sdc", std::nullopt, 25769803776ULL, "sata", false, false},
        // Unicode blanks around the model; the disk's own file system does not count as data.
        {"/dev/sdg", "Extreme", "Extreme", 128035676160ULL, "usb", false, false},
        // exFAT with the Windows data partition type.
        {"/dev/sdh", "Chiavetta", "Chiavetta", 128035676160ULL, "usb", true, true},
        {"/dev/zra", "zra", std::nullopt, 30000000000ULL, std::nullopt, false, false},
    };
    EXPECT_EQ(*dischi, attesi);
}

TEST(DischiDaLsblk, TestiRespinti) {
    const std::string disco_ok =
        R"({"name":"sda","path":"/dev/sda","size":30000000000,"type":"disk","rm":false,"ro":false})";
    struct Caso {
        std::string testo;
        bool accettato;
        std::string messaggio;  // part of the reader's text, when it matters
    };
    const std::vector<Caso> casi = {
        {R"({"blockdevices":[)" + disco_ok + "]}", true, ""},
        {R"({"blockdevices":[)" + disco_ok + "]}  \n", true, ""},
        {R"({"blockdevices":[)" + disco_ok + "]} x", false, ""},
        {R"({"blockdevices":[{"name":"sda","path":"/dev/sda","rm":"0"}]})", false,
         "data did not match any variant of untagged enum Flag"},
        {R"({"blockdevices":[{"name":"sda","path":"/dev/sda","rm":256}]})", false,
         "data did not match any variant of untagged enum Flag"},
        {R"({"blockdevices":[{"name":"sda","path":"/dev/sda","ro":-1}]})", false,
         "data did not match any variant of untagged enum Flag"},
        {R"({"blockdevices":[{"name":"sda","path":"/dev/sda","ro":1.0}]})", false,
         "data did not match any variant of untagged enum Flag"},
        {R"({"blockdevices":[{"name":"sda","path":"/dev/sda","rm":255,"ro":1}]})", true, ""},
        {R"({"blockdevices":[{"name":"sda","path":"/dev/sda","size":"30000000000"}]})", false, ""},
        {R"({"blockdevices":[{"name":"sda"}]})", false, ""},
        {R"({"blockdevices":[{"name":"sda","path":"/dev/sda","path":"/dev/sdb"}]})", false, ""},
        {R"({"blockdevices":[{"name":"sda","path":"/dev/sda","uuid":{"x":[1]},"mountpoints":[null]}]})", true, ""},
        {R"({"blockdevices":[{"name":"sda","path":"/dev/sda","children":{}}]})", false, ""},
        {R"({"blockdevices":[["sda","/dev/sda",30000000000,"disk",false,false,null,null,null,null,null]]})", true, ""},
        {R"({"blockdevices":[["sda","/dev/sda",30000000000,"disk",false,false,null,null,null,null]]})", false,
         "struct Nodo with 11 elements"},
        {R"([[]])", true, ""},
        {R"([])", false, "struct Elenco with 1 element"},
        {R"({"dischi":[]})", false, ""},
        {"", false, ""},
    };
    for (const auto& c : casi) {
        auto dischi = dischi_da_lsblk(c.testo, std::nullopt);
        EXPECT_EQ(dischi.has_value(), c.accettato) << c.testo;
        if (!dischi && !c.messaggio.empty()) {
            EXPECT_NE(dischi.error().testo.find(c.messaggio), std::string::npos) << dischi.error().testo;
        }
    }
}

TEST(DischiDaLsblk, ProfonditaLimitata) {
    // Nodes nested through children: the top-level object, the array and each node count.
    auto annidato = [](int livelli) {
        std::string testo = R"({"blockdevices":[)";
        std::string chiusura = "]}";
        for (int i = 0; i < livelli; ++i) {
            testo += R"({"name":"n","path":"/dev/n","children":[)";
            chiusura = "]}" + chiusura;
        }
        return testo + chiusura;
    };
    // Two levels open the list, every node adds two: 2 + 2*63 = 128 levels, 2 + 2*64 = 130.
    EXPECT_TRUE(dischi_da_lsblk(annidato(63), std::nullopt).has_value());
    EXPECT_FALSE(dischi_da_lsblk(annidato(64), std::nullopt).has_value());
    EXPECT_FALSE(dischi_da_lsblk(std::string(100000, '[') + std::string(100000, ']'), std::nullopt).has_value());
}
