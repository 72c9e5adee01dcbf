#pragma once
// Test helpers for line-wise talk over a connected stream socket, as the service's protocol is.

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/types.h>

namespace prova {

// Sends all of `dati`; false when the peer is gone or the socket fails.
inline bool invia_tutto(int fd, std::string_view dati) {
    std::size_t fatto = 0;
    while (fatto < dati.size()) {
        ssize_t n = ::send(fd, dati.data() + fatto, dati.size() - fatto, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        fatto += static_cast<std::size_t>(n);
    }
    return true;
}

// The next line without its line feed, or nothing at the end of input. `resto` holds what was
// received past the last line handed out; keep one per connection.
inline std::optional<std::string> ricevi_riga(int fd, std::string& resto) {
    for (;;) {
        auto a_capo = resto.find('\n');
        if (a_capo != std::string::npos) {
            std::string r = resto.substr(0, a_capo);
            resto.erase(0, a_capo + 1);
            return r;
        }
        char blocco[65536];
        ssize_t n = ::recv(fd, blocco, sizeof blocco, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        resto.append(blocco, static_cast<std::size_t>(n));
    }
}

}  // namespace prova
