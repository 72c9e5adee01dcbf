#pragma once
// Test helpers for the service client: a scripted peer that plays the service on a Unix
// socket, reading request lines and writing whatever the test says.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "cartella_temporanea.hpp"
#include "righe_socket.hpp"

namespace prova {

namespace fs = std::filesystem;

// Listens on `socket`; accetta() takes the next client.
class Pari {
public:
    explicit Pari(const fs::path& socket) {
        ascolto_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
        if (::bind(ascolto_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(ascolto_, 8) != 0)
            std::abort();
    }
    ~Pari() {
        chiudi();
        ::close(ascolto_);
    }
    Pari(const Pari&) = delete;
    Pari& operator=(const Pari&) = delete;

    void accetta() {
        chiudi();
        cliente_ = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
        resto_.clear();
    }
    // The next line from the client without its newline, or nothing at the end.
    std::optional<std::string> riga() { return ricevi_riga(cliente_, resto_); }
    void invia(const std::string& dati) { invia_tutto(cliente_, dati); }
    void chiudi() {
        if (cliente_ >= 0) ::close(cliente_);
        cliente_ = -1;
    }

private:
    int ascolto_ = -1;
    int cliente_ = -1;
    std::string resto_;
};

}  // namespace prova
