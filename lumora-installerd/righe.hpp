#pragma once
// The bounded line reader of the service: request lines on the socket (1 MiB) and the
// installer-log readers (64 KiB). Whatever a peer or a log sends, no line stores more than the
// limit, and the text handed on is always valid UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumora/errore.hpp"

namespace lumora {

inline constexpr std::size_t limite_riga_richiesta = 1'048'576;
inline constexpr std::size_t limite_riga_log = 65'536;

// A read buffer over a descriptor it does not own. One read of the source per refill.
class LettoreBufferizzato {
public:
    explicit LettoreBufferizzato(int fd, std::size_t capacita = 8192);

    // The bytes held and not yet consumed.
    std::string_view disponibili() const;
    void consuma(std::size_t n);
    // Reads once from the source (interrupted reads are retried): the number of bytes
    // now held, 0 at the end of input.
    RisultatoIO<std::size_t> riempi();

private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t inizio_ = 0, fine_ = 0;
};

struct Riga {
    std::string testo;       // without the line feed; a carriage return before it stays
    bool troncata = false;   // the content was longer than the limit and was cut there
};

// The next line, or nothing at the end of input, or the read error (bytes taken are lost).
// Content beyond `limite` is read and dropped up to the line feed; invalid UTF-8 becomes U+FFFD.
RisultatoIO<std::optional<Riga>> leggi_riga(LettoreBufferizzato& lettore, std::size_t limite);

// The same line with its bytes as they came: `testo` may hold invalid UTF-8. For a reader that
// weighs the bytes before it pays for their replacement, which can make a text three times longer.
RisultatoIO<std::optional<Riga>> leggi_riga_grezza(LettoreBufferizzato& lettore, std::size_t limite);

}  // namespace lumora
