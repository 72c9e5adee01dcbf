#pragma once
// What the benchmarks of the real service share: starting `lumora-installerd --simula` on a
// socket of its own and talking to it line by line over plain descriptors. Reading a line
// allocates nothing once the buffers have grown, so the client adds little to what is measured.
// The including program defines LUMORA_INSTALLERD and LUMORA_REPO_DEMO.

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace banco {

inline sockaddr_un indirizzo(const std::string& percorso) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, percorso.c_str(), sizeof a.sun_path - 1);
    return a;
}

// A connected descriptor, or -1 when nobody accepts on `percorso`.
inline int connetti(const std::string& percorso) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto a = indirizzo(percorso);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// False when the peer is gone.
inline bool scrivi_tutto(int fd, const char* dati, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::send(fd, dati, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        dati += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// The next line without its line feed into `riga`; false at the end of input. `resto` keeps
// what came past that line: one per connection.
inline bool leggi_riga(int fd, std::string& resto, std::string& riga) {
    for (;;) {
        auto a_capo = resto.find('\n');
        if (a_capo != std::string::npos) {
            riga.assign(resto, 0, a_capo);
            resto.erase(0, a_capo + 1);
            return true;
        }
        char blocco[4096];
        ssize_t k = ::recv(fd, blocco, sizeof blocco, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        resto.append(blocco, static_cast<std::size_t>(k));
    }
}

// Starts the service in installer mode on the demo repository, listening on `socket`, with its
// simulated root under `cartella` (its TMPDIR). Gives the child's pid.
inline pid_t avvia_servizio(const std::string& cartella, const std::string& socket) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TMPDIR", cartella.c_str(), 1);
        ::execl(LUMORA_INSTALLERD, LUMORA_INSTALLERD, "--modalita", "installer", "--simula", "--repo",
                LUMORA_REPO_DEMO, "--socket", socket.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Waits for the service's socket to answer and gives that first connection; -1 when the service
// ended first.
inline int attendi_servizio(pid_t pid, const std::string& socket) {
    for (;;) {
        int fd = connetti(socket);
        if (fd >= 0) return fd;
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace banco
