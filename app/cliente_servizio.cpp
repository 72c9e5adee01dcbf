#include "cliente_servizio.hpp"

#include <thread>

namespace lumora::app {

ClienteServizio::ClienteServizio(std::filesystem::path percorso_socket, std::uint32_t tentativi,
                                 std::chrono::milliseconds pausa, GestoreEvento su_evento)
    : percorso_socket_(std::move(percorso_socket)),
      tentativi_(tentativi),
      pausa_tentativi_(pausa),
      su_evento_(std::make_shared<GestoreEvento>(std::move(su_evento))) {}

std::shared_ptr<ClienteServizio> ClienteServizio::avvia(std::filesystem::path percorso_socket,
                                                        std::uint32_t tentativi,
                                                        std::chrono::milliseconds pausa_tentativi,
                                                        GestoreEvento su_evento) {
    auto cliente = std::make_shared<ClienteServizio>(std::move(percorso_socket), tentativi, pausa_tentativi,
                                                     std::move(su_evento));
    cliente->avvia_connessione();
    return cliente;
}

void ClienteServizio::avvia_connessione() {
    if (in_connessione_.exchange(true)) return;
    // A caller may have looked at a closed connection just before a connection thread stored
    // its replacement and ended: a new thread would then replace (and close) an open
    // connection. A thread stores before it clears the flag, so this look sees that store.
    {
        std::lock_guard blocco(mutex_connessione_);
        if (connessione_ && connessione_->aperta()) {
            in_connessione_.store(false);
            return;
        }
    }
    std::thread(ciclo_connessione, percorso_socket_, pausa_tentativi_, tentativi_, weak_from_this()).detach();
}

void ciclo_connessione(std::filesystem::path percorso_socket, std::chrono::milliseconds pausa,
                       std::uint32_t tentativi, std::weak_ptr<ClienteServizio> debole) {
    auto aperta = ConnessioneDemone::apri(percorso_socket, tentativi, pausa);
    std::shared_ptr<GestoreEvento> su_evento;
    std::optional<RiceventeEventi> eventi;
    {
        auto cliente = debole.lock();
        if (!cliente) return;  // a new connection goes with `aperta`
        if (!aperta) {
            cliente->in_connessione_.store(false);
            return;
        }
        eventi.emplace((*aperta)->prendi_eventi());
        std::shared_ptr<ConnessioneDemone> precedente;
        {
            std::lock_guard blocco(cliente->mutex_connessione_);
            precedente = std::exchange(cliente->connessione_, std::move(*aperta));
        }
        cliente->in_connessione_.store(false);
        su_evento = cliente->su_evento_;
    }
    while (auto evento = eventi->ricevi()) {
        if (*su_evento) (*su_evento)(std::move(*evento));
    }
}

std::chrono::milliseconds ClienteServizio::attesa_per(const ConnessioneDemone& connessione,
                                                     std::string_view metodo) {
    return attesa_metodo(metodo) == Attesa::connetti ? connessione.attesa_connetti : connessione.attesa_risposta;
}

EsitoChiamata ClienteServizio::chiama(std::string_view metodo, json parametri) {
    std::shared_ptr<ConnessioneDemone> connessione;
    {
        std::lock_guard blocco(mutex_connessione_);
        connessione = connessione_;
    }
    if (connessione && connessione->aperta())
        return connessione->chiama(metodo, std::move(parametri), attesa_per(*connessione, metodo));
    avvia_connessione();
    return std::unexpected(ErroreComando::nuovo("demone"));
}

}  // namespace lumora::app
