#include "risposta_diretta.hpp"

#include <cerrno>

#include <sys/socket.h>

namespace lumora {

bool RispostaDiretta::invia(std::string risposta) {
    if (!coda_.prendi_socket()) return coda_.prova_invia(std::move(risposta));
    risposta.push_back('\n');
    std::size_t scritti = 0;
    while (scritti < risposta.size()) {
        ssize_t n = ::send(fd_, risposta.data() + scritti, risposta.size() - scritti, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        scritti += static_cast<std::size_t>(n);
    }
    risposta.erase(0, scritti);
    return coda_.rilascia(std::move(risposta));
}

}  // namespace lumora
