// The network: its state, the list of Wi-Fi networks, and connecting to one of them.

import { rigaDi } from './pagine.js';
import { lista } from './controller_contesto.js';

export function creaRete(c) {
  // Count of network-list refreshes: only the latest one is applied.
  let aggiornamentoReti = 0;

  const suPaginaReti = () => rigaDi(c.pagina()).reti;

  // No answer is a network that is not ready.
  const statoRete = (rete) => rete ?? { pronta: false };

  async function leggiStato() {
    const rete = await c.ponte.chiama('stato_rete');
    c.stato = { ...c.stato, rete: statoRete(rete) };
  }

  // `ricercaReti` holds while the latest refresh runs, so that the page says it is searching
  // rather than that it found nothing. A failure reaches the caller.
  async function aggiorna() {
    const numero = ++aggiornamentoReti;
    if (c.stato.ricercaReti !== true) {
      c.stato = { ...c.stato, ricercaReti: true };
      c.disegna();
    }
    let reti;
    let rete;
    try {
      reti = await c.ponte.chiama('reti');
      rete = await c.ponte.chiama('stato_rete');
    } catch (errore) {
      if (numero === aggiornamentoReti) c.stato = { ...c.stato, ricercaReti: false };
      throw errore;
    }
    if (numero !== aggiornamentoReti) return;
    c.stato = {
      ...c.stato, liste: { ...c.stato.liste, reti: lista(reti) }, rete: statoRete(rete), ricercaReti: false,
    };
    c.disegna();
  }

  // Arriving at the network page starts a search: the same state says so, before the page shows.
  function cercaSeInRete() {
    if (suPaginaReti()) c.stato = { ...c.stato, ricercaReti: true };
  }

  // The password goes only to a protected network, and leaves the page state with the call.
  async function connetti() {
    const parametri = { ssid: c.stato.dati.ssid };
    const chiave = c.stato.dati.password_wifi;
    if (typeof chiave === 'string' && chiave !== '') parametri.password = chiave;
    await c.inviaSegreto('connetti', parametri, 'password_wifi');
    await aggiorna();
  }

  const azioni = {
    connetti: {
      pronta: () => typeof c.stato.dati.ssid === 'string' && c.stato.dati.ssid !== '',
      esegui: connetti,
      // A connection is repeated only to an open network: the password it needs is gone.
      ripetibile: () => c.stato.dati.rete_protetta !== true,
    },
    'aggiorna-reti': { esegui: aggiorna },
  };

  return { leggiStato, aggiorna, cercaSeInRete, suPaginaReti, azioni };
}
