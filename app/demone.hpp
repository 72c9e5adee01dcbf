#pragma once
// One open connection of the wizard to the service's Unix socket: requests written one per
// line under a lock, a detached reader thread that hands replies to the waiting callers by id
// and queues events for the connection thread. Anything unusable on the wire closes the
// connection, and every caller still waiting then gets `demone`.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/risultato.hpp"
#include "errore_comando.hpp"

namespace lumora::app {

using json = nlohmann::json;
using EsitoChiamata = base::Risultato<json, ErroreComando>;

// Longest line either way, newline included.
inline constexpr std::size_t riga_massima = 1024 * 1024;
// Deepest nesting of arrays and objects on a line either way: the service's own limit for
// requests, and what the wizard reads from it (deeper values could not be written out again
// safely).
inline constexpr std::size_t profondita_massima = 127;

// Unbounded queue of events from the reader to the connection thread.
class CodaEventi {
public:
    void invia(json evento);
    void chiudi();
    // Blocks until an event comes or the queue is closed and drained (then nothing).
    std::optional<json> ricevi();
    void abbandona();  // the receiver is gone: drop what is queued and what comes later
private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<json> voci_;
    bool chiusa_ = false;
    bool abbandonata_ = false;
};

// The receiving end; dropping it makes the queue drop further events.
class RiceventeEventi {
public:
    explicit RiceventeEventi(std::shared_ptr<CodaEventi> coda) : coda_(std::move(coda)) {}
    RiceventeEventi(RiceventeEventi&&) = default;
    RiceventeEventi& operator=(RiceventeEventi&&) = default;
    ~RiceventeEventi() {
        if (coda_) coda_->abbandona();
    }
    std::optional<json> ricevi() { return coda_ ? coda_->ricevi() : std::nullopt; }

private:
    std::shared_ptr<CodaEventi> coda_;
};

// A one-shot slot for one reply.
struct SlotRisposta {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<EsitoChiamata> esito;
    void consegna(EsitoChiamata e);
};

struct StatoConnessione {
    std::map<std::uint64_t, std::shared_ptr<SlotRisposta>> in_attesa;
    std::optional<int> scrittura;  // the writing socket; empty once closed

    // Closes the socket (shut down both ways, which also wakes the reader) and answers every
    // waiting caller with `demone`. Called with the lock held; a second call does nothing more.
    void chiudi();
};

struct Condiviso {
    std::mutex mutex;
    StatoConnessione stato;
};

class ConnessioneDemone {
public:
    // Up to `tentativi` tries (at least 1), `pausa` apart; the error of the last try.
    static base::Risultato<std::shared_ptr<ConnessioneDemone>, std::error_code> apri(
        const std::filesystem::path& socket, std::uint32_t tentativi, std::chrono::milliseconds pausa);

    EsitoChiamata chiama(std::string_view metodo, json parametri, std::chrono::milliseconds attesa);
    // The event queue's receiving end the first time; afterwards an empty, closed one.
    RiceventeEventi prendi_eventi();
    bool aperta() const;

    ConnessioneDemone(std::shared_ptr<Condiviso> condiviso, std::shared_ptr<CodaEventi> coda);
    ~ConnessioneDemone();
    ConnessioneDemone(const ConnessioneDemone&) = delete;
    ConnessioneDemone& operator=(const ConnessioneDemone&) = delete;

    std::chrono::milliseconds attesa_risposta{std::chrono::seconds(30)};
    std::chrono::milliseconds attesa_connetti{std::chrono::seconds(120)};

private:
    mutable std::mutex mutex_coda_;
    std::shared_ptr<CodaEventi> coda_eventi_;
    std::shared_ptr<Condiviso> condiviso_;
};

// The reader thread's body: lines from `lettura` until the first unusable one or the end.
void lettore_demone(std::shared_ptr<CodaEventi> eventi, std::weak_ptr<Condiviso> condiviso, int lettura);

}  // namespace lumora::app
