// Drives both wizards from the page: owns the page state, talks to the native side only through
// the bridge and hands every new state to the render callback. Its parts, one per concern, share
// one context (controller_contesto.js); this module puts them together and carries out the page
// actions that they describe.

import { azioneAmmessa, puoAvanzare } from './motore.js';
import { codiceErrore, creaContesto, senza } from './controller_contesto.js';
import { creaCampi } from './controller_campi.js';
import { creaRete } from './controller_rete.js';
import { creaInstallazione } from './controller_installazione.js';
import { creaPrimoAvvio } from './controller_primo_avvio.js';
import { creaNavigazione } from './controller_navigazione.js';
import { creaAvvio } from './controller_avvio.js';

export { codiceErrore };

// An action, as a part describes it: `subito` happens at once; otherwise `esegui` runs with the
// page closed to further actions, after `pronta` (its precondition, default true) held.
// `fallita` (the error code) may take over the failure and say so; otherwise the banner shows
// it, and the retry button repeats the action unless `ripetibile` says no.
function creaAzioni(c, descrizioni) {
  async function fallimento(nome, voce, errore) {
    const codice = codiceErrore(errore);
    if (voce.fallita && await voce.fallita(codice)) return;
    c.stato = { ...c.stato, inCorso: false, avviso: `errore-${codice}` };
    if (voce.ripetibile?.() ?? true) c.daRiprovare = { nome, avviso: c.stato.avviso };
  }

  async function azione(nome) {
    if (c.stato.connesso !== true || c.occupato || !azioneAmmessa(c.stato, nome)) return;
    const voce = Object.hasOwn(descrizioni, nome) ? descrizioni[nome] : null;
    if (voce === null) return;
    if (voce.subito) {
      await voce.subito();
      return;
    }
    if (voce.pronta && !voce.pronta()) return;

    c.occupato = true;
    c.daRiprovare = null;
    c.stato = { ...senza(c.stato, 'avviso'), operazione: nome };
    c.disegna();
    try {
      await voce.esegui();
      c.disegna();
    } catch (errore) {
      await fallimento(nome, voce, errore);
    } finally {
      c.occupato = false;
      c.stato = senza(c.stato, 'operazione');
      c.disegna();
    }
  }

  return azione;
}

export function creaController({ ponte, rendi = () => {}, pausa, attesaRiavvio = 10000 } = {}) {
  const c = creaContesto({ ponte, rendi, pausa, attesaRiavvio });
  const campi = creaCampi(c);
  const rete = creaRete(c);
  const installazione = creaInstallazione(c, campi);
  const primoAvvio = creaPrimoAvvio(c, campi);
  const navigazione = creaNavigazione(c, campi, rete);
  const { avvia, ricollega } = creaAvvio(c, { rete, installazione });
  const azione = creaAzioni(c, {
    ...navigazione.azioni, ...rete.azioni, ...installazione.azioni, ...primoAvvio.azioni,
  });

  const ripetibile = () => c.daRiprovare !== null && c.stato.avviso === c.daRiprovare.avviso;

  // Whether the retry button has anything to repeat: the action whose failure the banner shows,
  // or the connection to a service that is not answering. Other banners offer none.
  function puoRiprovare() {
    return ripetibile() || c.stato.connesso !== true;
  }

  // The retry button: the action whose failure the banner shows, else a reconnection.
  function riprova() {
    if (!ripetibile()) return ricollega();
    const { nome } = c.daRiprovare;
    c.daRiprovare = null;
    return azione(nome);
  }

  return {
    get stato() {
      return c.stato;
    },
    avvia,
    cambia: campi.cambia,
    conferma: campi.conferma,
    chiediConferma: campi.chiediConferma,
    azione,
    ricollega,
    riprova,
    puoRiprovare,
    puoAvanzare: () => puoAvanzare(c.stato, campi.verdettiCorrenti()),
  };
}
