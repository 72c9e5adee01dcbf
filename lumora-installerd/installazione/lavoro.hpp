#pragma once
// The installation job: the thread that `installa` starts, the ordered steps it runs, and the
// simulated target that stands in for archinstall's work in simulation.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installazione/avanzamento.hpp"
#include "lumora/errore.hpp"
#include "lumora/hardware.hpp"
#include "lumora/piano.hpp"
#include "stato.hpp"

namespace lumora {

// The outcome of the job or of one of its steps: nothing, or the failure's fixed code.
using EsitoLavoro = Risultato<void>;

// Body of the job thread. Runs the pipeline, records the outcome in `situazione` and only then
// sends `esito` to `eventi`, where every event of the job goes.
void lavoro_installazione(std::shared_ptr<Stato> stato, PianoInstallazione piano, Disco disco, Hardware hardware,
                          SegnalaEvento eventi);

// The steps of one installation; the first failing step's code, if any.
// `segreti` is the job's list of secrets, which the steps extend.
EsitoLavoro pipeline_installazione(Stato& stato, const PianoInstallazione& piano, const Disco& disco,
                                    const Hardware& hardware, StatoAvanzamento& avanzamento,
                                    std::vector<std::string>& segreti);

// Runs the command until its output, trimmed, is `atteso`; one last try at the deadline.
bool attendi_uscita(Stato& stato, const std::vector<std::string>& argomenti, std::chrono::milliseconds massimo,
                    std::string_view atteso);

// One preparation command: a start failure or a non-zero exit gives "preparazione".
EsitoLavoro comando_preparazione(Stato& stato, const std::vector<std::string>& argomenti);

// Writes under radice/mnt a minimal installed target that passes every verification check.
EsitoLavoro simula_sistema_installato(Stato& stato, bool cifratura);

// Every secret the service has held is kept in `segreti_installazione`: an installer log that
// grows across attempts must never show an earlier attempt's passphrase. Adds the new ones.
void unisci_segreti(Stato& stato, const std::vector<std::string>& segreti);

}  // namespace lumora
