/*
 * Checks `verifica_installazione` against a small target tree that passes every check.
 * `bersaglio_buono` writes the boot menu, the two kernels, fstab, the snapper config and the
 * kernel command line, and each case's `guasta` then breaks one thing. The expected code is the
 * refusal the verdict carries, or nothing. The checker reads files only through a lambda that
 * turns an unreadable or non-regular file into empty text. A last test calls `leggi_menu_avvio`
 * directly to show how paths and module paths of one entry are gathered.
 */
#include "lumora/verifica.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "cartella_temporanea.hpp"
#include "base/descrittore.hpp"

namespace fs = std::filesystem;
using lumora::verifica_installazione;
using prova::scrivi;

namespace {

// The code of a refusal; nothing when the value passes.
std::optional<std::string> codice(const lumora::Verdetto& verdetto) {
    // A verdict that tests true has passed; otherwise its error holds the refusal code the cases
    // compare.
    if (verdetto) return std::nullopt;
    return verdetto.error();
}


// A "/+Lumora" section holds one "//" entry per kernel, each naming its kernel-id in the comment
// line and its vmlinuz and initramfs under boot():/. A "//Snapshots" section then holds the "///1
// installazione" entry that the last check looks for.
std::string menu_buono() {
    std::string menu = "/+Lumora\n";
    for (std::string k : {"linux", "linux-lts"})
        menu += "//" + k + "\ncomment: kernel-id=" + k + "\npath: boot():/" + k + "/vmlinuz\nmodule_path: boot():/" + k +
                "/initramfs\n";
    return menu + "//Snapshots\n///1 installazione\n";
}

// A small target that passes every check; each case then breaks one thing.
void bersaglio_buono(const fs::path& radice) {
    // Both kernels need non-empty files, since the "vmlinuz_vuoto" case shows that an empty
    // vmlinuz counts as a missing kernel.
    for (std::string k : {"linux", "linux-lts"}) {
        scrivi(radice / "boot" / k / "vmlinuz", "simulato");
        scrivi(radice / "boot" / k / "initramfs", "simulato");
    }
    scrivi(radice / "boot/limine.conf", menu_buono());
    // Root is mounted by UUID and snapper's root config is a regular file; the command line is
    // only checked when encryption is asked for.
    scrivi(radice / "etc/fstab", "UUID=abcd / btrfs subvol=@ 0 0\n");
    scrivi(radice / "etc/snapper/configs/root", "SUBVOLUME=\"/\"\n");
    scrivi(radice / "etc/kernel/cmdline", "rd.luks.name=abcd=root rw");
}

// `cifratura` goes straight to `verifica_installazione`, `guasta` edits the good tree in place,
// and `atteso` is the refusal code or nullopt when it must still pass.
struct Caso {
    const char* nome;
    bool cifratura;
    std::function<void(const fs::path&)> guasta;
    std::optional<std::string> atteso;
};

TEST(Verifica, OgniControlloNelSuoOrdine) {
    const auto menu = [](const fs::path& r, const std::string& testo) { scrivi(r / "boot/limine.conf", testo); };
    // Only the first occurrence of `da` is replaced, and `da` must be present, because `replace`
    // at `npos` throws `std::out_of_range`.
    const auto sostituisci = [](std::string testo, const std::string& da, const std::string& a) {
        testo.replace(testo.find(da), da.size(), a);
        return testo;
    };
    // Cases follow the order of the checks: menu entry, kernels, LUKS, fstab, snapper, snapshot
    // entry, so each broken part is reported by its own code.
    const Caso casi[] = {
        {"buono", false, [](auto&) {}, std::nullopt},
        {"buono_cifrato", true, [](auto&) {}, std::nullopt},
        {"titolo_senza_piu", false, [&](auto& r) { menu(r, sostituisci(menu_buono(), "/+Lumora", "/Lumora")); },
         std::nullopt},
        {"titolo_due_piu_e_spazi", false,
         [&](auto& r) { menu(r, sostituisci(menu_buono(), "/+Lumora", "  /++Lumora  \r")); }, std::nullopt},
        {"menu_assente", false, [](auto& r) { fs::remove(r / "boot/limine.conf"); }, "limine_senza_voce"},
        {"titolo_minuscolo", false, [&](auto& r) { menu(r, sostituisci(menu_buono(), "/+Lumora", "/+lumora")); },
         "limine_senza_voce"},
        {"titolo_lungo", false, [&](auto& r) { menu(r, sostituisci(menu_buono(), "/+Lumora", "/+Lumora Linux")); },
         "limine_senza_voce"},
        {"voci_fuori_sezione", false,
         [&](auto& r) { menu(r, "/Altro\n" + sostituisci(menu_buono(), "/+Lumora\n", "") + "/Lumora\n"); },
         "kernel_mancante"},
        {"voci_a_tre_barre", false,
         [&](auto& r) {
             // With three slashes the kernel entries sit one level deeper, and no kernel entry is
             // found where the check looks.
             menu(r, sostituisci(sostituisci(menu_buono(), "//linux\n", "///linux\n"), "//linux-lts", "///linux-lts"));
         },
         "kernel_mancante"},
        {"vmlinuz_vuoto", false, [](auto& r) { scrivi(r / "boot/linux/vmlinuz", ""); }, "kernel_mancante"},
        {"modulo_con_punti", false,
         [&](auto& r) {
             scrivi(r / "fuori", "x");
             // The module file exists, yet a path that leaves boot through ".." is refused.
             menu(r, sostituisci(menu_buono(), "boot():/linux/initramfs", "boot():/../fuori"));
         },
         "kernel_mancante"},
        {"modulo_assoluto", false,
         [&](auto& r) { menu(r, sostituisci(menu_buono(), "boot():/linux/initramfs", "boot():///etc/passwd")); },
         "kernel_mancante"},
        {"modulo_link_fuori", false,
         [](auto& r) {
             scrivi(r / "fuori", "x");
             fs::remove(r / "boot/linux/initramfs");
             // A symlink in place of the initramfs that points out of the tree is refused like a
             // missing kernel.
             fs::create_symlink(r / "fuori", r / "boot/linux/initramfs");
         },
         "kernel_mancante"},
        {"senza_moduli", false,
         [&](auto& r) { menu(r, sostituisci(menu_buono(), "module_path: boot():/linux-lts/initramfs\n", "")); },
         "kernel_mancante"},
        {"hash_ammesso", false,
         [&](auto& r) { menu(r, sostituisci(menu_buono(), "linux/vmlinuz\n", "linux/vmlinuz#abc123\n")); },
         std::nullopt},
        {"luks_vuoto", true, [](auto& r) { scrivi(r / "etc/kernel/cmdline", "rd.luks.name= rw\n"); }, "luks_mancante"},
        {"luks_commentato", true, [](auto& r) { scrivi(r / "etc/kernel/cmdline", "  # rd.luks.name=abcd=root\n"); },
         "luks_mancante"},
        {"luks_ignorato_senza_cifratura", false, [](auto& r) { fs::remove(r / "etc/kernel/cmdline"); },
         std::nullopt},
        {"fstab_per_dispositivo", false,
         [](auto& r) { scrivi(r / "etc/fstab", "# UUID=x / btrfs\n/dev/sda2 / btrfs 0 0\nUUID=abcd / btrfs 0 0\n"); },
         "fstab_senza_uuid"},
        {"fstab_uuid_vuoto", false, [](auto& r) { scrivi(r / "etc/fstab", "UUID= / btrfs 0 0\n"); },
         "fstab_senza_uuid"},
        {"fstab_assente", false, [](auto& r) { fs::remove(r / "etc/fstab"); }, "fstab_senza_uuid"},
        {"snapper_cartella", false,
         [](auto& r) {
             fs::remove(r / "etc/snapper/configs/root");
             // A directory where the config file should be reads as empty text, so snapper counts
             // as missing.
             fs::create_directory(r / "etc/snapper/configs/root");
         },
         "snapper_mancante"},
        {"senza_snapshot", false,
         [&](auto& r) { menu(r, sostituisci(menu_buono(), "///1 installazione\n", "///2 altro\n")); },
         "snapshot_installazione_senza_voce"},
    };
    for (const auto& caso : casi) {
        // Each case gets a fresh temporary directory, so no case sees another's changes.
        const prova::CartellaTemporanea cartella;
        const fs::path& radice = cartella.percorso();
        bersaglio_buono(radice);
        caso.guasta(radice);
        const auto leggi = [&](std::string_view relativo) {
            // The checker sees missing, unreadable or non-regular files as empty text rather than
            // as a failure of its own.
            return base::leggi_file_regolare(radice / relativo).value_or(std::string());
        };
        EXPECT_EQ(codice(verifica_installazione(radice, caso.cifratura, leggi)), caso.atteso) << caso.nome;
    }
}

TEST(MenuAvvio, UltimaVoceEAltriCampi) {
    // Entry "a" has two path lines and two module lines, one line without ":" and one with a space
    // before the colon. The menu has no "Snapshots" section.
    const auto menu = lumora::leggi_menu_avvio(
        "/Lumora\n//a\ncomment: x kernel-id=linux y\npath: p1\npath: p2\nmodule_path: m1\nsenza due punti\n"
        "module_path : m2\n//b\ncomment: kernel-id=linux-lts");
    ASSERT_EQ(menu.voci.size(), 2u);
    // The last path line wins, module paths build up in order, and the line with no colon adds
    // nothing.
    EXPECT_EQ(menu.voci[0], (lumora::VoceAvvio{"linux", "p2", {"m1", "m2"}}));
    EXPECT_EQ(menu.voci[1].kernel, "linux-lts");
    EXPECT_TRUE(menu.sezione_vista);
    EXPECT_FALSE(menu.snapshot_visto);
}

}  // namespace
