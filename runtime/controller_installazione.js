// The installation: the plan and its sending, the job's events, the job that the service reports
// (at start, after a lost answer, after lost events), and the export of its logs.

import { avviaInstallazione, pianoDaDati, puoAvanzare, vaiAErrore } from './motore.js';
import { pagineConCampi, rigaDi, ERRORE, FINE, INSTALLAZIONE, INSTALLER } from './pagine.js';
import { lista, senza } from './controller_contesto.js';

export function creaInstallazione(c, campi) {
  // The page follows the job the service reports: running, finished or failed.
  const vaiAFine = () => c.vaiA(FINE, { inCorso: false, avanzamento: 100 });

  function applica(installazione) {
    if (installazione === 'in_corso') {
      c.vaiA(INSTALLAZIONE, { inCorso: true });
    } else if (installazione === 'riuscita') {
      // The finished job is already shown; a reboot the service accepted keeps the page closed
      // while the machine goes down.
      if (c.stato.riavvioChiesto === true && c.pagina() === FINE) return;
      vaiAFine();
    } else if (installazione === 'fallita') {
      if (c.pagina() !== ERRORE) c.stato = vaiAErrore(c.stato, 'archinstall');
    }
  }

  // Another protocol, or a service started for the other wizard, is never talked to.
  function controllaVersione(versione) {
    if (versione?.api !== 1 || versione?.modalita !== c.stato.modalita) throw { codice: 'protocollo' };
    applica(versione.installazione);
  }

  function avanzamento(evento) {
    const grezzo = typeof evento.percento === 'number' && !Number.isNaN(evento.percento) ? evento.percento : 0;
    c.stato = {
      ...c.stato,
      avanzamento: Math.min(100, Math.max(0, grezzo)),
      fase: typeof evento.fase === 'string' ? evento.fase : '',
      messaggio: typeof evento.messaggio === 'string' ? evento.messaggio : '',
    };
  }

  function esito(evento) {
    if (evento.ok === true) {
      vaiAFine();
    } else {
      c.stato = vaiAErrore(c.stato, 'archinstall', {
        fase: evento.fase,
        messaggio: evento.messaggio,
        coda_log: lista(evento.coda_log),
      });
    }
  }

  // An event counts only in the installer and only on a page that takes it.
  function gestisciEvento(evento) {
    if (c.stato.modalita !== INSTALLER || evento === null || typeof evento !== 'object') return;
    if (!rigaDi(c.pagina()).eventi.includes(evento.evento)) return;
    if (evento.evento === 'avanzamento') avanzamento(evento);
    else esito(evento);
    c.disegna();
  }

  // The plan is complete when every installer page that asks for entries would let the user go
  // on, the network is ready and the chosen disk is one the machine has.
  function pianoValido() {
    const verdetti = campi.verdettiCorrenti();
    return pagineConCampi(INSTALLER).every((riga) => puoAvanzare({ ...c.stato, pagina: riga.nome }, verdetti))
      && c.stato.rete?.pronta === true
      && lista(c.stato.liste?.dischi).some((d) => d?.percorso === c.stato.dati.disco);
  }

  // The service answers at once and reports progress and outcome by events.
  async function installa() {
    const piano = pianoDaDati(c.stato.dati);
    const dopo = avviaInstallazione(c.stato);
    if (dopo === c.stato) return;
    c.stato = dopo;
    c.disegna();
    await c.inviaSegreto('installa', piano, 'password_cifratura');
  }

  // A lost answer, or a job already running: the service says what became of it, so that
  // `installa` is never sent twice. Any other failure is the job's end.
  async function installaFallita(codice) {
    if (codice === 'demone' || codice === 'occupato') {
      let versione;
      try {
        versione = await c.ponte.chiama('versione');
      } catch {
        c.stato = { ...c.stato, connesso: false, avviso: 'errore-demone' };
        return true;
      }
      if (versione?.installazione) applica(versione.installazione);
      else c.stato = vaiAErrore(c.stato, codice);
      return true;
    }
    c.stato = vaiAErrore(c.stato, codice);
    return true;
  }

  // The saved logs are the page's to tell, as a success beside the button: the banner is for
  // failures. Saving again first forgets the earlier success.
  async function salvaLog() {
    c.stato = senza(c.stato, 'logSalvato');
    const risposta = await c.ponte.chiama('salva_log');
    c.stato = { ...c.stato, logSalvato: typeof risposta?.percorso === 'string' ? risposta.percorso : '' };
  }

  const azioni = {
    installa: { pronta: pianoValido, esegui: installa, fallita: installaFallita },
    'salva-log': { esegui: salvaLog },
  };

  return { controllaVersione, gestisciEvento, azioni };
}
