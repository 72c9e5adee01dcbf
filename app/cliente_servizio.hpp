#pragma once
// The wizard's client of the service: at most one connection, replaced when it breaks. A call
// never waits for a connection: without an open one it starts a background attempt (one at a
// time) and fails at once with `demone`. Each connection's events go to `su_evento` from that
// connection's own thread, in the order the service sent them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "demone.hpp"
#include "lumora/modalita.hpp"

namespace lumora::app {

using GestoreEvento = std::function<void(json)>;

class ClienteServizio : public std::enable_shared_from_this<ClienteServizio> {
public:
    static std::shared_ptr<ClienteServizio> avvia(std::filesystem::path percorso_socket, std::uint32_t tentativi,
                                                  std::chrono::milliseconds pausa_tentativi, GestoreEvento su_evento);

    // Starts a connection thread unless one is running or the stored connection is open.
    void avvia_connessione();
    EsitoChiamata chiama(std::string_view metodo, json parametri);

    // The reply time-out that a call of `metodo` gets on `connessione`: the one of the two that
    // the method's description names.
    static std::chrono::milliseconds attesa_per(const ConnessioneDemone& connessione, std::string_view metodo);

    // Whether a connection thread is trying now (for tests that wait for it).
    bool in_connessione() const { return in_connessione_.load(); }

    ClienteServizio(std::filesystem::path percorso_socket, std::uint32_t tentativi, std::chrono::milliseconds pausa,
                    GestoreEvento su_evento);

private:
    friend void ciclo_connessione(std::filesystem::path, std::chrono::milliseconds, std::uint32_t,
                                  std::weak_ptr<ClienteServizio>);

    std::filesystem::path percorso_socket_;
    std::uint32_t tentativi_;
    std::chrono::milliseconds pausa_tentativi_;
    std::shared_ptr<GestoreEvento> su_evento_;
    std::mutex mutex_connessione_;
    std::shared_ptr<ConnessioneDemone> connessione_;
    std::atomic<bool> in_connessione_{false};
};

void ciclo_connessione(std::filesystem::path percorso_socket, std::chrono::milliseconds pausa,
                       std::uint32_t tentativi, std::weak_ptr<ClienteServizio> cliente);

}  // namespace lumora::app
