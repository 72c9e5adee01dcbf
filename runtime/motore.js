// The page state and the rules over it. Every function here is pure: it reads the state it is
// given and answers with a new one (or the very same one when nothing changes), never touching
// the original, talking to nobody and keeping nothing.

import {
  azioneDellaPagina, rigaDi, CAMPI_SEGRETI, CAMPI_VALIDATI, DATI_INIZIALI, ERRORE, INSTALLAZIONE,
} from './pagine.js';

export function paginaCorrente(s) {
  if (s.pagina) return s.pagina;
  return s.pagine[s.indice];
}

export function creaStato(pagine, predefiniti = {}) {
  return {
    pagine: [...pagine],
    indice: 0,
    dati: { ...DATI_INIZIALI, ...predefiniti },
    errori: {},
    inCorso: false,
    rete: { pronta: false },
  };
}

export function campiObbligatori(pagina, dati = {}) {
  const riga = rigaDi(pagina);
  const condizionati = Object.entries(riga.obbligatoriSe).filter(([, se]) => dati[se] === true);
  return [...riga.obbligatori, ...condizionati.map(([campo]) => campo)];
}

function pieno(valore) {
  return typeof valore === 'string' && valore.trim() !== '';
}

export function puoAvanzare(s, verdetti = {}) {
  if (s.inCorso) return false;
  const pagina = paginaCorrente(s);
  const riga = rigaDi(pagina);
  if (riga.chiusa) return false;
  if (riga.pronta) return riga.pronta(s);
  return campiObbligatori(pagina, s.dati).every(
    (campo) => pieno(s.dati[campo]) && (!CAMPI_VALIDATI.includes(campo) || verdetti[campo] === true),
  );
}

function saltata(pagina, s) {
  const { saltataSe } = rigaDi(pagina);
  return saltataSe !== null && saltataSe(s);
}

export function avanti(s) {
  const riga = rigaDi(paginaCorrente(s));
  if (s.pagina || s.inCorso || riga.chiusa) return s;
  if (riga.pronta && !riga.pronta(s)) return s;
  const ultimo = s.pagine.length - 1;
  let prossimo = Math.min(s.indice + 1, ultimo);
  if (saltata(s.pagine[prossimo], s)) prossimo = Math.min(prossimo + 1, ultimo);
  if (prossimo === s.indice) return s;
  return { ...s, indice: prossimo };
}

export function indietro(s) {
  if (s.inCorso || rigaDi(paginaCorrente(s)).chiusa) return s;
  let precedente = Math.max(s.indice - 1, 0);
  if (saltata(s.pagine[precedente], s)) precedente = Math.max(precedente - 1, 0);
  if (precedente === s.indice) return s;
  return { ...s, indice: precedente };
}

function senzaSegreti(dati) {
  const copia = { ...dati };
  for (const campo of CAMPI_SEGRETI) delete copia[campo];
  return copia;
}

export function vaiAErrore(s, codice, dettagli = {}) {
  return {
    ...s,
    pagina: ERRORE,
    inCorso: false,
    conferme: {},
    errore: { ...dettagli, codice },
    dati: senzaSegreti(s.dati),
  };
}

export function azioneAmmessa(s, nome) {
  if (s.inCorso) return false;
  const riga = rigaDi(paginaCorrente(s));
  // Once concluded, only the page that concludes keeps its own actions.
  if (s.completato) return riga.primaria === 'concludi' && azioneDellaPagina(riga, nome);
  if (nome === 'avanti') return riga.primaria === 'avanti' && !riga.chiusa;
  if (nome === 'indietro') return s.indice > 0 && !riga.chiusa;
  return azioneDellaPagina(riga, nome);
}

// Whether the network chosen on the page is the one the device is connected to: it needs no
// password and no second connection.
export function reteSceltaAttiva(s) {
  const ssid = s.dati?.ssid;
  if (typeof ssid !== 'string' || ssid === '' || !Array.isArray(s.liste?.reti)) return false;
  return s.liste.reti.some((r) => r !== null && typeof r === 'object' && r.ssid === ssid && r.attiva === true);
}

// Whether Connetti has a network to connect to: one chosen, by any name ("0" or "false"
// included), that the device is not on already.
export function reteDaConnettere(s) {
  const ssid = s.dati?.ssid;
  return typeof ssid === 'string' && ssid !== '' && !reteSceltaAttiva(s);
}

// Whether the theme's texts speak the language of a locale code ("de" of "de_DE"). A theme that
// names no languages gives nothing to hold the choice against.
export function parlataDalTema(s, codice) {
  const lingue = Array.isArray(s.tema?.lingue) ? s.tema.lingue : [];
  return lingue.length === 0 || (typeof codice === 'string' && lingue.includes(codice.split(/[_-]/)[0]));
}

export function avviaInstallazione(s) {
  if (!azioneAmmessa(s, 'installa')) return s;
  const posizione = s.pagine.indexOf(INSTALLAZIONE);
  if (posizione < 0) return s;
  return { ...s, indice: posizione, inCorso: true };
}

function comeBool(valore, predefinito) {
  return valore == null ? predefinito : Boolean(valore);
}

function testoOVuoto(valore, predefinito) {
  return typeof valore === 'string' && valore !== '' ? valore : predefinito;
}

// The records below name every key they send: nothing else of the data (a network name, a
// Wi-Fi password) can ride along.
export function pianoDaDati(d) {
  const cifratura = comeBool(d.cifratura, false);
  const piano = {
    lingua: d.lingua,
    tastiera: d.tastiera,
    fuso: d.fuso,
    disco: d.disco,
    hostname: testoOVuoto(d.hostname, ''),
    cifratura,
  };
  if (cifratura) piano.password_cifratura = d.password_cifratura;
  piano.profilo = 'desktop';
  piano.blocco_spegnimento = comeBool(d.blocco_spegnimento, true);
  return piano;
}

export function accountDaDati(d) {
  return {
    nome_completo: d.nome_completo,
    nome_utente: d.nome_utente,
    password: d.password,
    accesso_automatico: comeBool(d.accesso_automatico, false),
  };
}

export function preferenzeDaDati(d) {
  return {
    desktop: testoOVuoto(d.desktop, 'dms'),
    tema: testoOVuoto(d.tema, 'scuro'),
    meteo: comeBool(d.meteo, false),
    posizione_automatica: comeBool(d.posizione_automatica, false),
    rilevamento_portali: comeBool(d.rilevamento_portali, true),
    controllo_aggiornamenti: comeBool(d.controllo_aggiornamenti, true),
    blocco_spegnimento: comeBool(d.blocco_spegnimento, true),
  };
}
