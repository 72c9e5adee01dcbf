#pragma once
// A file descriptor that is owned once, and the thin system-call wrappers that read and write
// through it. Every descriptor opened here is O_CLOEXEC from birth.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/un.h>

#include "base/risultato.hpp"

namespace base {

// A move-only descriptor that closes once. close is never retried: on Linux the descriptor is
// gone even when close reports EINTR.
class Descrittore {
public:
    Descrittore() = default;
    explicit Descrittore(int fd) : fd_(fd) {}
    Descrittore(Descrittore&& altro) noexcept : fd_(std::exchange(altro.fd_, -1)) {}
    Descrittore& operator=(Descrittore&& altro) noexcept;
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    ~Descrittore();
    int get() const { return fd_; }
    int rilascia() { return std::exchange(fd_, -1); }
    void chiudi() { *this = Descrittore(); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The two ends of a pipe.
struct Tubo {
    Descrittore lettura, scrittura;
};

// pipe2(2), both ends close-on-exec. Errors name the call ("pipe2") with its errno.
Risultato<Tubo> crea_tubo();

// open(2) read-only. Errors name the call ("open") with its errno.
Risultato<Descrittore> apri_lettura(const std::filesystem::path& percorso);

// open(2) read-only without following a link at the last name and without blocking (the open
// of a FIFO returns at once instead of waiting for a writer); `cartella` >= 0 makes it openat(2)
// relative to that directory. Errors name the call ("open" or "openat") with its errno.
Risultato<Descrittore> apri_senza_link(const std::filesystem::path& percorso, int cartella = -1);

// fstat(2) of the descriptor, refusing anything but a regular file ("fstat" with its errno, or
// "file_non_regolare"). Gives the file's size.
Risultato<std::size_t> verifica_regolare(int fd);

// read(2) until the end, retrying EINTR. More than `limite` bytes is the error
// "troppo_grande"; a failed read is "read" with its errno.
Risultato<std::string> leggi_tutto(int fd, std::size_t limite = std::numeric_limits<std::size_t>::max());

// How the bytes are handed to the kernel.
enum class Scrittura {
    write,               // write(2), for any descriptor
    invio,               // send(2) with MSG_NOSIGNAL, for a socket: a peer that has gone is the error
                         // EPIPE, never the signal; a send time-out on the socket is EAGAIN
    invio_senza_attesa,  // the same with MSG_DONTWAIT: a socket with no room is EAGAIN at once
};

// What a write did: the bytes written from the start of the data, and the failure that
// stopped it before the end, if one did.
struct Scritti {
    std::size_t byte = 0;
    Risultato<void> esito;
};

// Writes from the start of `dati` until every byte is written or a call fails, retrying EINTR.
// A failed call is the error naming it ("write" or "send") with its errno; a call that takes no
// byte at all, which would otherwise be asked again for ever, is "scrittura_nulla".
Scritti scrivi_quanto_puoi(int fd, std::string_view dati, Scrittura modo);

// scrivi_quanto_puoi for callers that only care whether everything went.
Risultato<void> scrivi_tutto(int fd, std::string_view dati, Scrittura modo = Scrittura::write);

// A new Unix stream socket (close-on-exec) connected to `indirizzo`; errors name the call
// ("socket" or "connect") with its errno. connect is retried on EINTR: an interrupted connect of
// a Unix socket is still waiting for room in the listener's queue and has joined nothing, so the
// retry is a fresh attempt (a TCP socket would carry on connecting instead).
Risultato<Descrittore> connetti_unix(const sockaddr_un& indirizzo);

// The bytes of the regular file at `percorso`, opened by apri_senza_link and checked by
// verifica_regolare; nothing when it is missing, is anything but a regular file at its last
// name (a FIFO, socket, device, directory or symbolic link), cannot be read, or holds more than
// `limite` bytes. Links in the directories above are followed.
std::optional<std::string> leggi_file_regolare(const std::filesystem::path& percorso,
                                               std::size_t limite = std::numeric_limits<std::size_t>::max());

}  // namespace base
