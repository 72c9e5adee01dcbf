// The page state and the rules over it. Every function here is pure: it reads the state it is
// given and answers with a new one (or the very same one when nothing changes), never touching
// the original, talking to nobody and keeping nothing.

export const CAMPI_SEGRETI = Object.freeze(['password', 'password_cifratura', 'password_wifi']);
export const CAMPI_VALIDATI = Object.freeze(['nome_utente', 'password', 'password_cifratura']);

const DATI_INIZIALI = Object.freeze({
  desktop: 'dms',
  tema: 'scuro',
  meteo: false,
  posizione_automatica: false,
  rilevamento_portali: true,
  controllo_aggiornamenti: true,
  blocco_spegnimento: true,
  accesso_automatico: false,
});

// Pages that close navigation: the running installation and the two ends of the flow.
const PAGINE_CHIUSE = Object.freeze(['installazione', 'fine', 'errore']);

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
  switch (pagina) {
    case 'lingua':
      return ['lingua', 'tastiera', 'fuso'];
    case 'disco':
      return dati.cifratura === true ? ['disco', 'password_cifratura'] : ['disco'];
    case 'account':
      return ['nome_completo', 'nome_utente', 'password'];
    default:
      return [];
  }
}

function pieno(valore) {
  return typeof valore === 'string' && valore.trim() !== '';
}

export function puoAvanzare(s, verdetti = {}) {
  if (s.inCorso) return false;
  const pagina = paginaCorrente(s);
  if (PAGINE_CHIUSE.includes(pagina)) return false;
  if (pagina === 'rete') return retePronta(s);
  return campiObbligatori(pagina, s.dati).every(
    (campo) => pieno(s.dati[campo]) && (!CAMPI_VALIDATI.includes(campo) || verdetti[campo] === true),
  );
}

function retePronta(s) {
  return s.rete?.pronta === true;
}

export function avanti(s) {
  const pagina = paginaCorrente(s);
  if (s.pagina || s.inCorso || pagina === 'fine' || pagina === 'installazione') return s;
  if (pagina === 'rete' && !retePronta(s)) return s;
  const ultimo = s.pagine.length - 1;
  let prossimo = Math.min(s.indice + 1, ultimo);
  // A network that is already ready needs no page of its own.
  if (s.pagine[prossimo] === 'rete' && retePronta(s)) prossimo = Math.min(prossimo + 1, ultimo);
  if (prossimo === s.indice) return s;
  return { ...s, indice: prossimo };
}

export function indietro(s) {
  if (s.inCorso || PAGINE_CHIUSE.includes(paginaCorrente(s))) return s;
  let precedente = Math.max(s.indice - 1, 0);
  if (s.pagine[precedente] === 'rete' && retePronta(s)) precedente = Math.max(precedente - 1, 0);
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
    pagina: 'errore',
    inCorso: false,
    conferme: {},
    errore: { ...dettagli, codice },
    dati: senzaSegreti(s.dati),
  };
}

const AVANTI_ESCLUSO = Object.freeze(['riepilogo', 'pronto', 'installazione', 'fine', 'errore']);

export function azioneAmmessa(s, nome) {
  if (s.inCorso) return false;
  const pagina = paginaCorrente(s);
  if (s.completato) return (nome === 'concludi' || nome === 'riavvia') && pagina === 'pronto';
  switch (nome) {
    case 'avanti':
      return !AVANTI_ESCLUSO.includes(pagina);
    case 'indietro':
      return s.indice > 0 && !PAGINE_CHIUSE.includes(pagina);
    case 'installa':
      return pagina === 'riepilogo';
    case 'concludi':
      return pagina === 'pronto';
    case 'riavvia':
      return pagina === 'fine' || pagina === 'pronto' || pagina === 'errore';
    case 'connetti':
    case 'aggiorna-reti':
      return pagina === 'rete';
    case 'salva-log':
      return pagina === 'errore';
    case 'apri-privacy':
      return pagina === 'privacy';
    default:
      return false;
  }
}

export function avviaInstallazione(s) {
  if (!azioneAmmessa(s, 'installa')) return s;
  const posizione = s.pagine.indexOf('installazione');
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
