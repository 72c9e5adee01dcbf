#pragma once
// Processes: the reader of /proc/<pid>/stat, a process's descriptor (pidfd), the set-up of a
// forked child before its exec, and the ending of everything below a subreaper.
//
// The functions marked "async-signal-safe" work on fixed buffers and make only system calls:
// a process forked from a threaded one (whose other threads may have held the allocator's locks
// at that moment) can call them before it execs, or instead of ever doing so. Their errors are
// errno values for that reason (an `Errore` would allocate its text).
//
// What they assume of the system: Linux with /proc mounted, pidfd_open (5.3) and
// PR_SET_CHILD_SUBREAPER (3.4).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include <sys/types.h>

#include "base/descrittore.hpp"
#include "base/risultato.hpp"

namespace base {

// What /proc/<pid>/stat says of a process.
struct StatProcesso {
    char nome[64];         // the name the kernel gives it (at most 15 bytes today), NUL-ended
    char stato;            // the state letter: R, S, D, Z, T, X, …
    pid_t genitore;        // field 4
    pid_t gruppo;          // field 5, the process group
    std::uint64_t avvio;   // field 22, the start time in clock ticks after boot
};

// Reads /proc/<pid>/stat. The name, in parentheses, may hold anything, spaces and parentheses
// included: the fields are read after its last ')'. The errno of the failed call, or EINVAL for
// a text that does not read. Async-signal-safe.
Risultato<StatProcesso, int> leggi_stat(pid_t pid);

// pidfd_open(2) of `pid`, close-on-exec. For a child of the caller that no other thread reaps,
// the descriptor names that child and no later holder of its pid.
Risultato<Descrittore> apri_pidfd(pid_t pid);

// Waits up to `attesa` (none: for ever) for the process of the pidfd to end. True once it has
// ended (it may still be unreaped), false at the deadline; an error of poll(2). Async-signal-safe
// apart from the error record.
Risultato<bool> attendi_pidfd(int pidfd, std::optional<std::chrono::milliseconds> attesa);

// Sends `segnale` to every child of the calling process, and to the process group
// of each of those children that leads one. Safe against a reused pid only when no other thread
// reaps children of this process meanwhile: a child stays one until its parent reaps it, and a
// group id is its unreaped leader's pid. Async-signal-safe.
void segnala_figli(int segnale);

// Called for each child that the functions below reap, with its wait status.
using Raccolto = void (*)(pid_t pid, int stato, void* dati);

// Reaps every child of the calling process that has ended, without waiting. False once the
// process has no child at all. The same assumption on reaping as segnala_figli.
// Async-signal-safe.
bool raccogli_finiti(Raccolto raccolto, void* dati);

// Kills every child of the calling process in rounds: each round SIGKILLs the children and
// their groups, whose own children then become the caller's when it is a subreaper; it ends
// when no child is left (waitpid gives ECHILD). Blocks for as long as a child takes to die (one in uninterruptible sleep
// holds it). The same assumption on reaping as segnala_figli. Async-signal-safe.
void uccidi_figli(Raccolto raccolto, void* dati);

// Ends every child of the calling process: SIGTERM to each child and its group, up to `grazia`
// for them to end (reaping each as it does), then uccidi_figli. The grace is waited for with
// sigtimedwait on SIGCHLD, so the caller must be single-threaded with SIGCHLD blocked.
// Async-signal-safe.
void termina_figli(std::chrono::milliseconds grazia, Raccolto raccolto, void* dati);

// How esegui_programma turns a freshly forked child into the program.
struct OpzioniProgramma {
    char* const* percorsi = nullptr;  // the paths exec tries, in order, as execvp would
    std::size_t n_percorsi = 0;
    char* const* argv = nullptr;      // NULL-ended
    char* const* envp = nullptr;      // NULL-ended
    int ingresso = -1, uscita = -1, errore = -1;  // become 0, 1 and 2; each must be above 2
    int tieni = -1;  // the one descriptor above 2 left open until the exec (close-on-exec itself)
    int segnale_morte_genitore = 0;  // PR_SET_PDEATHSIG, when not 0
    pid_t genitore = -1;             // with it: the parent the child must still have, else it ends
    bool gruppo_proprio = false;     // a process group of its own (setpgid(0, 0))
    std::optional<mode_t> maschera;  // the file-creation mask; none: the parent's
};

// Closes every descriptor from `primo` up: close_range(2) where the kernel has it (5.9), else
// one by one up to RLIMIT_NOFILE. Async-signal-safe.
void chiudi_da(int primo);

// In a child just forked: the parent-death signal (and the check that the parent is still the
// one expected), the group, an empty signal mask and SIGPIPE's default action, the three
// standard descriptors, every other descriptor but `tieni` closed at exec, the mask, then exec
// of each path in turn. Returns only when it failed, with the errno (ENOENT after every path
// was missing, EACCES when one was not executable and the others missing); the caller reports
// it and _exits. Async-signal-safe.
int esegui_programma(const OpzioniProgramma& opzioni);

}  // namespace base
