#include "lumora/archinstall.hpp"

#include <cstdio>
#include <cstdlib>

#include "lumora/hardware.hpp"

namespace lumora {

using nlohmann::json;

namespace {

constexpr std::uint64_t mib = 1024 * 1024;
// MiB 0 stays free, the EFI partition takes MiB 1-4096, and the disk's last whole MiB stays
// free for the backup GPT: what is left over belongs to the root.
constexpr std::uint64_t mib_riservati = 4098;
constexpr std::uint64_t mib_efi = 4096;
constexpr std::uint64_t inizio_radice = 4097;

json partizione_efi() {
    return {
        {"btrfs", json::array()},
        {"dev_path", nullptr},
        {"flags", json::array({"boot", "esp"})},
        {"fs_type", "fat32"},
        {"mount_options", json::array()},
        {"mountpoint", "/boot"},
        {"obj_id", id_partizione_efi},
        {"size", misura_mib(mib_efi)},
        {"start", misura_mib(1)},
        {"status", "create"},
        {"type", "primary"},
    };
}

json partizione_radice(std::uint64_t dimensione) {
    const std::uint64_t intere = dimensione / mib;
    const std::uint64_t taglia = intere > mib_riservati ? intere - mib_riservati : 0;
    return {
        {"btrfs", sottovolumi_btrfs()},
        {"dev_path", nullptr},
        {"flags", json::array()},
        {"fs_type", "btrfs"},
        {"mount_options", json::array({"noatime", "compress=zstd:1"})},
        {"mountpoint", nullptr},
        {"obj_id", id_partizione_radice},
        {"size", misura_mib(taglia)},
        {"start", misura_mib(inizio_radice)},
        {"status", "create"},
        {"type", "primary"},
    };
}

json configurazione_dischi(const PianoInstallazione& piano, const Disco& disco) {
    json modifica = {
        {"device", disco.percorso},
        {"partitions", json::array({partizione_efi(), partizione_radice(disco.dimensione)})},
        {"wipe", true},
    };
    json dischi = {
        {"config_type", "default_layout"},
        {"device_modifications", json::array({std::move(modifica)})},
    };
    if (piano.cifratura)
        dischi["disk_encryption"] = {
            {"encryption_type", "luks"},
            {"iter_time", 2000},
            {"partitions", json::array({id_partizione_radice})},
        };
    return dischi;
}

json pacchetti(bool nvidia) {
    // Both microcode packages and both Vulkan drivers go on every machine: the disk may well
    // move to another one.
    json lista = json::array({"openssh", "sudo",        "nano",         "git",  "snap-pac",      "dosfstools",
                  "amd-ucode", "intel-ucode", "sof-firmware", "mesa", "vulkan-radeon", "vulkan-intel"});
    if (nvidia)
        for (const char* nome : {"nvidia-open", "nvidia-open-lts", "nvidia-utils"})
            lista.push_back(nome);
    return lista;
}

std::string testo_repo(const Repo& repo) {
    auto testo = serializza_repo(repo);
    if (!testo) {
        // Four plain strings always serialise; anything else is a broken invariant.
        std::fputs("Repo contiene soltanto stringhe serializzabili\n", stderr);
        std::abort();
    }
    return std::move(*testo);
}

json comandi_personalizzati(const PianoInstallazione& piano, const Repo& repo) {
    const std::string blocco_pacman = "\n[" + repo.nome + "]\nServer = " + repo.server + "\n";
    return json::array({
        "curl -fsS -o /root/lumora-repo.asc -- " + virgolette_shell(repo.url_chiave) +
            " && pacman-key --add /root/lumora-repo.asc && pacman-key --lsign-key " +
            virgolette_shell(repo.impronta),
        "printf '%s' " + virgolette_shell(blocco_pacman) + " >> /etc/pacman.conf",
        "install -d -m 755 /etc/lumora-installer && printf '%s' " + virgolette_shell(testo_repo(repo)) +
            " > /etc/lumora-installer/repo.toml && chmod 644 /etc/lumora-installer/repo.toml",
        "pacman -Syu --noconfirm lumora-setup",
        std::string("lumora-setup desktop --primo-avvio --blocco-spegnimento=") +
            (piano.blocco_spegnimento ? "si" : "no"),
    });
}

}  // namespace

json misura_mib(std::uint64_t n) {
    return {
        {"sector_size", {{"unit", "B"}, {"value", 512}}},
        {"unit", "MiB"},
        {"value", n},
    };
}

json sottovolumi_btrfs() {
    static constexpr std::pair<const char*, const char*> voci[] = {
        {"@", "/"},           {"@home", "/home"},   {"@root", "/root"}, {"@srv", "/srv"},
        {"@cache", "/var/cache"}, {"@tmp", "/var/tmp"}, {"@log", "/var/log"}, {"@snapshots", "/.snapshots"},
    };
    json lista = json::array();
    for (const auto& [nome, punto] : voci) lista.push_back({{"mountpoint", punto}, {"name", nome}});
    return lista;
}

std::string nome_host_casuale(std::uint8_t primo, std::uint8_t secondo) {
    char testo[16];
    std::snprintf(testo, sizeof testo, "lumora-%02x%02x", static_cast<unsigned>(primo), static_cast<unsigned>(secondo));
    return testo;
}

std::string virgolette_shell(std::string_view testo) {
    std::string parola = "'";
    for (char c : testo) {
        if (c == '\'')
            parola += "'\"'\"'";
        else
            parola += c;
    }
    parola += '\'';
    return parola;
}

json configurazione_archinstall(const PianoInstallazione& piano, const Disco& disco, const Repo& repo,
                                const Hardware& hardware) {
    return {
        {"archinstall-language", "English"},
        {"audio_config", {{"audio", "pipewire"}}},
        {"bootloader_config", {{"bootloader", "Limine"}, {"removable", true}, {"uki", false}}},
        {"custom_commands", comandi_personalizzati(piano, repo)},
        {"disk_config", configurazione_dischi(piano, disco)},
        {"hostname", piano.hostname},
        {"kernels", json::array({"linux", "linux-lts"})},
        {"locale_config", {{"kb_layout", piano.tastiera}, {"sys_enc", "UTF-8"}, {"sys_lang", piano.lingua}}},
        {"network_config", {{"type", "nm"}}},
        {"ntp", true},
        {"packages", pacchetti(hardware.nvidia)},
        {"pacman_config", {{"parallel_downloads", 5}}},
        {"profile_config", {{"gfx_driver", nullptr}, {"greeter", nullptr}, {"profile", {{"main", "Minimal"}}}}},
        {"services", json::array()},
        {"swap", {{"algorithm", "zstd"}, {"enabled", true}}},
        {"timezone", piano.fuso},
        {"version", "4.5"},
    };
}

}  // namespace lumora
