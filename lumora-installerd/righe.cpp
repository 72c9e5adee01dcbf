#include "righe.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "base/utf8.hpp"

namespace lumora {

LettoreBufferizzato::LettoreBufferizzato(int fd, std::size_t capacita) : fd_(fd), buffer_(capacita) {}

std::string_view LettoreBufferizzato::disponibili() const {
    return {buffer_.data() + inizio_, fine_ - inizio_};
}

void LettoreBufferizzato::consuma(std::size_t n) {
    inizio_ += std::min(n, fine_ - inizio_);
    if (inizio_ == fine_) inizio_ = fine_ = 0;
}

RisultatoIO<std::size_t> LettoreBufferizzato::riempi() {
    if (inizio_ == fine_) inizio_ = fine_ = 0;
    if (fine_ == buffer_.size()) return fine_ - inizio_;  // full already: nothing to read into
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.data() + fine_, buffer_.size() - fine_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(ErroreIO::sistema("read", errno));
        fine_ += static_cast<std::size_t>(n);
        return static_cast<std::size_t>(n);
    }
}

RisultatoIO<std::optional<Riga>> leggi_riga_grezza(LettoreBufferizzato& lettore, std::size_t limite) {
    // Past 64 KiB the line takes room for the whole limit at once: a block that large is mapped
    // on its own and its pages cost memory only once written, where growing by doubling would
    // hold the old copy beside the new one on every step.
    constexpr std::size_t soglia_crescita = 65'536;
    std::string contenuto;
    contenuto.reserve(std::min<std::size_t>(limite, 8192));
    bool troncata = false;
    bool preso = false;
    for (;;) {
        if (lettore.disponibili().empty()) {
            auto letti = TRY(lettore.riempi());
            if (letti == 0) {
                if (!preso) return std::optional<Riga>{};
                break;
            }
        }
        std::string_view dati = lettore.disponibili();
        preso = true;
        auto a_capo = dati.find('\n');
        std::string_view parte = dati.substr(0, a_capo == std::string_view::npos ? dati.size() : a_capo);
        std::size_t spazio = limite - contenuto.size();
        const std::size_t serve = contenuto.size() + std::min(parte.size(), spazio);
        if (serve > contenuto.capacity() && serve > soglia_crescita) contenuto.reserve(limite);
        if (parte.size() > spazio) {
            troncata = true;
            contenuto.append(parte.substr(0, spazio));
        } else {
            contenuto.append(parte);
        }
        if (a_capo != std::string_view::npos) {
            lettore.consuma(a_capo + 1);
            break;
        }
        lettore.consuma(dati.size());
    }
    return std::optional<Riga>{Riga{std::move(contenuto), troncata}};
}

RisultatoIO<std::optional<Riga>> leggi_riga(LettoreBufferizzato& lettore, std::size_t limite) {
    auto riga = TRY(leggi_riga_grezza(lettore, limite));
    // Valid text is handed on as it is, so a long line is never held twice.
    if (riga && !base::utf8_valido(riga->testo)) riga->testo = base::utf8_con_sostituzione(riga->testo);
    return riga;
}

}  // namespace lumora
