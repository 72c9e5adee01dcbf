#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "esecutore.hpp"
#include "file.hpp"
#include "base/utf8.hpp"

namespace lumora {

namespace {

constexpr std::string_view ssid_simulato = "Lumora simulata";
constexpr std::string_view nome_connessione_simulata = "lumora-Lumora simulata";
constexpr std::string_view prefisso_psk = "802-11-wireless-security.psk:";

using Argomenti = std::vector<std::string>;

Uscita riuscita(std::string uscita = {}) { return Uscita{std::move(uscita), {}, 0}; }

// nmcli's way of failing, with the texts that the network methods recognise.
Uscita fallimento_nmcli(std::string messaggio) { return Uscita{{}, std::move(messaggio), 10}; }

bool ha_coppia(const Argomenti& a, std::string_view primo, std::string_view secondo) {
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] == primo && a[i + 1] == secondo) return true;
    return false;
}

// The argument after the first occurrence of `chiave` that has one.
std::optional<std::string> dopo(const Argomenti& a, std::string_view chiave) {
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] == chiave) return a[i + 1];
    return std::nullopt;
}

RisultatoIO<std::string> leggi_tutto(const std::string& percorso) {
    auto file = TRY(base::apri_lettura(percorso));
    auto testo = TRY(base::leggi_tutto(file.get()));
    if (!base::utf8_valido(testo)) return std::unexpected(ErroreIO::di("utf8_non_valido"));
    return testo;
}

// The parent as a path library without a root would see it: "" has none, "/" has none.
std::optional<std::filesystem::path> genitore(const std::filesystem::path& p) {
    if (p.empty() || p == p.root_path()) return std::nullopt;
    return p.parent_path();
}

}  // namespace

RisultatoIO<Uscita> EsecutoreSimulato::esegui(const std::vector<std::string>& a,
                                              const std::optional<std::string>&) {
    if (a.empty()) return std::unexpected(ErroreIO::di("comando_vuoto"));
    const std::string& programma = a[0];

    if (programma == "curl") return riuscita();
    if (programma == "lsblk" || programma == "findmnt" || programma == "localectl" ||
        (programma == "timedatectl" && a.size() > 1 && a[1] == "list-timezones"))
        return reale_.esegui(a, std::nullopt);
    if (programma == "timedatectl") return riuscita("yes\n");
    if (programma == "openssl") return riuscita("$6$fakesaltx$hnbq\n");
    if (programma == "systemctl") return riuscita("active\n");

    if (programma == "archinstall") {
        auto config = dopo(a, "--config");
        if (!config) return std::unexpected(ErroreIO::di("config_simulato_mancante"));
        std::optional<std::filesystem::path> radice = std::filesystem::path(*config);
        for (int i = 0; i < 3 && radice; ++i) radice = genitore(*radice);
        if (!radice) return std::unexpected(ErroreIO::di("radice_simulata_mancante"));
        std::string registro;
        for (std::string_view riga : {"Creating partitions: /dev/simulato", "Installing packages: ['base', 'linux']",
                                      "Adding bootloader Limine"}) {
            registro += riga;
            registro += '\n';
            TRY(scrivi_file_privato(*radice, "var/log/archinstall/install.log", registro));
            // Paced so that the log watcher, polling once a second, sees each phase in turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        return riuscita();
    }

    if (programma != "nmcli" || a.size() == 1) return riuscita();

    if (ha_coppia(a, "STATE", "general")) return riuscita(attivata_.load() ? "connected\n" : "disconnected\n");
    if (ha_coppia(a, "wifi", "list"))
        return riuscita(std::string(ssid_simulato) + ":87:WPA2:" + (attivata_.load() ? "yes" : "no") + "\n");
    if (ha_coppia(a, "connection", "add")) {
        auto uuid = dopo(a, "connection.uuid");
        auto ssid = dopo(a, "ssid");
        if (uuid && ssid) {
            std::lock_guard blocco(mutex_);
            connessioni_simulate_[*uuid] = *ssid;
        }
        return riuscita();
    }
    if (ha_coppia(a, "connection", "delete")) {
        if (auto uuid = dopo(a, "uuid")) {
            std::lock_guard blocco(mutex_);
            connessioni_simulate_.erase(*uuid);
        }
        return riuscita();
    }
    if (ha_coppia(a, "wifi", "connect") || ha_coppia(a, "connection", "up")) {
        bool trovata = false;
        if (auto uuid = dopo(a, "uuid")) {
            std::lock_guard blocco(mutex_);
            auto voce = connessioni_simulate_.find(*uuid);
            trovata = voce != connessioni_simulate_.end() && voce->second == ssid_simulato;
        } else {
            for (const auto& x : a)
                if (x == ssid_simulato || x == nome_connessione_simulata) trovata = true;
        }
        if (!trovata) return fallimento_nmcli("No network with SSID");
        if (auto file = dopo(a, "passwd-file")) {
            auto testo = TRY(leggi_tutto(*file));
            // Every password is accepted: only the shape of the file is checked.
            if (!testo.starts_with(prefisso_psk)) return fallimento_nmcli("Secrets were required");
        }
        attivata_.store(true);
        return riuscita();
    }
    return riuscita();
}

}  // namespace lumora
