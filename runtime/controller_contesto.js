// What the parts of the controller share: the one page state, the render callback, the bridge,
// and the few steps every part takes the same way (showing a failure, moving to a page, sending
// a secret, asking for the reboot). The controller is the state's only holder; its parts read
// and replace `stato` here, never a copy of their own.

import { creaStato, paginaCorrente } from './motore.js';

const FORMA_CODICE = /^[a-z][a-z0-9_-]*$/;

export function formaDiCodice(valore) {
  return typeof valore === 'string' && FORMA_CODICE.test(valore);
}

// The most precise code of a failure: the service's detail, else its code, else "demone".
export function codiceErrore(errore) {
  const dettaglio = errore?.dettaglio;
  if (formaDiCodice(dettaglio)) return dettaglio;
  const codice = errore?.codice;
  if (formaDiCodice(codice)) return codice;
  return 'demone';
}

export function senza(oggetto, chiave) {
  if (oggetto == null || !Object.hasOwn(oggetto, chiave)) return oggetto;
  const copia = { ...oggetto };
  delete copia[chiave];
  return copia;
}

export function lista(valore) {
  return Array.isArray(valore) ? valore : [];
}

function attesaPredefinita(ms) {
  return new Promise((risolvi) => setTimeout(risolvi, ms));
}

// The context `c` that every part of the controller is built over.
export function creaContesto({ ponte, rendi, pausa, attesaRiavvio }) {
  const c = {
    ponte,
    aspetta: typeof pausa === 'function' ? pausa : attesaPredefinita,
    stato: { ...creaStato([]), connesso: false },
    // An action is being carried out: further actions and field changes are ignored.
    occupato: false,
    // The action whose failure the banner shows, with that banner's key: while the banner is the
    // same, the retry button carries the action out again.
    daRiprovare: null,

    disegna() {
      rendi(c.stato);
    },

    // The banner for a failure; the retry button then reconnects, unless the caller names an
    // action to repeat.
    mostraErrore(errore) {
      c.daRiprovare = null;
      c.stato = { ...c.stato, avviso: `errore-${codiceErrore(errore)}` };
      c.disegna();
    },

    pagina() {
      return paginaCorrente(c.stato);
    },

    // Moving to a page of the sequence leaves any page shown out of it.
    vaiA(pagina, modifiche = {}) {
      const posizione = c.stato.pagine.indexOf(pagina);
      c.stato = { ...senza(c.stato, 'pagina'), indice: posizione >= 0 ? posizione : c.stato.indice, ...modifiche };
    },

    // The bridge copies the parameters as the call starts; the secret then leaves the page state
    // before the service has answered.
    async inviaSegreto(metodo, parametri, campo) {
      const chiamata = ponte.chiama(metodo, parametri);
      c.stato = {
        ...c.stato,
        dati: senza(c.stato.dati, campo),
        conferme: senza(c.stato.conferme, campo),
        robustezza: senza(c.stato.robustezza, campo),
      };
      c.disegna();
      return chiamata;
    },

    // `riavvioChiesto` holds from the request until the service refuses it or does not answer in
    // time: the page says the machine is restarting until it goes down.
    async chiediRiavvio() {
      c.stato = { ...c.stato, riavvioChiesto: true };
      c.disegna();
      let timer;
      const scadenza = new Promise((_, rifiuta) => {
        timer = setTimeout(() => rifiuta({ codice: 'demone' }), attesaRiavvio);
      });
      try {
        return await Promise.race([ponte.chiama('riavvia'), scadenza]);
      } catch (errore) {
        c.stato = senza(c.stato, 'riavvioChiesto');
        throw errore;
      } finally {
        clearTimeout(timer);
      }
    },
  };
  return c;
}
