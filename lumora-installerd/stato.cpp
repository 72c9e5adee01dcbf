#include "stato.hpp"

#include "protocollo.hpp"
#include "server.hpp"

namespace lumora {

Stato::Stato(Modalita modalita, std::filesystem::path radice, std::shared_ptr<Esecutore> esecutore, Repo repo)
    : radice(radice), repo(std::move(repo)), radice_reale(radice), esecutore(std::move(esecutore)),
      eventi([this](std::string_view nome, const nlohmann::json& carico) {
          diffondi(*this, riga_evento(nome, carico));
      }),
      modalita(modalita) {}

std::string_view nome_stato_installazione(StatoInstallazione s) {
    switch (s) {
        case StatoInstallazione::in_corso: return "in_corso";
        case StatoInstallazione::riuscita: return "riuscita";
        case StatoInstallazione::fallita: return "fallita";
    }
    return "in_corso";
}

}  // namespace lumora
