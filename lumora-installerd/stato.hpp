#pragma once
// The service's shared state, built once by main and shared by every thread.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "esecutore.hpp"
#include "eventi.hpp"
#include "lumora/modalita.hpp"
#include "lumora/piano.hpp"
#include "lumora/repo.hpp"

namespace lumora {

enum class StatoInstallazione { in_corso = 0, riuscita = 1, fallita = 2 };
std::string_view nome_stato_installazione(StatoInstallazione s);

struct Situazione {
    std::optional<std::string> utente;
    bool accesso_automatico = false;
    bool concluso = false;
    std::optional<Preferenze> preferenze;
    std::optional<StatoInstallazione> installazione;
    // An installa holds the request lock and is checking its plan: an installation may start at
    // any moment, so riavvia refuses as it does while one runs.
    bool installa_in_controllo = false;
    // riavvia has been accepted: the machine is going down, so no installation may start on it,
    // not even once the reboot command has answered.
    bool riavvio_accettato = false;
};

class CodaUscita;  // a connection's bounded outgoing queue (server.hpp)

struct Iscritto {
    std::shared_ptr<CodaUscita> mittente;
    std::shared_ptr<std::atomic<bool>> viva;
    std::uint64_t id = 0;
};

struct Stato {
    Stato(Modalita modalita, std::filesystem::path radice, std::shared_ptr<Esecutore> esecutore, Repo repo);

    const std::filesystem::path radice;
    const Repo repo;
    std::filesystem::path radice_reale;  // set by main before any thread exists
    std::chrono::milliseconds attesa_pacman_init{120'000};
    std::chrono::milliseconds attesa_ora{60'000};
    std::chrono::milliseconds intervallo{1'000};
    const std::shared_ptr<Esecutore> esecutore;
    // Broadcasts an event to every subscriber: the sink the frame hands to the installation job.
    const SegnalaEvento eventi;

    // Lock order: operazione, then situazione; a job's progress record, then iscritti.
    std::mutex mutex_situazione;
    Situazione situazione;

    std::mutex mutex_iscritti;
    std::vector<Iscritto> iscritti;

    std::mutex operazione;  // the request lock, no data

    std::mutex mutex_segreti;
    std::vector<std::string> segreti_installazione;

    const Modalita modalita;
    bool simulazione = false;  // set by main before any thread exists
};

}  // namespace lumora
