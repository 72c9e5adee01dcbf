#pragma once
// Test helpers for the service client: a scripted peer that plays the service on a Unix
// socket, reading request lines and writing whatever the test says, and deadlines for every
// wait, so that a fault fails its test with a message instead of hanging it.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cartella_temporanea.hpp"
#include "righe_socket.hpp"

namespace prova {

namespace fs = std::filesystem;

// How long a test waits for anything that a healthy run does at once, even on a busy machine.
inline constexpr std::chrono::seconds scadenza{20};
// The reply time-out of calls whose answer must come from something other than the time-out:
// well beyond `scadenza`, so a call still waiting at the deadline shows the fault.
inline constexpr std::chrono::seconds attesa_lunga{60};

// The value of `futuro` once it is ready; a failure naming `cosa` when it is not ready by the
// deadline (then the value still comes, when the call's own time-out ends it).
template <typename T>
T entro_scadenza(std::future<T>& futuro, const char* cosa) {
    if (futuro.wait_for(scadenza) != std::future_status::ready)
        ADD_FAILURE() << cosa << ": no outcome within " << scadenza.count() << " s";
    return futuro.get();
}

// Runs `lavoro`, which must own whatever it uses, on a thread of its own and gives its value;
// nothing, with a failure naming `cosa`, at the deadline. A thread that never ends is left
// behind, blocked, until the test program exits.
template <typename F>
auto su_thread_entro_scadenza(F lavoro, const char* cosa) -> std::optional<std::invoke_result_t<F&>> {
    using Valore = std::invoke_result_t<F&>;
    auto promessa = std::make_shared<std::promise<Valore>>();
    auto futuro = promessa->get_future();
    std::thread([promessa, lavoro = std::move(lavoro)]() mutable { promessa->set_value(lavoro()); }).detach();
    if (futuro.wait_for(scadenza) != std::future_status::ready) {
        ADD_FAILURE() << cosa << ": no outcome within " << scadenza.count() << " s";
        return std::nullopt;
    }
    return futuro.get();
}

// Waits until `condizione` holds; false, with a failure naming `cosa`, at the deadline.
template <typename F>
bool attendi_che(F condizione, const char* cosa) {
    auto fine = std::chrono::steady_clock::now() + scadenza;
    while (!condizione()) {
        if (std::chrono::steady_clock::now() > fine) {
            ADD_FAILURE() << cosa << ": not within " << scadenza.count() << " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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

    // The next client, waiting up to the deadline; false (and a failure) when none came.
    bool accetta() {
        chiudi();
        resto_.clear();
        pollfd attesa{ascolto_, POLLIN, 0};
        int pronti;
        do {
            pronti = ::poll(&attesa, 1, int(std::chrono::milliseconds(scadenza).count()));
        } while (pronti < 0 && errno == EINTR);
        if (pronti <= 0) {
            ADD_FAILURE() << "the peer: no client connected within " << scadenza.count() << " s";
            return false;
        }
        cliente_ = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
        if (cliente_ < 0) {
            ADD_FAILURE() << "the peer: accept failed: " << std::strerror(errno);
            return false;
        }
        // Reads and writes give up at the deadline too.
        timeval tempo{};
        tempo.tv_sec = scadenza.count();
        ::setsockopt(cliente_, SOL_SOCKET, SO_RCVTIMEO, &tempo, sizeof tempo);
        ::setsockopt(cliente_, SOL_SOCKET, SO_SNDTIMEO, &tempo, sizeof tempo);
        return true;
    }
    // The next line from the client without its newline; nothing at the end of the stream, or
    // at the deadline (with a failure).
    std::optional<std::string> riga() {
        errno = 0;
        auto r = ricevi_riga(cliente_, resto_);
        if (!r && (errno == EAGAIN || errno == EWOULDBLOCK))
            ADD_FAILURE() << "the peer: no line from the client within " << scadenza.count() << " s";
        return r;
    }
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
