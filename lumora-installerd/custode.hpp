#pragma once
// The guardian of the service's commands: a child process of the service that starts every
// command as its own child and is their subreaper, so that whatever a command leaves behind
// (a daemon, a process in a session of its own, a subprocess whose parent died) becomes the
// guardian's child. It outlives the service by a moment, whatever ends the service: when its
// channel to the service closes (the service exited, SIGKILL included) it kills every process
// below it, in rounds until it has no child left, and only then ends. It signals only its own
// children, which no one else can reap, so never a reused pid.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "base/descrittore.hpp"
#include "lumora/errore.hpp"

namespace lumora {

// What the guardian needs to start one command; the child's three standard descriptors are
// passed to it and stay the caller's.
struct RichiestaComando {
    std::vector<std::string> percorsi;   // the paths exec tries, in order
    std::vector<std::string> argomenti;  // argv, the program first
    std::vector<std::string> ambiente;   // envp
    std::optional<mode_t> maschera;      // the command's file-creation mask; none: the guardian's
    int ingresso = -1, uscita = -1, errore = -1;
};

// One command the guardian has started (its exec succeeded). The descriptor turns readable when
// the command has ended; `fine` then gives its wait status. Dropping the record lets the
// service's orderly end stop waiting for it.
class ComandoAvviato {
public:
    ComandoAvviato(ComandoAvviato&& altro) noexcept = default;
    ComandoAvviato& operator=(ComandoAvviato&&) = delete;
    ComandoAvviato(const ComandoAvviato&) = delete;
    ~ComandoAvviato();
    int descrittore() const { return esito_.get(); }
    // The wait status of the ended command; an error when the guardian went away first.
    RisultatoIO<int> fine();

private:
    friend RisultatoIO<ComandoAvviato> avvia_comando(const RichiestaComando& richiesta);
    explicit ComandoAvviato(base::Descrittore esito) : esito_(std::move(esito)) {}
    base::Descrittore esito_;  // empty once moved from: the record then counts for nothing
};

// Starts the guardian of this process if it has none yet. The service calls it while it has
// only its main thread; a process that never does gets one at its first command.
RisultatoIO<void> avvia_custode();

// Starts a command through the guardian and waits until its exec has succeeded or failed.
RisultatoIO<ComandoAvviato> avvia_comando(const RichiestaComando& richiesta);

// The service's orderly end: from this call on no command starts; every process below the
// guardian gets SIGTERM, the call waits up to `attesa` for the running commands, then the
// guardian kills whatever is left and the call waits up to `attesa` again for it to end.
// True when everything ended in time.
bool termina_comandi(std::chrono::milliseconds attesa);

// The record of this process's guardian, run/lumora/custode-<mode> below the root: its pid, its
// start time and the boot it runs in, for the next start of the service in that mode.
RisultatoIO<void> registra_custode(const std::filesystem::path& radice, std::string_view modo);

// Waits up to `attesa` until the guardian named by the record that an earlier run in that mode
// left below the root has ended, and with it everything it was ending. A record that names no
// living guardian of this boot (the pid is gone, or another process has it now) is nothing to
// wait for. False when the guardian is still there at the deadline.
bool attendi_custode_precedente(const std::filesystem::path& radice, std::string_view modo,
                                std::chrono::milliseconds attesa);

}  // namespace lumora
