import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rendiPagina, aggiornaPagina } from '../dom.js';
import { documento, statiSu } from './scenari.js';

const statoDi = statiSu(['ciao', 'account', 'pronto']);

const account = `
  <input id="nome_utente" data-campo="nome_utente"><p data-errore="nome_utente"></p>
  <input id="password" data-campo="password"><input id="password_conferma"><p data-errore="password"></p>`;

test('an error marks the input it is about: a mismatch the confirmation, any other the field', async () => {
  const { pagina } = documento();
  const invalidi = () => ['nome_utente', 'password', 'password_conferma']
    .map((id) => [id, pagina.querySelector(`#${id}`).getAttribute('aria-invalid')]);
  const casi = [
    [{}, { nome_utente: 'false', password: 'false', password_conferma: 'false' }],
    [{ errori: { nome_utente: 'nome_utente_non_valido' } }, { nome_utente: 'true', password: 'false', password_conferma: 'false' }],
    [{ dati: { password: 'abc' }, conferme: { password: '' } }, { nome_utente: 'false', password: 'false', password_conferma: 'true' }],
    [{ dati: { password: 'abc' }, conferme: { password: 'abc' }, errori: { password: 'password_corta' } },
      { nome_utente: 'false', password: 'true', password_conferma: 'false' }],
  ];
  await rendiPagina(pagina, account, {}, statoDi(), {});
  for (const [campi, atteso] of casi) {
    await aggiornaPagina(pagina, {}, statoDi({ indice: 1, ...campi }), {});
    assert.deepEqual(Object.fromEntries(invalidi()), atteso, JSON.stringify(campi));
  }
});

test('progress, texts and step dots are written only when they change', async () => {
  const { finestra, pagina } = documento();
  const html = `<progress data-avanzamento></progress><p role="status" data-testo="installazione-stato"></p>
    <div role="list" data-puntini></div>`;
  const testi = { 'fase-pacchetti': 'Pacchetti', 'ciao-titolo': 'Ciao', 'account-titolo': 'Account' };
  await rendiPagina(pagina, html, testi, statoDi({ indice: 1, avanzamento: 10, fase: 'pacchetti' }), {});
  const puntini = [...pagina.querySelectorAll('[data-puntini] > *')];
  assert.deepEqual(puntini.map((p) => [p.getAttribute('role'), p.getAttribute('aria-label'), p.getAttribute('aria-current')]),
    [['listitem', 'Ciao', null], ['listitem', 'Account', 'step'], ['listitem', 'pronto', null]]);

  const cambi = [];
  new finestra.MutationObserver((m) => cambi.push(...m)).observe(pagina, { subtree: true, childList: true, attributes: true, characterData: true });
  const osservati = async () => { await new Promise((r) => setTimeout(r, 0)); return cambi.splice(0); };

  await aggiornaPagina(pagina, testi, statoDi({ indice: 1, avanzamento: 10, fase: 'pacchetti' }), {});
  assert.deepEqual(await osservati(), [], 'an unchanged state writes nothing');

  await aggiornaPagina(pagina, testi, statoDi({ indice: 1, avanzamento: 11, fase: 'pacchetti' }), {});
  const scritti = (await osservati()).map((m) => m.attributeName ?? m.type);
  assert.deepEqual(scritti.sort(), ['aria-valuenow', 'value'], 'one new value: its two attributes, nothing else');
  assert.equal(pagina.querySelector('progress').value, 11);
  assert.equal(pagina.querySelector('[data-puntini] [aria-current]'), puntini[1], 'the same dots stay');

  await aggiornaPagina(pagina, testi, statoDi({ indice: 2, avanzamento: 11, fase: 'pacchetti' }), {});
  assert.equal(pagina.querySelector('[data-puntini] [aria-current]').getAttribute('aria-label'), 'pronto');
});

// The default theme's layout: the password's message under the password, the confirmation's
// under the confirmation.
const conDueMessaggi = `
  <input id="password" data-campo="password"><p id="msg_password" data-errore="password"></p>
  <input id="password_conferma"><p id="msg_conferma" data-errore="password_conferma"></p>`;

test('each error stands under the field it is about, and an untouched confirmation is not wrong', async () => {
  const { pagina } = documento();
  const testi = { 'errore-password_corta': 'Corta', 'errore-password_diverse': 'Diverse' };
  const visto = () => Object.fromEntries([['msg_password', 'password'], ['msg_conferma', 'password_conferma']]
    .map(([msg, campo]) => {
      const el = pagina.querySelector(`#${msg}`);
      return [campo, [el.hidden ? null : el.textContent, pagina.querySelector(`#${campo}`).getAttribute('aria-invalid')]];
    }));
  const casi = [
    // [state, { field: [message shown or null, aria-invalid] }]
    [{ dati: { password: 'abc' }, errori: { password: 'password_corta' } },
      { password: ['Corta', 'true'], password_conferma: [null, 'false'] }],
    [{ dati: { password: 'abcdefghi' } }, { password: [null, 'false'], password_conferma: [null, 'false'] }],
    [{ dati: { password: 'abcdefghi' }, conferme: { password: '' } },
      { password: [null, 'false'], password_conferma: ['Diverse', 'true'] }],
    [{ dati: { password: 'abc' }, errori: { password: 'password_corta' }, conferme: { password: 'x' } },
      { password: ['Corta', 'true'], password_conferma: ['Diverse', 'true'] }],
    [{ dati: { password: 'abcdefghi' }, conferme: { password: 'abcdefghi' } },
      { password: [null, 'false'], password_conferma: [null, 'false'] }],
  ];
  await rendiPagina(pagina, conDueMessaggi, testi, statoDi({ indice: 1 }), {});
  for (const [campi, atteso] of casi) {
    await aggiornaPagina(pagina, testi, statoDi({ indice: 1, ...campi }), {});
    assert.deepEqual(visto(), atteso, JSON.stringify(campi));
  }
});

test('a user name refused as not valid is told what is wrong with it, not the rule again', async () => {
  const testi = {
    'errore-nome_utente_non_valido': 'Regola',
    'errore-nome_utente_riservato': 'Riservato',
    'errore-nome_utente_spazi': 'Spazi',
    'errore-nome_utente_lungo': 'Lungo',
    'errore-nome_utente_vuoto': 'Vuoto',
  };
  // The texts that need the characters at fault, as the theme's translations give them.
  const conArgomenti = {
    'errore-nome_utente_caratteri': (a) => `Caratteri ${a.caratteri}`,
    'errore-nome_utente_maiuscole': (a) => `Maiuscole ${a.caratteri}`,
    'errore-nome_utente_inizio': (a) => `Inizio ${a.caratteri}`,
  };
  const traduci = async (chiave, argomenti) => conArgomenti[chiave]?.(argomenti) ?? chiave;
  const html = '<input id="nome_utente" data-campo="nome_utente"><p id="e" data-errore="nome_utente" data-arg-caratteri="nome_utente_caratteri"></p>';
  const casi = [
    // [name, service's code, text shown]
    ['Ada!', 'nome_utente_non_valido', 'Caratteri !'],
    ['adà.lö', 'nome_utente_non_valido', 'Caratteri à . ö'],
    ['ada lovelace', 'nome_utente_non_valido', 'Spazi'],
    ['AdaLovelAce', 'nome_utente_non_valido', 'Maiuscole A L'],
    ['4ada', 'nome_utente_non_valido', 'Inizio 4'],
    ['-ada', 'nome_utente_non_valido', 'Inizio -'],
    ['a'.repeat(33), 'nome_utente_non_valido', 'Lungo'],
    ['', 'nome_utente_non_valido', 'Vuoto'],
    // Nothing the rule can point at: the service's own word.
    ['ada', 'nome_utente_non_valido', 'Regola'],
    ['root', 'nome_utente_riservato', 'Riservato'],
  ];
  for (const [nome, codice, atteso] of casi) {
    const { pagina } = documento();
    await rendiPagina(pagina, html, testi, statoDi({ indice: 1, dati: { nome_utente: nome }, errori: { nome_utente: codice } }), { traduci });
    assert.equal(pagina.querySelector('#e').textContent, atteso, JSON.stringify(nome));
    assert.equal(pagina.querySelector('#nome_utente').getAttribute('aria-invalid'), 'true', JSON.stringify(nome));
  }
  // A theme that has no word for a fault shows the service's.
  const { pagina } = documento();
  await rendiPagina(pagina, html, testi, statoDi({ indice: 1, dati: { nome_utente: 'Ada' }, errori: { nome_utente: 'nome_utente_non_valido' } }),
    { traduci: async (chiave) => chiave });
  assert.equal(pagina.querySelector('#e').textContent, 'Regola');
});
