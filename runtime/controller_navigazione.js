// Moving through the pages, and out of the wizard at its end: Continue, Back, the privacy
// details that open in place, and the reboot.

import { avanti as avantiNelFlusso, indietro as indietroNelFlusso, puoAvanzare } from './motore.js';

export function creaNavigazione(c, campi, rete) {
  async function avanti() {
    if (!puoAvanzare(c.stato, campi.verdettiCorrenti())) return;
    c.stato = avantiNelFlusso(c.stato);
    rete.cercaSeInRete();
    c.disegna();
    if (!rete.suPaginaReti()) return;
    try {
      await rete.aggiorna();
    } catch (errore) {
      c.mostraErrore(errore);
      c.daRiprovare = { nome: 'aggiorna-reti', avviso: c.stato.avviso };
    }
  }

  function indietro() {
    c.stato = indietroNelFlusso(c.stato);
    c.disegna();
  }

  function apriPrivacy() {
    c.stato = { ...c.stato, privacyAperta: !c.stato.privacyAperta };
    c.disegna();
  }

  // Once the service has answered, the page stays closed while the machine restarts.
  async function riavvia() {
    await c.chiediRiavvio();
    c.stato = { ...c.stato, inCorso: true };
  }

  // Moving and opening in place happen at once: they are not actions that run.
  const azioni = {
    avanti: { subito: avanti },
    indietro: { subito: indietro },
    'apri-privacy': { subito: apriPrivacy },
    riavvia: { esegui: riavvia },
  };

  return { azioni };
}
