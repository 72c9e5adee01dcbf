#pragma once
// Test helpers for the service client: a temporary directory and a scripted peer that plays
// the service on a Unix socket, reading request lines and writing whatever the test says.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace prova {

namespace fs = std::filesystem;

class CartellaTemporanea {
public:
    CartellaTemporanea() {
        std::string modello = (fs::temp_directory_path() / "lumora-app-XXXXXX").string();
        if (!::mkdtemp(modello.data())) std::abort();
        percorso_ = modello;
    }
    ~CartellaTemporanea() {
        std::error_code ec;
        fs::remove_all(percorso_, ec);
    }
    CartellaTemporanea(const CartellaTemporanea&) = delete;
    CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;
    fs::path operator/(const fs::path& p) const { return percorso_ / p; }

private:
    fs::path percorso_;
};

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
    std::optional<std::string> riga() {
        for (;;) {
            auto a_capo = resto_.find('\n');
            if (a_capo != std::string::npos) {
                std::string r = resto_.substr(0, a_capo);
                resto_.erase(0, a_capo + 1);
                return r;
            }
            char blocco[65536];
            ssize_t n = ::recv(cliente_, blocco, sizeof blocco, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            resto_.append(blocco, std::size_t(n));
        }
    }
    void invia(const std::string& dati) {
        std::size_t fatto = 0;
        while (fatto < dati.size()) {
            ssize_t n = ::send(cliente_, dati.data() + fatto, dati.size() - fatto, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;
            fatto += std::size_t(n);
        }
    }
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
