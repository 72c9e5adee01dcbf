#include "risposta_diretta.hpp"

#include "base/descrittore.hpp"

namespace lumora {

bool RispostaDiretta::invia(std::string risposta) {
    if (!coda_.prendi_socket()) return coda_.prova_invia(std::move(risposta));
    risposta.push_back('\n');
    const auto fatto = base::scrivi_quanto_puoi(fd_, risposta, base::Scrittura::invio_senza_attesa);
    risposta.erase(0, fatto.byte);
    return coda_.rilascia(std::move(risposta));
}

}  // namespace lumora
