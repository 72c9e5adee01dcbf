// What a screen reader is told, as far as the document shows it: texts in live regions come as
// new elements (the engine announces additions, not text changes), the privacy button says
// whether its details are open, languages are named in their own language, and the focus is
// never left on the body while a pressed control waits for its action.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rendiPagina, aggiornaPagina } from '../dom.js';
import { rimandato, svuota, INFO_PRIMO_AVVIO } from './finti.js';
import { applicazione, documento, statiSu } from './scenari.js';

const statoDi = statiSu(['disco', 'installazione', 'privacy']);

test('a page that comes is read by its heading: what it comes with is not announced, what changes after is', async () => {
  const { pagina } = documento();
  const html = `<h1 data-testo="disco-titolo"></h1>
    <p id="disco" class="stato" role="status"><span data-testo="manca-disco"></span></p>
    <div id="manca" role="status" aria-atomic="true"><p id="titolo" data-testo="manca-titolo"></p></div>
    <p id="vivo" aria-live="assertive"><strong id="scelto" data-campo="disco"></strong></p>
    <div role="alert"><p id="errore" data-errore="password_cifratura"></p></div>`;
  const testi = { 'disco-titolo': 'Disco', 'manca-disco': 'Scegli un disco', 'manca-titolo': 'Per continuare:', 'errore-password_corta': 'Corta' };
  const entrata = statoDi({ indice: 0, dati: { disco: '/dev/sda' } });
  await rendiPagina(pagina, html, testi, entrata, {});
  assert.equal(pagina.querySelector('#disco span').textContent, 'Scegli un disco');
  assert.equal(pagina.querySelector('#titolo').textContent, 'Per continuare:');
  assert.equal(pagina.querySelector('#scelto').textContent, '/dev/sda');
  assert.equal(pagina.querySelectorAll('[data-runtime-annuncio]').length, 0, 'no text comes as an announcement');

  await aggiornaPagina(pagina, testi, statoDi({ indice: 0, dati: { disco: '/dev/sdb', password_cifratura: 'x' }, errori: { password_cifratura: 'password_corta' } }), {});
  assert.equal(pagina.querySelector('#scelto [data-runtime-annuncio]')?.textContent, '/dev/sdb');
  // An error comes by being shown: its text is written while hidden, so it is told once.
  assert.equal(pagina.querySelector('#errore').textContent, 'Corta');
  assert.equal(pagina.querySelector('#errore').hidden, false);
  assert.equal(pagina.querySelector('#errore [data-runtime-annuncio]'), null);
});

test('a text shown in a live region comes as a new element at every change, elsewhere or while hidden as plain text', async () => {
  const { pagina } = documento();
  const html = `
    <p id="fase" role="status" data-testo="installazione-stato"></p>
    <div role="status"><p id="forza" data-robustezza="password_cifratura"></p></div>
    <div role="alert"><p id="errore" data-errore="password_cifratura"></p></div>
    <p aria-live="polite"><strong id="disco" data-campo="disco"></strong></p>
    <p aria-live="off"><span id="spento" data-testo="installazione-stato"></span></p>
    <p id="fuori" data-testo="installazione-stato"></p>`;
  const testi = {
    'installazione-stato': 'Avvio', 'fase-pacchetti': 'Pacchetti', 'fase-fine': 'Fine',
    'password-debole': 'Debole', 'password-robusta': 'Robusta', 'errore-password_corta': 'Corta',
    'errore-password_diverse': 'Diverse',
  };
  const stati = [
    { fase: 'pacchetti', robustezza: { password_cifratura: 'debole' }, errori: { password_cifratura: 'password_corta' }, dati: { disco: '/dev/sda', password_cifratura: 'x' } },
    { fase: 'fine', robustezza: { password_cifratura: 'robusta' }, conferme: { password_cifratura: 'y' }, dati: { disco: '/dev/sdb', password_cifratura: 'x' } },
  ];
  const attesi = [
    { fase: 'Pacchetti', forza: 'Debole', errore: 'Corta', disco: '/dev/sda', spento: 'Pacchetti', fuori: 'Pacchetti' },
    { fase: 'Fine', forza: 'Robusta', errore: 'Diverse', disco: '/dev/sdb', spento: 'Fine', fuori: 'Fine' },
  ];
  // The error is written while it is hidden: showing it is what tells it, so its first text is
  // plain, and only a change while it shows is an element of its own.
  const viviIn = [['fase', 'forza', 'disco'], ['fase', 'forza', 'errore', 'disco']];
  const vivi = viviIn[1];
  await rendiPagina(pagina, html, testi, statoDi({ indice: 1 }), {});
  let prima = {};
  for (const [i, campi] of stati.entries()) {
    await aggiornaPagina(pagina, testi, statoDi({ indice: 1, ...campi }), {});
    for (const [id, testo] of Object.entries(attesi[i])) {
      const el = pagina.querySelector(`#${id}`);
      assert.equal(el.textContent, testo, id);
      if (viviIn[i].includes(id)) {
        assert.equal(el.children.length, 1, `${id}: one element of its own`);
        assert.equal(el.firstElementChild.localName, 'div', id);
        assert.notEqual(el.firstElementChild, prima[id], `${id}: a new element for a new text`);
      } else {
        assert.equal(el.children.length, 0, `${id}: plain text outside a live region`);
      }
    }
    prima = Object.fromEntries(vivi.map((id) => [id, pagina.querySelector(`#${id}`).firstElementChild]));
    // The same state again adds nothing: one announcement per change.
    await aggiornaPagina(pagina, testi, statoDi({ indice: 1, ...campi }), {});
    for (const id of viviIn[i]) assert.equal(pagina.querySelector(`#${id}`).firstElementChild, prima[id], `${id}: unchanged`);
  }
  // A text that goes leaves nothing behind.
  await aggiornaPagina(pagina, testi, statoDi({ indice: 1, fase: 'fine', dati: { password_cifratura: 'x' } }), {});
  assert.equal(pagina.querySelector('#forza').innerHTML, '');
  assert.equal(pagina.querySelector('#errore').innerHTML, '');
});

test('the banner tells a message by showing it, and a new message while it shows as a new element', async () => {
  // The service answers at the second try, and then the machine information fails.
  let versioni = 0;
  const { doc, controller } = await applicazione({
    servizio: {
      versione: () => {
        if (++versioni === 1) throw { codice: 'demone' };
        return { api: 1, installazione: null, modalita: 'installer' };
      },
      info_sistema: () => { throw { codice: 'interno' }; },
    },
    testi: () => ({ 'errore-demone': 'Il servizio non risponde', 'errore-interno': 'Errore interno' }),
    pagine: { benvenuto: '<h1>Benvenuto</h1>' },
  });
  const banner = doc.getElementById('stato-runtime');
  // The internal error came while the banner still showed that the service did not answer.
  assert.equal(banner.hidden, false);
  assert.equal(banner.textContent, 'Errore interno');
  assert.equal(banner.firstElementChild?.localName, 'div');
  assert.equal(banner.children.length, 1);
  // Started again, the banner went away first: the same error now comes by showing it.
  await controller.ricollega();
  await svuota(50);
  assert.equal(banner.hidden, false);
  assert.equal(banner.textContent, 'Errore interno');
  assert.equal(banner.children.length, 0, 'written while hidden, told by showing it');
  // One live region tells the banner, around its words alone: the paragraph inside is none of its
  // own, and the retry button's name is no message.
  const vive = [...doc.querySelectorAll('#avvisi-runtime, #avvisi-runtime *')]
    .filter((e) => e.matches('[role="status"], [role="alert"], [role="log"], [aria-live]:not([aria-live="off"])'));
  assert.deepEqual(vive.map((e) => e.id), ['annuncio-runtime']);
  assert.equal(vive[0].contains(banner), true);
  assert.equal(vive[0].contains(doc.getElementById('riprova-runtime')), false);
});

test('the privacy button says whether its details are open', async () => {
  const { pagina } = documento();
  const html = '<button data-azione="apri-privacy"></button><p data-mostra-se="privacy_aperta"></p>';
  await rendiPagina(pagina, html, {}, statoDi({ indice: 2 }), {});
  const pulsante = pagina.querySelector('button');
  for (const aperta of [true, false, true]) {
    await aggiornaPagina(pagina, {}, statoDi({ indice: 2, privacyAperta: aperta }), {});
    assert.equal(pulsante.getAttribute('aria-expanded'), String(aperta));
    assert.equal(pagina.querySelector('p').hidden, !aperta);
  }
});

test('each language option is marked with its own language', async () => {
  const { pagina } = documento();
  const html = '<select data-campo="lingua" data-lista="lingue"><template><option data-voce="nome"></option></template></select>';
  const lingue = [{ codice: 'it_IT', nome: 'Italiano' }, { codice: 'de_DE', nome: 'Deutsch' }, { codice: 'x<y', nome: 'strana' }, 'fr'];
  await rendiPagina(pagina, html, {}, statoDi({ liste: { lingue } }), {});
  assert.deepEqual([...pagina.querySelectorAll('option')].map((o) => [o.textContent, o.getAttribute('lang')]),
    [['Italiano', 'it-IT'], ['Deutsch', 'de-DE'], ['strana', null], ['fr', 'fr']]);
});

// The first-boot flow up to `pronto` in the real shell, with an account ready and `concludi`
// held by the test.
const PAGINE = {
  ciao: '<h1>Ciao</h1>',
  account: '<h1>Account</h1>',
  aspetto: '<h1>Aspetto</h1>',
  privacy: '<h1>Privacy</h1>',
  aggiornamenti: '<h1>Aggiornamenti</h1>',
  pronto: '<h1>Pronto</h1>',
};

test('a control pressed for an action lends the focus to the heading while it is disabled, and gets it back', async () => {
  const casi = [
    // [what the user does meanwhile, where the focus ends]
    ['nothing', 'the control'],
    ['moves the focus', 'where the user put it'],
  ];
  for (const [meanwhile, ends] of casi) {
    const conclusione = rimandato();
    const { doc, controller } = await applicazione({
      info: INFO_PRIMO_AVVIO,
      pagine: PAGINE,
      servizio: { concludi: () => conclusione.promessa },
    });
    await controller.cambia('nome_completo', 'Ada');
    await controller.cambia('nome_utente', 'ada');
    await controller.cambia('password', 'una-password-lunga');
    while (controller.stato.indice < 5) await controller.azione('avanti');
    await svuota(50);
    const primario = doc.querySelector('#navigazione-runtime [data-primario]');
    primario.focus();
    assert.equal(doc.activeElement, primario);
    primario.click();
    await svuota(50);
    assert.equal(primario.disabled, true, 'disabled while the action runs');
    assert.equal(doc.activeElement, doc.querySelector('#pagina h1'), `${meanwhile}: the focus waits on the heading`);
    if (meanwhile === 'moves the focus') doc.querySelector('#pagina h1').blur();
    const altrove = meanwhile === 'moves the focus' ? doc.getElementById('riprova-runtime') : null;
    altrove?.focus();
    // The conclusion fails: the page stays, Concludi is enabled again.
    conclusione.rifiuta({ codice: 'interno' });
    await svuota(80);
    assert.equal(primario.disabled, false);
    assert.equal(doc.activeElement, ends === 'the control' ? primario : altrove, `${meanwhile}: ${ends}`);
  }
});

test('Connetti, done once the device is on the network, hands the focus on to Continua', async () => {
  let collegata = false;
  const { doc, controller } = await applicazione({
    pagine: {
      benvenuto: '<h1>Benvenuto</h1>', lingua: '<h1>Lingua</h1>',
      rete: '<h1>Rete</h1><input id="pw" data-campo="password_wifi"><button id="connetti" data-azione="connetti">Connetti</button>',
    },
    servizio: {
      stato_rete: () => ({ connessa: collegata, pronta: collegata }),
      reti: () => [{ ssid: 'Casa', segnale: 70, protetta: true, attiva: collegata }],
      connetti: () => { collegata = true; return {}; },
    },
  });
  await controller.azione('avanti');
  await controller.azione('avanti');
  await svuota(50);
  await controller.cambia('ssid', 'Casa');
  await controller.cambia('password_wifi', 'chiave-wifi');
  await svuota(50);
  const connetti = doc.getElementById('connetti');
  connetti.focus();
  connetti.click();
  await svuota(100);
  const primario = doc.querySelector('#navigazione-runtime [data-primario]');
  assert.equal(connetti.disabled, true, 'nothing left to connect');
  assert.equal(primario.disabled, false);
  assert.equal(doc.activeElement, primario);
});

test('a focus lent while one page waits is not given back on another page', async () => {
  const pagine = {
    benvenuto: '<h1>Benvenuto</h1>', lingua: '<h1>Lingua</h1>', rete: '<h1>Rete</h1>',
    disco: '<h1>Disco</h1>', riepilogo: '<h1>Riepilogo</h1>', installazione: '<h1>Installazione</h1>', fine: '<h1>Fine</h1>',
  };
  const { doc, finto, controller } = await applicazione({ pagine });
  await controller.cambia('disco', '/dev/sda');
  await controller.cambia('cifratura', false);
  while (controller.stato.indice < 4) await controller.azione('avanti');
  await svuota(50);
  const primario = doc.querySelector('#navigazione-runtime [data-primario]');
  primario.focus();
  primario.click();
  await svuota(50);
  assert.equal(doc.querySelector('#pagina h1').textContent, 'Installazione');
  // The installation ends: on the last page the same primary button is enabled again, as Riavvia.
  finto.emetti({ evento: 'esito', ok: true });
  await svuota(50);
  assert.equal(doc.querySelector('#pagina h1').textContent, 'Fine');
  assert.equal(primario.disabled, false);
  assert.equal(doc.activeElement, doc.querySelector('#pagina h1'), 'the new page keeps the focus on its heading');
});

test('a heading whose words come with the translations takes the focus once it has them, unless the user moved on', async () => {
  // The cause's words come later than the heading's: the heading does not wait for them.
  const html = `<h1 data-testo="errore-titolo" data-arg-codice="errore"></h1>
    <p data-testo="errore-causa" data-arg-messaggio="messaggio"></p><button id="altro">Salva</button>`;
  for (const spostato of [false, true]) {
    const { doc, pagina } = documento();
    const traduzioni = { 'errore-titolo': rimandato(), 'errore-causa': rimandato() };
    const gestori = { traduci: (chiave) => traduzioni[chiave].promessa };
    const attesa = rendiPagina(pagina, html, {}, statoDi({ indice: 0, errore: 'uefi_richiesto', messaggio: 'x' }), gestori);
    const titolo = pagina.querySelector('h1');
    assert.notEqual(doc.activeElement, titolo, `${spostato}: an empty heading is not focused`);
    if (spostato) pagina.querySelector('#altro').focus();
    traduzioni['errore-titolo'].risolvi('Questo computer non è pronto');
    await svuota(10);
    assert.equal(titolo.textContent, 'Questo computer non è pronto');
    assert.equal(doc.activeElement, spostato ? pagina.querySelector('#altro') : titolo, `moved: ${spostato}`);
    traduzioni['errore-causa'].risolvi('Causa');
    await attesa;
    assert.equal(doc.activeElement, spostato ? pagina.querySelector('#altro') : titolo, `moved: ${spostato}, at the end`);
  }
});
