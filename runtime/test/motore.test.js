import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  paginaCorrente, creaStato, campiObbligatori, puoAvanzare, avanti, indietro, vaiAErrore,
  azioneAmmessa, avviaInstallazione, pianoDaDati, accountDaDati, preferenzeDaDati,
} from '../motore.js';

const INSTALLER = ['benvenuto', 'lingua', 'rete', 'disco', 'riepilogo', 'installazione', 'fine'];
const PRIMO_AVVIO = ['ciao', 'account', 'aspetto', 'privacy', 'aggiornamenti', 'pronto'];

function stato(pagine, campi = {}) {
  const s = creaStato(pagine, {});
  return { ...s, ...campi, dati: { ...s.dati, ...(campi.dati ?? {}) } };
}

// Deep-freezes a state so that any function that changes its argument fails loudly.
function gela(v) {
  if (v && typeof v === 'object') {
    for (const x of Object.values(v)) gela(x);
    Object.freeze(v);
  }
  return v;
}

test('creaStato copies the pages and lets the defaults override the initial data', () => {
  const pagine = ['lingua', 'rete'];
  const s = creaStato(pagine, { lingua: 'it_IT', meteo: true });
  pagine.push('disco');
  assert.deepEqual(s, {
    pagine: ['lingua', 'rete'],
    indice: 0,
    dati: {
      desktop: 'dms', tema: 'scuro', meteo: true, posizione_automatica: false, rilevamento_portali: true,
      controllo_aggiornamenti: true, blocco_spegnimento: true, accesso_automatico: false, lingua: 'it_IT',
    },
    errori: {},
    inCorso: false,
    rete: { pronta: false },
  });
  assert.equal(paginaCorrente(s), 'lingua');
  assert.equal(paginaCorrente({ ...s, pagina: 'errore' }), 'errore');
  assert.deepEqual(campiObbligatori('disco'), ['disco']);
  assert.deepEqual(campiObbligatori('disco', { cifratura: true }), ['disco', 'password_cifratura']);
  assert.deepEqual(campiObbligatori('riepilogo', {}), []);
});

test('puoAvanzare follows the required fields and the verdicts of each page', () => {
  const ordine = ['disco', 'lingua', 'rete', 'account', 'riepilogo', 'installazione', 'fine'];
  const su = (pagina, extra = {}) => stato(ordine, { indice: ordine.indexOf(pagina), ...extra });
  const casi = [
    ['lingua without a keyboard', su('lingua', { dati: { lingua: 'it_IT', fuso: 'Europe/Rome' } }), {}, false],
    ['lingua complete', su('lingua', { dati: { lingua: 'it_IT', fuso: 'Europe/Rome', tastiera: 'it' } }), {}, true],
    ['lingua with a field of spaces', su('lingua', { dati: { lingua: 'it_IT', fuso: '  ', tastiera: 'it' } }), {}, false],
    ['encrypted disk without a verdict', su('disco', { dati: { disco: '/dev/sda', cifratura: true, password_cifratura: 'segretissima' } }), {}, false],
    ['encrypted disk with a verdict', su('disco', { dati: { disco: '/dev/sda', cifratura: true, password_cifratura: 'segretissima' } }), { password_cifratura: true }, true],
    ['encrypted disk with a truthy verdict that is not true', su('disco', { dati: { disco: '/dev/sda', cifratura: true, password_cifratura: 'x' } }), { password_cifratura: 1 }, false],
    ['plain disk needs no password', su('disco', { dati: { disco: '/dev/sda', cifratura: false } }), {}, true],
    ['no disk', su('disco', { dati: { cifratura: false } }), {}, false],
    ['account with a refused user name', su('account', { dati: { nome_completo: 'Ada', nome_utente: 'root', password: 'lunghissima' } }), { password: true, nome_utente: false }, false],
    ['account accepted', su('account', { dati: { nome_completo: 'Ada', nome_utente: 'ada', password: 'lunghissima' } }), { password: true, nome_utente: true }, true],
    ['network not ready', su('rete'), {}, false],
    ['network ready', su('rete', { rete: { pronta: true } }), {}, true],
    ['page without fields', su('riepilogo'), {}, true],
    ['anything while running', su('riepilogo', { inCorso: true }), {}, false],
    ['installation page', su('installazione'), {}, false],
    ['end page', su('fine'), {}, false],
    ['error page', su('riepilogo', { pagina: 'errore' }), {}, false],
  ];
  for (const [nome, s, verdetti, atteso] of casi) assert.equal(puoAvanzare(gela(s), verdetti), atteso, nome);
});

test('avanti and indietro pass over a ready network and stop at the ends', () => {
  const seq = ['lingua', 'rete', 'disco'];
  const casi = [
    // [name, function, state, expected index (null: the very same state)]
    ['forward over a ready network', avanti, stato(seq, { rete: { pronta: true } }), 2],
    ['forward onto a network not ready', avanti, stato(seq), 1],
    ['forward from a network not ready', avanti, stato(seq, { indice: 1 }), null],
    ['forward from a ready network page', avanti, stato(seq, { indice: 1, rete: { pronta: true } }), 2],
    ['forward on the last page', avanti, stato(seq, { indice: 2 }), null],
    ['forward while running', avanti, stato(seq, { inCorso: true }), null],
    ['forward on the error page', avanti, stato(seq, { pagina: 'errore' }), null],
    ['forward on installazione', avanti, stato(['riepilogo', 'installazione', 'fine'], { indice: 1 }), null],
    ['forward on fine', avanti, stato(['installazione', 'fine', 'x'], { indice: 1 }), null],
    ['forward when rete is last and ready', avanti, stato(['lingua', 'rete'], { rete: { pronta: true } }), 1],
    ['back over a ready network', indietro, stato(seq, { indice: 2, rete: { pronta: true } }), 0],
    ['back onto a network not ready', indietro, stato(seq, { indice: 2 }), 1],
    ['back from the first page', indietro, stato(seq), null],
    ['back while running', indietro, stato(seq, { indice: 2, inCorso: true }), null],
    ['back on the error page', indietro, stato(seq, { indice: 2, pagina: 'errore' }), null],
    ['back on installazione', indietro, stato(['riepilogo', 'installazione'], { indice: 1 }), null],
    ['back on fine', indietro, stato(['riepilogo', 'fine'], { indice: 1 }), null],
  ];
  for (const [nome, f, s, atteso] of casi) {
    const dopo = f(gela(s));
    if (atteso === null) assert.equal(dopo, s, nome);
    else assert.equal(dopo.indice, atteso, nome);
  }
});

test('allowed actions by page, running state and completion', () => {
  const AZIONI = ['avanti', 'indietro', 'installa', 'concludi', 'riavvia', 'connetti', 'aggiorna-reti', 'salva-log', 'apri-privacy'];
  const su = (pagine, pagina, extra = {}) => stato(pagine, { indice: pagine.indexOf(pagina), ...extra });
  const casi = [
    ['benvenuto', su(INSTALLER, 'benvenuto'), ['avanti']],
    ['lingua', su(INSTALLER, 'lingua'), ['avanti', 'indietro']],
    ['rete', su(INSTALLER, 'rete'), ['avanti', 'indietro', 'connetti', 'aggiorna-reti']],
    ['riepilogo', su(INSTALLER, 'riepilogo'), ['indietro', 'installa']],
    ['installazione', su(INSTALLER, 'installazione'), []],
    ['fine', su(INSTALLER, 'fine'), ['riavvia']],
    ['errore', su(INSTALLER, 'disco', { pagina: 'errore' }), ['riavvia', 'salva-log']],
    ['privacy', su(PRIMO_AVVIO, 'privacy'), ['avanti', 'indietro', 'apri-privacy']],
    ['pronto', su(PRIMO_AVVIO, 'pronto'), ['indietro', 'concludi', 'riavvia']],
    ['pronto while running', su(PRIMO_AVVIO, 'pronto', { inCorso: true }), []],
    ['pronto once completed', su(PRIMO_AVVIO, 'pronto', { completato: true }), ['concludi', 'riavvia']],
    ['account once completed', su(PRIMO_AVVIO, 'account', { completato: true }), []],
  ];
  for (const [nome, s, ammesse] of casi) {
    gela(s);
    assert.deepEqual(AZIONI.filter((a) => azioneAmmessa(s, a)), ammesse, nome);
    for (const estranea of ['crea_account', 'installa ', '', 'Avanti', 'toString']) {
      assert.equal(azioneAmmessa(s, estranea), false, `${nome}: ${estranea}`);
    }
  }
});

test('avviaInstallazione closes the page on installazione', () => {
  const s = gela(stato(INSTALLER, { indice: 4 }));
  const dopo = avviaInstallazione(s);
  assert.equal(paginaCorrente(dopo), 'installazione');
  assert.equal(dopo.inCorso, true);
  assert.equal(azioneAmmessa(dopo, 'installa'), false);
  assert.equal(azioneAmmessa(dopo, 'riavvia'), false);
  assert.equal(indietro(dopo), dopo);
  assert.equal(s.inCorso, false);
  for (const altrove of [stato(INSTALLER, { indice: 3 }), stato(INSTALLER, { indice: 4, inCorso: true })]) {
    assert.equal(avviaInstallazione(altrove), altrove);
  }
});

test('vaiAErrore keeps the position and leaves no secret behind', () => {
  const s = gela(stato(INSTALLER, {
    indice: 5,
    inCorso: true,
    conferme: { password_cifratura: 'segretissima' },
    dati: { disco: '/dev/sda', password_cifratura: 'segretissima', password_wifi: 'wifi-segreta', password: 'utente-segreta' },
  }));
  const dopo = vaiAErrore(s, 'archinstall', { fase: 'pacchetti', messaggio: 'errore-archinstall', coda_log: ['riga'] });
  assert.equal(paginaCorrente(dopo), 'errore');
  assert.equal(dopo.indice, 5);
  assert.equal(dopo.inCorso, false);
  assert.deepEqual(dopo.errore, { codice: 'archinstall', fase: 'pacchetti', messaggio: 'errore-archinstall', coda_log: ['riga'] });
  assert.equal(dopo.dati.disco, '/dev/sda');
  const testo = JSON.stringify(dopo);
  for (const segreto of ['segretissima', 'wifi-segreta', 'utente-segreta']) assert.ok(!testo.includes(segreto), segreto);
  assert.equal(indietro(dopo), dopo);
  assert.equal(azioneAmmessa(dopo, 'riavvia'), true);
  assert.equal(azioneAmmessa(dopo, 'salva-log'), true);
  assert.equal(azioneAmmessa(dopo, 'installa'), false);
  assert.deepEqual(vaiAErrore(s, 'bios').errore, { codice: 'bios' });
});

test('the records sent to the service hold exactly their own keys', () => {
  const password = `a'b"c $HOME \\ d  `;
  const dati = {
    lingua: 'it_IT', tastiera: 'it', fuso: 'Europe/Rome', disco: '/dev/sda', cifratura: true,
    password_cifratura: password, ssid: 'Casa', password_wifi: 'wifi', nome_completo: 'Ada Lovelace',
    nome_utente: 'ada', password: 'utente', desktop: 'noctalia', tema: 'chiaro', meteo: true,
  };
  const casi = [
    ['plan with encryption', pianoDaDati(dati), {
      lingua: 'it_IT', tastiera: 'it', fuso: 'Europe/Rome', disco: '/dev/sda', hostname: '', cifratura: true,
      password_cifratura: password, profilo: 'desktop', blocco_spegnimento: true,
    }],
    ['plan without encryption', pianoDaDati({ ...dati, cifratura: false, hostname: 'pc', blocco_spegnimento: false }), {
      lingua: 'it_IT', tastiera: 'it', fuso: 'Europe/Rome', disco: '/dev/sda', hostname: 'pc', cifratura: false,
      profilo: 'desktop', blocco_spegnimento: false,
    }],
    ['plan with encryption absent', pianoDaDati({ disco: '/dev/vda', password_cifratura: 'x' }), {
      lingua: undefined, tastiera: undefined, fuso: undefined, disco: '/dev/vda', hostname: '', cifratura: false,
      profilo: 'desktop', blocco_spegnimento: true,
    }],
    ['account', accountDaDati(dati), { nome_completo: 'Ada Lovelace', nome_utente: 'ada', password: 'utente', accesso_automatico: false }],
    ['preferences', preferenzeDaDati(dati), {
      desktop: 'noctalia', tema: 'chiaro', meteo: true, posizione_automatica: false, rilevamento_portali: true,
      controllo_aggiornamenti: true, blocco_spegnimento: true,
    }],
    ['preferences of nothing', preferenzeDaDati({}), {
      desktop: 'dms', tema: 'scuro', meteo: false, posizione_automatica: false, rilevamento_portali: true,
      controllo_aggiornamenti: true, blocco_spegnimento: true,
    }],
    ['preferences with empty texts and false switches', preferenzeDaDati({ desktop: '', tema: '', rilevamento_portali: false, controllo_aggiornamenti: false, blocco_spegnimento: false }), {
      desktop: 'dms', tema: 'scuro', meteo: false, posizione_automatica: false, rilevamento_portali: false,
      controllo_aggiornamenti: false, blocco_spegnimento: false,
    }],
  ];
  for (const [nome, ottenuto, atteso] of casi) {
    assert.deepEqual(ottenuto, atteso, nome);
    assert.deepEqual(Object.keys(ottenuto), Object.keys(atteso), `${nome}: key order`);
    assert.ok(!JSON.stringify(ottenuto).includes('wifi') && !('ssid' in ottenuto), nome);
  }
});
