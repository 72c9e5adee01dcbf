#pragma once
// The socket server: accept loop, per-connection reader and writer threads, event broadcast.

#include <memory>
#include <string>

#include "file.hpp"
#include "stato.hpp"

namespace lumora {

// Sets up the socket and accepts for ever; returns only with an error.
ErroreIO servi(const std::shared_ptr<Stato>& stato, const Percorso& percorso_socket);

// Puts a copy of the event line into every subscriber's queue, never waiting; a subscriber
// whose queue is full is dropped and its connection closed.
void diffondi(Stato& stato, const std::string& riga);

}  // namespace lumora
