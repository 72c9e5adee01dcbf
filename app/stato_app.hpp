#pragma once
// The wizard's managed state: built once by prepara_app, read by every page command.

#include <memory>
#include <utility>

#include "lumora/modalita.hpp"
#include "lumora/template/tema_caricato.hpp"
#include "lumora/template/traduzioni.hpp"
#include "cliente_servizio.hpp"

namespace lumora::app {

struct StatoApp {
    StatoApp(tema::TemaCaricato t, std::shared_ptr<ClienteServizio> s, Modalita m)
        : tema(std::move(t)), cliente(std::move(s)), modalita(m),
          traduzioni(std::make_shared<const tema::TraduzioniTema>(tema)) {}

    tema::TemaCaricato tema;
    std::shared_ptr<ClienteServizio> cliente;
    Modalita modalita = Modalita::installer;
    // The theme's languages, each parsed once for the whole run.
    std::shared_ptr<const tema::TraduzioniTema> traduzioni;
};

}  // namespace lumora::app
