#pragma once
// The socket server: accept loop, per-connection reader and writer threads, event broadcast.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file.hpp"
#include "stato.hpp"

namespace lumora {

// A connection's outgoing queue: many senders (the reader and the connection's subscriber), one
// receiver (the writer). Sends never wait: a full queue or a departed writer refuses the line.
class CodaUscita {
public:
    static constexpr std::size_t capacita = 128;

    enum class Ricezione { riga, scaduta, chiusa };

    // Appends the line unless the queue is full or closed for senders.
    bool prova_invia(std::string riga);
    // Waits up to `attesa` for the next line. `chiusa` once senders are gone and nothing is left.
    Ricezione ricevi(std::string& riga, std::chrono::milliseconds attesa);
    // The writer's side: like `ricevi`, but gives the bytes to write (the tail of a line the
    // reader could not finish first, else the next line with its line feed) and holds the socket
    // for the writer until `scritta`.
    Ricezione ricevi_da_scrivere(std::string& byte, std::chrono::milliseconds attesa);
    void scritta();
    // The reader's shortcut for a reply: when nothing is queued or being written, the reader may
    // write the reply itself, which saves a thread hand-off without reordering anything. True
    // when the socket is now the caller's until `rilascia`.
    bool prendi_socket();
    // Gives the socket back with the bytes not written (handed to the writer, ahead of every
    // queued line). False when the writer has gone: the reply is lost.
    bool rilascia(std::string resto);
    // The last sending end is gone: the writer drains what is queued and then sees `chiusa`.
    void chiudi_invio();
    // The writer is gone: every later send fails.
    void chiudi_ricezione();

private:
    std::mutex mutex_;
    std::condition_variable pronta_;
    std::deque<std::string> righe_;
    std::string resto_;      // bytes of a reply the reader began: written before any queued line
    bool in_scrittura_ = false;  // the writer or the reader is writing to the socket
    bool invio_chiuso_ = false;
    bool ricezione_chiusa_ = false;
};

// Sets up the socket and accepts for ever; returns only with an error.
ErroreIO servi(const std::shared_ptr<Stato>& stato, const Percorso& percorso_socket);

// Runs one accepted connection to its end on the calling thread (its reader).
void gestisci_connessione(const std::shared_ptr<Stato>& stato, Descrittore connessione);

// The body of a connection's writer thread; shuts the socket down and closes `fd` at the end.
void scrittore_connessione(std::shared_ptr<CodaUscita> coda, std::shared_ptr<std::atomic<bool>> viva,
                           Descrittore fd);

// Puts a copy of the event line into every subscriber's queue, never waiting; a subscriber
// whose queue is full is dropped and its connection closed.
void diffondi(Stato& stato, const std::string& riga);

// The step of `diffondi` under the lock `iscritti`.
void recapita(std::vector<Iscritto>& iscritti, const std::string& riga);
// Removes the subscribers with that connection id, keeping the others' order.
void rimuovi_iscritto(std::vector<Iscritto>& iscritti, std::uint64_t id);

// The group number of the first usable `lumora-installer` line of an etc/group text.
std::optional<unsigned> gruppo_installer(std::string_view testo_group);

}  // namespace lumora
