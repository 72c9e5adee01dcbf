#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cartella_temporanea.hpp"
#include "lumora/disco_avvio.hpp"

using namespace lumora;
namespace fs = std::filesystem;

namespace {

std::string lsblk_fixture() { return prova::leggi(std::string(LUMORA_CORE_FIXTURE) + "/disco_avvio/lsblk.json"); }

// A host root with or without the live-medium marker and the kernel command line.
class Radice {
public:
    Radice(bool archiso, const std::optional<std::string>& cmdline) {
        fs::create_directories(cartella_ / "proc");
        if (archiso) fs::create_directories(cartella_ / "run/archiso/bootmnt");
        if (cmdline) prova::scrivi(cartella_ / "proc/cmdline", *cmdline);
    }
    const fs::path& percorso() const { return cartella_.percorso(); }

private:
    prova::CartellaTemporanea cartella_;
};

const std::string uuid_live = "2024-05-01-10-00-00-00";
const Montaggio non_montato{32, ""};

Montaggio montato(std::string sorgente) { return {0, std::move(sorgente)}; }

using Atteso = std::variant<std::string, std::nullopt_t, ErroreMetodo>;
const ErroreMetodo non_identificato = ErroreMetodo::di("parametri", "disco_avvio_non_identificato");

struct Caso {
    const char* nome;
    bool archiso;
    std::optional<std::string> cmdline;
    Risultato<Montaggio> findmnt;
    Atteso installer;        // mode installer, outside simulation
    std::string lsblk = lsblk_fixture();
    // In simulation and on first boot: a failure becomes none, unless stated here.
    std::optional<Atteso> altrove = std::nullopt;
};

void verifica(const Risultato<std::optional<std::string>>& r, const Atteso& atteso, const std::string& dove) {
    if (const auto* percorso = std::get_if<std::string>(&atteso)) {
        ASSERT_TRUE(r.has_value()) << dove << ": " << r.error().codice;
        EXPECT_EQ(r->value_or("(nessuno)"), *percorso) << dove;
    } else if (std::holds_alternative<std::nullopt_t>(atteso)) {
        ASSERT_TRUE(r.has_value()) << dove << ": " << r.error().codice;
        EXPECT_FALSE(r->has_value()) << dove << ": " << **r;
    } else {
        ASSERT_FALSE(r.has_value()) << dove;
        EXPECT_EQ(r.error(), std::get<ErroreMetodo>(atteso)) << dove;
    }
}

}  // namespace

TEST(DiscoAvvio, SorgentiEDecisione) {
    std::string lunga_ok = "archisosearchuuid=" + uuid_live;
    lunga_ok += std::string(16384 - lunga_ok.size(), ' ');
    const std::string lunga_troppo = lunga_ok + " ";

    const std::vector<Caso> casi = {
        {"sistema installato", false, "BOOT_IMAGE=/vmlinuz root=UUID=x rw quiet", non_montato, std::nullopt},
        {"senza cmdline e non live", false, std::nullopt, montato(""), std::nullopt},
        {"uuid di ricerca", true, "archisobasedir=arch archisosearchuuid=" + uuid_live, non_montato, "/dev/sdb"},
        {"device UUID=", true, "archisodevice=UUID=" + uuid_live, non_montato, "/dev/sdb"},
        {"device by-uuid", true, "archisodevice=/dev/disk/by-uuid/" + uuid_live, non_montato, "/dev/sdb"},
        {"device ottico", true, "archisodevice=/dev/sr0", non_montato, "/dev/sr0"},
        {"device partizione", true, "archisodevice=/dev/sdc1", non_montato, "/dev/sdc"},
        {"solo montaggio", true, "quiet", montato("  /dev/sdb2\n"), "/dev/sdb"},
        {"montaggio vuoto", false, "quiet", montato(" \n"), std::nullopt},
        {"tre sorgenti concordi", true,
         "archisosearchuuid=" + uuid_live + "\tarchisodevice=/dev/sdb1\n", montato("/dev/sdb2"), "/dev/sdb"},
        {"senza marcatore ma token archiso", false, "archisodevice=/dev/sdc", non_montato, "/dev/sdc"},
        {"device due volte", true, "archisodevice=/dev/sdb archisodevice=/dev/sdb", non_montato, non_identificato},
        {"device senza uguale", true, "archisodevice", non_montato, non_identificato},
        {"uuid senza uguale", false, "quiet archisosearchuuid", non_montato, non_identificato},
        {"device vuoto", true, "archisodevice=", non_montato, non_identificato},
        {"sorgenti discordi", true, "archisodevice=/dev/sdb", montato("/dev/sdc1"), non_identificato},
        {"uuid clonato", true, "archisosearchuuid=2023-11-11-11-11-11-11", non_montato, non_identificato},
        {"uuid sconosciuto", true, "archisosearchuuid=nessuno", non_montato, non_identificato},
        {"uuid solo su loop", true, "archisodevice=/dev/loop0", non_montato, non_identificato},
        {"montaggio sconosciuto", false, "quiet", montato("/dev/sdz1"), non_identificato},
        {"live senza nomi", true, "quiet", non_montato, non_identificato},
        {"token archiso nudo", false, "archiso", non_montato, non_identificato},
        {"token archis troppo corto", false, "archis", non_montato, std::nullopt},
        {"cmdline mancante con marcatore", true, std::nullopt, montato("/dev/sdb2"), non_identificato,
         lsblk_fixture(), "/dev/sdb"},
        {"cmdline non utf-8 con marcatore", true, std::string("archisodevice=/dev/sdb \xff"), non_montato,
         non_identificato},
        {"cmdline di 16384 byte", true, lunga_ok, non_montato, "/dev/sdb"},
        {"cmdline di 16385 byte", true, lunga_troppo, non_montato, non_identificato},
        {"cmdline di 16385 byte senza marcatore", false, lunga_troppo, montato("/dev/sdc1"), "/dev/sdc"},
        {"findmnt non avviabile", false, "quiet", std::unexpected(ErroreMetodo::interno()), ErroreMetodo::interno()},
        {"lsblk non json", false, "quiet", non_montato, ErroreMetodo::interno(), "{"},
        {"blockdevices non array", false, "quiet", non_montato, ErroreMetodo::interno(), R"({"blockdevices":{}})"},
        {"blockdevices mancante", false, "quiet", non_montato, ErroreMetodo::interno(), R"({})"},
        {"nodo senza percorso", false, "quiet", non_montato, ErroreMetodo::interno(),
         R"({"blockdevices":[{"name":"sdb","type":"disk"}]})"},
        // Only a string names a UUID.
        {"uuid non testo", true, "archisosearchuuid=5", non_montato, non_identificato,
         R"({"blockdevices":[{"name":"sdb","path":"/dev/sdb","type":"disk","uuid":5}]})"},
        // The listing's array form is a listing like any other: here an empty one.
        {"elenco in forma di array", false, "quiet", non_montato, std::nullopt, R"([[]])"},
        // A command line that cannot be read on the live medium fails before the listing is looked at.
        {"cmdline mancante e lsblk illeggibile", true, std::nullopt, non_montato, non_identificato, "{"},
    };
    for (const auto& c : casi) {
        Radice radice(c.archiso, c.cmdline);
        const auto elenco = elenco_da_lsblk(c.lsblk);
        auto findmnt = [&] { return c.findmnt; };
        verifica(disco_avvio(radice.percorso(), Modalita::installer, Esecuzione::reale, elenco, findmnt), c.installer,
                 std::string(c.nome) + " (installer)");
        // In simulation and on first boot the same inputs never fail.
        Atteso altrove = std::holds_alternative<ErroreMetodo>(c.installer) ? Atteso{std::nullopt} : c.installer;
        if (c.altrove) altrove = *c.altrove;
        verifica(disco_avvio(radice.percorso(), Modalita::installer, Esecuzione::simulata, elenco, findmnt), altrove,
                 std::string(c.nome) + " (simulazione)");
        verifica(disco_avvio(radice.percorso(), Modalita::primo_avvio, Esecuzione::reale, elenco, findmnt), altrove,
                 std::string(c.nome) + " (primo-avvio)");
    }
}
