#pragma once
// The reader's shortcut for a reply. A reply usually meets an idle connection: then the reader
// writes it to the socket itself, which saves a hand-off to the writer thread and is most of a
// round trip's cost. Nothing is reordered: with anything queued or being written, the reply
// joins the queue; what the socket does not take at once is the writer's to finish, ahead of
// every queued line.

#include <string>

#include "server.hpp"

namespace lumora {

class RispostaDiretta {
public:
    // `fd` is the connection's socket; both outlive this object.
    RispostaDiretta(CodaUscita& coda, int fd) : coda_(coda), fd_(fd) {}

    // Sends one reply line (without its line feed), never waiting on the socket. False when the
    // connection must end: the writer has gone, or the queue is full.
    bool invia(std::string risposta);

private:
    CodaUscita& coda_;
    int fd_;
};

}  // namespace lumora
