// What the page says while it waits for the service, and what its retry button repeats: the
// whole runtime in the shell document, with pages that bind the waits as the default theme does.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { paginaCorrente } from '../motore.js';
import { JSDOM } from 'jsdom';
import { avviaApplicazione } from '../bootstrap.js';
import { ponteFinto, rimandato, svuota, INFO_PRIMO_AVVIO, SISTEMA } from './finti.js';
import { applicazione, avviato, quante, SHELL } from './scenari.js';

const attesa = (valore) => `<p class="in-corso" data-mostra-se="${valore}">${valore}</p>`;

const PAGINE = {
  benvenuto: `<h1>Benvenuto</h1><div role="status">${attesa('controllo_macchina')}</div>
    <ul data-lista="controlli"><template><li data-voce="id"></li></template></ul>`,
  lingua: '<h1>Lingua</h1>',
  rete: `<h1>Rete</h1><div role="status">${attesa('ricerca_reti')}${attesa('connessione_rete')}<p id="fallita" data-mostra-se="ricerca_fallita">fallita</p></div>
    <ul data-lista="reti"><template><li><button data-scelta="ssid=ssid"><span data-voce="ssid"></span></button></li></template></ul>
    <button data-azione="aggiorna-reti">Cerca</button>`,
  errore: `<h1>Errore</h1><button data-azione="salva-log">Salva</button>
    <div role="status">${attesa('salvataggio_log')}${attesa('riavvio')}</div>`,
  fine: `<h1>Fine</h1><div role="status">${attesa('riavvio')}</div>`,
  account: `<h1>Account</h1><input data-campo="nome_completo"><input data-campo="nome_utente">
    <p id="nota" data-mostra-se="nome_suggerito">Proposto</p>`,
  pronto: `<h1>Pronto</h1><div role="status">${attesa('conclusione')}${attesa('riavvio')}</div>`,
};

const bloccato = () => ({ ...structuredClone(SISTEMA), controlli: [{ id: 'uefi', esito: 'blocca' }] });

// The runtime on the default pages above, its periodic task in the test's hands.
async function avviata(opzioni = {}) {
  let compito = null;
  const app = await applicazione({ pagine: PAGINE, pianifica: (f) => { compito = f; }, ...opzioni });
  const { doc } = app;
  const mostrate = () => [...doc.querySelectorAll('#pagina .in-corso')].filter((p) => !p.hidden).map((p) => p.textContent);
  const primario = () => doc.querySelector('#navigazione-runtime [data-primario]');
  const tick = async () => { await compito(); await svuota(50); };
  return { ...app, c: app.controller, mostrate, primario, tick };
}

test('the error page says it saves the logs, not that it restarts; retry after a failed save saves again', async () => {
  const risposte = [rimandato(), rimandato()];
  let chiamata = 0;
  const { doc, finto, mostrate } = await avviata({
    servizio: { info_sistema: bloccato, salva_log: () => risposte[chiamata++].promessa },
    testi: () => ({ 'errore-nessun_supporto': 'Nessuna chiavetta' }),
  });
  const banner = doc.getElementById('stato-runtime');

  doc.querySelector('[data-azione=salva-log]').click();
  await svuota(50);
  assert.deepEqual(mostrate(), ['salvataggio_log']);
  risposte[0].rifiuta({ codice: 'parametri', dettaglio: 'nessun_supporto' });
  await svuota(50);
  assert.deepEqual(mostrate(), []);
  assert.equal(banner.textContent, 'Nessuna chiavetta');

  doc.getElementById('riprova-runtime').click();
  await svuota(50);
  assert.equal(quante(finto, 'salva_log'), 2, 'retry repeats the save');
  assert.equal(banner.hidden, true, 'the old banner goes while the save runs again');
  assert.deepEqual(mostrate(), ['salvataggio_log']);
  risposte[1].risolvi({ percorso: '/run/lumora/supporto' });
  await svuota(50);
  assert.deepEqual(mostrate(), []);
});

test('retry repeats the failed action when it can run as it is, else reconnects', async () => {
  const rete = (protetta) => ({
    stato_rete: () => ({ connessa: false, pronta: false }),
    reti: () => [{ ssid: 'Casa', segnale: 70, protetta, attiva: false }],
    connetti: () => { throw { codice: 'parametri', dettaglio: 'connessione_scaduta' }; },
  });
  const casi = [
    // action, the service, how to get there, the method retry must send again (or none)
    ['salva-log', { info_sistema: bloccato, salva_log: () => { throw { codice: 'parametri', dettaglio: 'nessun_supporto' }; } }, 'salva_log'],
    ['aggiorna-reti', { ...rete(false), reti: () => { throw { codice: 'demone' }; } }, 'reti'],
    ['connetti', rete(false), 'connetti'],
    // The Wi-Fi password left the page with the first attempt: retrying without it is no retry.
    ['connetti', rete(true), null],
  ];
  for (const [azione, servizio, metodo] of casi) {
    const { c, finto } = await avviato({ servizio });
    if (azione !== 'salva-log') {
      await c.azione('avanti');
      await c.azione('avanti');
      assert.equal(paginaCorrente(c.stato), 'rete');
    }
    if (azione === 'connetti') {
      await c.cambia('ssid', 'Casa');
      await c.cambia('password_wifi', 'chiave-wifi');
    }
    await c.azione(azione);
    assert.match(c.stato.avviso, /^errore-/, azione);
    const prima = finto.metodiChiamati().length;
    await c.riprova();
    const dopo = finto.metodiChiamati().slice(prima);
    if (metodo) assert.ok(dopo.includes(metodo), `${azione}: ${dopo}`);
    else assert.deepEqual(dopo.filter((m) => m === 'connetti'), [], `${azione}: ${dopo}`);
  }
});

test('a reboot the service accepted keeps the end page closed and saying so, past the periodic check', async () => {
  const casi = [
    [() => ({}), true],
    [() => { throw { codice: 'interno' }; }, false],
  ];
  for (const [riavvia, accettato] of casi) {
    const { c, finto, mostrate, primario, tick, doc } = await avviata({
      servizio: { versione: () => ({ api: 1, installazione: 'riuscita', modalita: 'installer' }), riavvia },
    });
    assert.equal(paginaCorrente(c.stato), 'fine');
    assert.equal(primario().getAttribute('data-azione'), 'riavvia');
    primario().click();
    await svuota(50);
    for (let i = 0; i < 3; i++) await tick();
    // While the page is closed each tick asks versione, which reports the finished job.
    assert.equal(quante(finto, 'versione'), accettato ? 4 : 1, `${finto.metodiChiamati()}`);
    assert.equal(c.stato.inCorso === true, accettato);
    assert.deepEqual(mostrate(), accettato ? ['riavvio'] : []);
    assert.equal(primario().disabled, accettato, 'Riavvia stays disabled only while the machine restarts');
    assert.equal(doc.getElementById('stato-runtime').hidden, accettato);
  }
});

test('first boot: the page says it creates the account, then that it restarts', async () => {
  const riavvio = rimandato();
  const account = rimandato();
  const { c, mostrate } = await avviata({
    info: INFO_PRIMO_AVVIO, servizio: { crea_account: () => account.promessa, riavvia: () => riavvio.promessa },
  });
  await c.azione('avanti');
  await c.cambia('nome_completo', 'Ada');
  await c.cambia('nome_utente', 'ada');
  await c.cambia('password', 'una-password-lunga');
  while (paginaCorrente(c.stato) !== 'pronto') await c.azione('avanti');
  await svuota(50);
  const fatto = c.azione('concludi');
  await svuota(50);
  assert.deepEqual(mostrate(), ['conclusione']);
  account.risolvi({});
  await svuota(50);
  assert.deepEqual(mostrate(), ['riavvio']);
  riavvio.risolvi({});
  await fatto;
  await svuota(50);
  assert.deepEqual(mostrate(), ['riavvio'], 'done, the machine restarts');
});

test('the network page says it searches while a search runs, and lists nothing found only after one', async () => {
  const ricerche = [];
  const { c, doc, mostrate } = await avviata({
    servizio: {
      stato_rete: () => ({ connessa: false, pronta: false }),
      reti: () => { const r = rimandato(); ricerche.push(r); return r.promessa; },
    },
    testi: () => ({ 'reti-vuote': 'Nessuna rete' }),
  });
  const lista = () => doc.querySelector('#pagina [data-lista=reti]');
  await c.azione('avanti');
  const arrivo = c.azione('avanti');
  await svuota(50);
  assert.equal(paginaCorrente(c.stato), 'rete');
  assert.deepEqual(mostrate(), ['ricerca_reti'], 'the first search is under way');
  assert.equal(c.stato.liste.reti, undefined, 'no search has answered yet');
  ricerche[0].risolvi([]);
  await arrivo;
  await svuota(50);
  assert.deepEqual(mostrate(), []);
  assert.equal(lista().textContent, 'Nessuna rete');

  doc.querySelector('[data-azione=aggiorna-reti]').click();
  await svuota(50);
  assert.deepEqual(mostrate(), ['ricerca_reti'], 'Cerca di nuovo searches again');
  ricerche[1].rifiuta({ codice: 'demone' });
  await svuota(50);
  assert.deepEqual(mostrate(), [], 'a failed search is over too');
});

test('a failed search is told on the network page, without a banner, until a search works', async () => {
  const risposte = [];
  const { c, doc, mostrate } = await avviata({
    servizio: {
      stato_rete: () => ({ connessa: false, pronta: false }),
      reti: () => { const r = risposte.shift(); if (r instanceof Error || r?.codice) throw r; return r; },
    },
  });
  const fallita = () => !doc.getElementById('fallita').hidden;
  const banner = doc.getElementById('stato-runtime');
  risposte.push({ codice: 'interno' });
  await c.azione('avanti');
  await c.azione('avanti');
  await svuota(50);
  assert.equal(paginaCorrente(c.stato), 'rete');
  assert.equal(fallita(), true, 'the first search failed');
  assert.equal(banner.hidden, true, 'the page tells it, not a banner');
  const casi = [
    // [the answer to Cerca di nuovo, the failure shown, the banner shown]
    [{ codice: 'interno' }, true, false],
    [[{ ssid: 'Casa', segnale: 50, protetta: false, attiva: false }], false, false],
    [{ codice: 'demone' }, false, true],
  ];
  for (const [risposta, fallitaAttesa, bannerAtteso] of casi) {
    risposte.push(risposta);
    doc.querySelector('[data-azione=aggiorna-reti]').click();
    await svuota(50);
    assert.deepEqual(mostrate(), [], JSON.stringify(risposta));
    assert.equal(fallita(), fallitaAttesa, JSON.stringify(risposta));
    assert.equal(!banner.hidden, bannerAtteso, JSON.stringify(risposta));
  }
});

test('entering the network page while its first search runs brings the wait\'s words with the page, to be told once', async () => {
  const ricerca = rimandato();
  const { c, doc, mostrate } = await avviata({
    pagine: { ...PAGINE, rete: '<h1>Rete</h1><div role="status"><p data-mostra-se="ricerca_reti" data-testo="reti-ricerca"></p></div>' },
    servizio: { stato_rete: () => ({ connessa: false, pronta: false }), reti: () => ricerca.promessa },
    testi: () => ({ 'reti-ricerca': 'Ricerca delle reti' }),
  });
  await c.azione('avanti');
  c.azione('avanti');
  await svuota(50);
  const attesaRicerca = doc.querySelector('#pagina [data-mostra-se=ricerca_reti]');
  assert.equal(attesaRicerca.hidden, false);
  assert.equal(attesaRicerca.textContent, 'Ricerca delle reti');
  // The page's arrival tells what it holds; an element of its own inside would tell it again.
  assert.equal(attesaRicerca.children.length, 0);
  ricerca.risolvi([]);
  await svuota(50);
  assert.equal(attesaRicerca.hidden, true);
  assert.deepEqual(mostrate(), []);
});

test('the user-name note shows only under the name suggested from the full name', async () => {
  const { c, doc } = await avviata({
    info: INFO_PRIMO_AVVIO,
    servizio: { valida: (p) => (p.campo === 'nome_completo' ? { ok: true, suggerimento: p.valore.split(' ')[0].toLowerCase() } : { ok: true }) },
  });
  await c.azione('avanti');
  await svuota(50);
  const nota = () => !doc.getElementById('nota').hidden;
  assert.equal(nota(), false);
  const passi = [
    ['nome_completo', 'Ada Lovelace', 'ada', true],
    ['nome_utente', 'lovelace', 'lovelace', false],
    ['nome_completo', 'Grace Hopper', 'lovelace', false],
    ['nome_utente', '', '', false],
    ['nome_completo', 'Grace Hopper', 'grace', true],
  ];
  for (const [campo, valore, utente, mostrata] of passi) {
    await c.cambia(campo, valore);
    await svuota(50);
    assert.equal(c.stato.dati.nome_utente ?? '', utente, `${campo}=${valore}`);
    assert.equal(nota(), mostrata, `${campo}=${valore}`);
  }
});

test('while the machine is checked the first page says so, and only the page the wizard stays on takes the focus', async () => {
  const casi = [
    // [how the check ends, the page the wizard stays on, whether a banner tells a failure]
    [(p) => p.risolvi(structuredClone(SISTEMA)), 'Benvenuto', false],
    [(p) => p.risolvi(bloccato()), 'Errore', false],
    [(p) => p.rifiuta({ codice: 'interno' }), 'Benvenuto', true],
  ];
  for (const [fine, finale, banner] of casi) {
    const controllo = rimandato();
    const doc = new JSDOM(SHELL).window.document;
    const finto = ponteFinto({ servizio: { info_sistema: () => controllo.promessa } });
    const fuochi = [];
    doc.addEventListener('focusin', (e) => fuochi.push(e.target.localName === 'h1' ? e.target.textContent : e.target.id));
    const avviata = avviaApplicazione({
      documento: doc, ponte: finto.ponte, pausa: async () => {}, pianifica: () => {},
      carica: async (url) => PAGINE[url.replace('lumora://tema/pagine/', '').replace('.html', '')] ?? '<h1>?</h1>',
    });
    await svuota(80);
    const mostrate = () => [...doc.querySelectorAll('#pagina .in-corso')].filter((p) => !p.hidden).map((p) => p.textContent);
    assert.equal(doc.querySelector('#pagina h1').textContent, 'Benvenuto');
    assert.deepEqual(mostrate(), ['controllo_macchina'], 'the check is said while it runs');
    assert.deepEqual(fuochi, [], 'no heading takes the focus while the page may yet give way');
    fine(controllo);
    await avviata;
    await svuota(80);
    assert.equal(doc.querySelector('#pagina h1').textContent, finale, finale);
    assert.deepEqual(mostrate(), [], `${finale}: the check is over`);
    assert.deepEqual(fuochi, [finale], 'one heading takes the focus, once');
    assert.equal(doc.activeElement, doc.querySelector('#pagina h1'));
    assert.equal(doc.getElementById('stato-runtime').hidden, !banner);
  }
});
