#pragma once
// The guardian of the service's commands (`lumora-custode`): a child process of the service that
// starts every command as its own child and is their subreaper, so that whatever a command
// leaves behind (a daemon, a process in a session of its own, a subprocess whose parent died)
// becomes the guardian's child. This file is the service's side of it and the policy: what is
// ended when.
//
// - A command of the installation job (started by a thread inside an AmbitoLavoro) runs under a
//   collector of its own (`lumora-raccolta`), a short-lived subreaper between the guardian and
//   the command. When the command exits, the collector ends everything the command left below it
//   (SIGTERM to each process and its group, `grazia_lavoro`, then SIGKILL until nothing is left)
//   and only then sends back the command's status, so the job never goes on, nor sends `esito`,
//   beside a leftover. Other commands (`reti`, `salva_log`'s mount, …) keep what they leave
//   (a FUSE daemon of a mount must live on) until the service ends.
// - The service's end: SIGTERM to everything the guardian holds, `grazia_fine` for the commands,
//   then the guardian kills what is left and ends; after a SIGKILL of the service the guardian
//   sees its channel close and kills everything at once. A collector whose guardian dies ends its
//   command's tree the same way before it ends itself.
// - The guardian killed alone: the service is a subreaper too, so what the guardian leaves comes
//   to the service, which kills it (nothing else of the service's is its child), fails the
//   commands of the job that ran (a job that saw its guardian go fails at its next command), and
//   starts a new guardian; when that cannot start, it ends in order as on SIGTERM.
// - A guardian that does not confirm a command's start within `attesa_avvio` (stopped, say) is
//   killed and replaced the same way, and that call fails.
// - The start-up lock (main.cpp) is held by the guardian and every collector too, through a
//   descriptor they inherit (closed at the commands' exec), so that a next start waits until
//   everything of this run has ended.
//
// What it assumes of the system: Linux ≥ 5.3 (pidfd_open, pidfd_send_signal; without
// close_range, before 5.9, or its CLOEXEC flag, before 5.11, descriptors are closed one by one),
// /proc mounted, PR_SET_CHILD_SUBREAPER allowed, and that nothing else in the service forks or
// reaps children (the watcher reaps every child but the guardian while it ends what a lost
// guardian left).
//
// The channel: a SOCK_SEQPACKET pair; one request per command (a header, the paths, argv and
// envp as NUL-ended strings, at most 128 KiB and 8192 strings) with five descriptors; the answer
// comes on the start pipe: nothing (it closed at the exec) or one ErroreAvvio. At most 512
// commands (collectors included) run at once. Codes of avvia_comando's errors, all `interno` on
// the wire: "comando_troppo_lungo", "richiesta_non_valida" (the guardian could not read the
// request), "troppi_comandi", "servizio_in_chiusura", "custode_non_risponde" (no answer within
// the deadline), "custode_perso" (the guardian went away, or the job's guardian is not this one),
// "custode_non_avviato", "sorveglianza" (no watcher thread), and the system's "fork", "execve",
// "sendmsg", "poll", "read", "pipe2", "socketpair", "open", "pidfd_open", "prctl" with errno.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/descrittore.hpp"
#include "lumora/errore.hpp"

namespace lumora {

// The policy's times.
inline constexpr std::chrono::milliseconds grazia_fine{3000};     // the service's end, before SIGKILL
inline constexpr std::chrono::milliseconds grazia_lavoro{2000};   // a job command's leftovers, before SIGKILL
inline constexpr std::chrono::milliseconds attesa_avvio{5000};    // the guardian's answer to a start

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
// the command has ended (for a job command: and its leftovers with it); `fine` then gives its
// wait status. Dropping the record lets the service's orderly end stop waiting for it; a job
// command's record waits first for its end.
class ComandoAvviato {
public:
    ComandoAvviato(ComandoAvviato&& altro) noexcept = default;
    ComandoAvviato& operator=(ComandoAvviato&&) = delete;
    ComandoAvviato(const ComandoAvviato&) = delete;
    ~ComandoAvviato();
    int descrittore() const { return esito_.get(); }
    // The wait status of the ended command; "custode_perso" when the guardian or the collector
    // went away first (once the service has ended what they left).
    RisultatoIO<int> fine();

    struct Guardiano;  // the guardian that started it

private:
    friend RisultatoIO<ComandoAvviato> avvia_comando(const RichiestaComando& richiesta);
    ComandoAvviato(base::Descrittore esito, std::shared_ptr<Guardiano> guardiano, bool del_lavoro)
        : esito_(std::move(esito)), guardiano_(std::move(guardiano)), del_lavoro_(del_lavoro) {}
    base::Descrittore esito_;  // empty once moved from: the record then counts for nothing
    std::shared_ptr<Guardiano> guardiano_;
    bool del_lavoro_ = false;
    bool finito_ = false;
};

struct OpzioniCustode {
    int blocco = -1;            // the start-up lock, which the guardian keeps a copy of; -1: none
    bool sorvegliato = false;   // the service's own: a subreaper, which replaces a lost guardian
};

// Starts the guardian of this process if it has none yet. The service calls it while it has
// only its main thread, `sorvegliato`; a process that never does gets an unwatched one at its
// first command, and a new one when that one has died.
RisultatoIO<void> avvia_custode(const OpzioniCustode& opzioni);

// Starts a command through the guardian and waits until its exec has succeeded or failed, at
// most `attesa_avvio`.
RisultatoIO<ComandoAvviato> avvia_comando(const RichiestaComando& richiesta);

// The commands that this thread starts while the record lives are the installation job's: each
// ends its leftovers before its status comes back, and once the guardian the job began with is
// gone each fails with "custode_perso". One per job thread; not movable.
class AmbitoLavoro {
public:
    AmbitoLavoro();
    ~AmbitoLavoro();
    AmbitoLavoro(const AmbitoLavoro&) = delete;
    AmbitoLavoro& operator=(const AmbitoLavoro&) = delete;
    std::uint64_t generazione() const { return generazione_; }

private:
    std::uint64_t generazione_ = 0;  // of the guardian the job began with; 0: none yet
    AmbitoLavoro* precedente_ = nullptr;
};

// The service's orderly end: from this call on no command starts; every process below the
// guardian gets SIGTERM, the call waits up to `attesa` for the running commands, then the
// guardian kills whatever is left and the call waits up to `attesa` again for it to end; a
// guardian still there then is killed, and what it left with it. An error when something was
// still running at a deadline.
RisultatoIO<void> termina_comandi(std::chrono::milliseconds attesa);

}  // namespace lumora
