#pragma once
// The wizard's managed state: built once by prepara_app, read by every page command.

#include <memory>

#include "lumora/modalita.hpp"
#include "lumora/template/tema_caricato.hpp"
#include "servizio.hpp"

namespace lumora::app {

struct StatoApp {
    tema::TemaCaricato tema;
    std::shared_ptr<Servizio> servizio;
    Modalita modalita = Modalita::installer;
};

}  // namespace lumora::app
