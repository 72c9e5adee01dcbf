// Start and reconnection: the theme and its texts, the subscription to the service's events, the
// handshake, the machine information, and the periodic reconciliation after the service was
// unreachable or events were lost.

import { creaStato, vaiAErrore } from './motore.js';
import { INSTALLER } from './pagine.js';
import { lista, senza } from './controller_contesto.js';

const TENTATIVI_VERSIONE = 30;

export function creaAvvio(c, { rete, installazione }) {
  // The event subscription, made once in the controller's life.
  let ascolto = null;
  // A reconnection is running.
  let recupero = false;
  // The start under way, which a second call joins.
  let avvioInCorso = null;

  // A fresh state over the theme's pages, with the language, keyboard and time zone of its own
  // language proposed.
  function statoDelTema(info) {
    const inglese = info?.lingua_predefinita === 'en';
    return {
      ...creaStato(lista(info?.pagine), {
        lingua: inglese ? 'en_US' : 'it_IT',
        tastiera: inglese ? 'us' : 'it',
        fuso: 'Europe/Rome',
      }),
      tema: info,
      modalita: info?.flusso,
      linguaUI: info?.lingua_predefinita,
      validazioni: {},
      robustezza: {},
      liste: {},
      connesso: false,
    };
  }

  async function ascoltaUnaVolta() {
    if (ascolto) return;
    ascolto = c.ponte.ascolta(installazione.gestisciEvento);
    try {
      await ascolto;
    } catch (errore) {
      ascolto = null;
      throw errore;
    }
  }

  // Asks for `versione` up to 30 times, one second apart, with the banner shown after each
  // failure. Gives `{ versione }`, or null once the last try has failed (the periodic
  // reconnection starts again later).
  async function strettaDiMano() {
    for (let tentativo = 1; ; tentativo++) {
      try {
        return { versione: await c.ponte.chiama('versione') };
      } catch {
        c.stato = { ...c.stato, avviso: 'errore-demone', connesso: false };
        c.disegna();
        if (tentativo >= TENTATIVI_VERSIONE) return null;
        await c.aspetta(1000);
      }
    }
  }

  // Encryption is proposed on laptops.
  function leggiSistema(sistema) {
    c.stato = {
      ...senza(senza(c.stato, 'avviso'), 'controlloInCorso'),
      info: sistema,
      connesso: true,
      dati: { ...c.stato.dati, cifratura: sistema?.portatile === true },
      liste: {
        ...c.stato.liste,
        dischi: lista(sistema?.dischi),
        lingue: lista(sistema?.lingue),
        tastiere: lista(sistema?.tastiere),
        fusi: lista(sistema?.fusi),
        controlli: lista(sistema?.controlli),
      },
    };
  }

  // Before an installation: a blocking readiness check ends on the error page; otherwise the
  // network's state is read.
  async function controllaMacchina(sistema) {
    const blocca = lista(sistema?.controlli).find((controllo) => controllo?.esito === 'blocca');
    if (blocca) c.stato = vaiAErrore(c.stato, blocca.id === 'uefi' ? 'bios' : String(blocca.id));
    else await rete.leggiStato();
  }

  async function eseguiAvvio() {
    let info;
    try {
      info = await c.ponte.tema();
    } catch (errore) {
      c.mostraErrore(errore);
      return;
    }
    c.daRiprovare = null;
    // From the first page on, until the machine's checks are read, the page can say that the
    // computer is being checked.
    c.stato = { ...statoDelTema(info), controlloInCorso: true };
    try {
      const testi = await c.ponte.testi(c.stato.linguaUI);
      c.stato = { ...c.stato, testi };
      c.disegna();
      await ascoltaUnaVolta();
      const stretta = await strettaDiMano();
      if (stretta === null) {
        c.stato = senza(c.stato, 'controlloInCorso');
        c.disegna();
        return;
      }
      const { versione } = stretta;
      installazione.controllaVersione(versione);
      const sistema = await c.ponte.chiama('info_sistema');
      leggiSistema(sistema);
      if (c.stato.modalita === INSTALLER && versione.installazione == null) await controllaMacchina(sistema);
      rete.cercaSeInRete();
      c.disegna();
      if (rete.suPaginaReti()) await rete.aggiorna();
    } catch (errore) {
      c.stato = senza(c.stato, 'controlloInCorso');
      c.mostraErrore(errore);
    }
  }

  // One start at a time: a second call joins the one under way.
  function avvia() {
    if (!avvioInCorso) {
      avvioInCorso = eseguiAvvio().finally(() => {
        avvioInCorso = null;
      });
    }
    return avvioInCorso;
  }

  // Disconnected: the whole start again. While a job runs (or a reboot was asked for): the job
  // the service reports, so that one that ended while events were lost is followed. On the
  // network page: the network's state.
  async function ricollega() {
    if (recupero || c.occupato || !c.stato.tema) return;
    recupero = true;
    try {
      if (c.stato.connesso !== true) {
        await avvia();
      } else if (c.stato.modalita === INSTALLER && c.stato.inCorso) {
        installazione.controllaVersione(await c.ponte.chiama('versione'));
        c.disegna();
      } else if (rete.suPaginaReti()) {
        await rete.leggiStato();
        c.disegna();
      }
    } catch (errore) {
      c.stato = { ...c.stato, connesso: false };
      c.mostraErrore(errore);
    } finally {
      recupero = false;
    }
  }

  return { avvia, ricollega };
}
