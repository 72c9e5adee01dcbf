// Secrets stay masked, a page cannot navigate the view by submitting a form, and only the
// service's own thirteen methods ever leave the page.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rendiPagina, aggiornaPagina } from '../dom.js';
import { creaStato } from '../motore.js';
import { adattaOggettoPagina, creaPonte } from '../ponte.js';
import { documento } from './scenari.js';

const gestori = { azione() {}, cambia() {}, conferma() {}, puoAvanzare: () => true, traduci: async (k) => k };

test('password fields and their confirmations are masked, whatever type the theme gave them', async () => {
  const { pagina } = documento();
  const campi = [
    // [id, markup, value shown]
    ['password', '<input id="password" type="text" data-campo="password">', 'segreto-account'],
    ['password_cifratura', '<input id="password_cifratura" type="text" data-campo="password_cifratura">', 'segreto-luks'],
    ['password_wifi', '<input id="password_wifi" type="email" data-campo="password_wifi">', 'segreto-wifi'],
    ['password_conferma', '<input id="password_conferma" type="text">', 'conferma-account'],
    ['password_cifratura_conferma', '<input id="password_cifratura_conferma" type="search">', 'conferma-luks'],
  ];
  const s = {
    ...creaStato(['disco']),
    connesso: true,
    dati: { password: 'segreto-account', password_cifratura: 'segreto-luks', password_wifi: 'segreto-wifi' },
    conferme: { password: 'conferma-account', password_cifratura: 'conferma-luks' },
  };
  await rendiPagina(pagina, campi.map(([, html]) => html).join(''), {}, s, gestori);
  for (const [id, , valore] of campi) {
    const el = pagina.querySelector(`#${id}`);
    assert.equal(el.type, 'password', id);
    assert.equal(el.value, valore, id);
  }
  // A theme page cannot unmask them later either: the next refresh masks them again.
  for (const [id] of campi) pagina.querySelector(`#${id}`).type = 'text';
  await aggiornaPagina(pagina, {}, s, gestori);
  for (const [id] of campi) assert.equal(pagina.querySelector(`#${id}`).type, 'password', `${id} after a refresh`);
});

test('submitting a form on the page is always prevented', async () => {
  const { finestra, pagina } = documento();
  await rendiPagina(pagina, '<form id="f"><input name="q"><button id="invia">Invia</button></form>', {}, { ...creaStato(['benvenuto']), connesso: true }, gestori);
  const invio = new finestra.Event('submit', { bubbles: true, cancelable: true });
  pagina.querySelector('#f').dispatchEvent(invio);
  assert.equal(invio.defaultPrevented, true);
});

test('the bridge sends the thirteen service methods and refuses every other name', async () => {
  const METODI = [
    'versione', 'info_sistema', 'stato_rete', 'reti', 'connetti', 'salva_log', 'valuta_password',
    'valida', 'installa', 'crea_account', 'applica_preferenze', 'concludi', 'riavvia',
  ];
  const inviati = [];
  const ponte = creaPonte(adattaOggettoPagina({
    invoke: async (comando, argomenti) => { inviati.push(argomenti.metodo); return { comando }; },
    listen: () => () => {},
  }));
  for (const metodo of METODI) assert.deepEqual(await ponte.chiama(metodo, {}), { comando: 'chiama' }, metodo);
  assert.deepEqual(inviati, METODI);
  const estranei = [
    ...METODI.map((m) => m.toUpperCase()), ...METODI.map((m) => `${m}_`), ...METODI.map((m) => ` ${m}`),
    'tema', 'testi', 'traduci', 'chiama', 'hostname', 'esegui', 'riavvia-subito', '__proto__', 'toString', '',
  ];
  for (const metodo of estranei) {
    await assert.rejects(ponte.chiama(metodo, {}), (e) => { assert.deepEqual(e, { codice: 'non_permesso' }); return true; }, metodo);
  }
  assert.deepEqual(inviati, METODI, 'nothing else reached the native side');
});
