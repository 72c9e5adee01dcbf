// The network: its state, the list of Wi-Fi networks, and connecting to one of them.

import { rigaDi } from './pagine.js';
import { reteDaConnettere } from './motore.js';
import { codiceErrore, lista, senza } from './controller_contesto.js';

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
  // rather than that it found nothing. A search that failed is the page's to tell, with how to
  // search again (`ricercaFallita`); only a service that is gone reaches the caller, whose banner
  // says so.
  async function aggiorna() {
    const numero = ++aggiornamentoReti;
    if (c.stato.ricercaReti !== true || c.stato.ricercaFallita === true) {
      c.stato = { ...senza(c.stato, 'ricercaFallita'), ricercaReti: true };
      c.disegna();
    }
    let reti;
    let rete;
    try {
      reti = await c.ponte.chiama('reti');
      rete = await c.ponte.chiama('stato_rete');
    } catch (errore) {
      if (numero !== aggiornamentoReti) return;
      const servizioPerso = codiceErrore(errore) === 'demone';
      c.stato = { ...c.stato, ricercaReti: false, ...(servizioPerso ? {} : { ricercaFallita: true }) };
      if (servizioPerso) throw errore;
      c.disegna();
      return;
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

  // A wrong password is told at the password field, which the user types into again; nothing
  // is left to repeat.
  async function connessioneFallita(codice) {
    if (codice !== 'password_errata') return false;
    c.stato = { ...c.stato, inCorso: false, errori: { ...c.stato.errori, password_wifi: codice } };
    return true;
  }

  const azioni = {
    connetti: {
      // The network the device is already on needs no second connection.
      pronta: () => reteDaConnettere(c.stato),
      esegui: connetti,
      fallita: connessioneFallita,
      // A connection is repeated only to an open network: the password it needs is gone.
      ripetibile: () => c.stato.dati.rete_protetta !== true,
    },
    'aggiorna-reti': { esegui: aggiorna },
  };

  return { leggiStato, aggiorna, cercaSeInRete, suPaginaReti, azioni };
}
