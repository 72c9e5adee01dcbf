// Texts that name a value of the page (the summary's language, encryption and disk, the error
// page's code, the passphrase rule's keyboard), in the whole runtime: each is the theme's
// translation of its key with those values, in the interface language.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { svuota, INFO_INSTALLER } from './finti.js';
import { applicazione, finoA } from './scenari.js';

const PAGINE = {
  disco: `<h1>Disco</h1><p id="regola" data-testo="cifratura-regola" data-arg-tastiera="tastiera"></p>`,
  riepilogo: `<h1>Riepilogo</h1><dl>
    <dd id="lingua" data-testo="riepilogo-lingua" data-arg-lingua="lingua"></dd>
    <dd id="cifratura" data-testo="riepilogo-cifratura" data-arg-cifratura="cifratura"></dd></dl>
    <p id="avviso" role="note" data-testo="riepilogo-avviso" data-arg-disco="disco"></p>`,
  errore: `<h1 id="titolo" data-testo="errore-titolo" data-arg-codice="errore"></h1>
    <p id="causa" data-testo="errore-causa" data-arg-messaggio="messaggio"></p>`,
};

// The theme's translation as the test's native side gives it: language, key and arguments.
const traduzione = async (lingua, chiave, argomenti) => `${lingua}|${chiave}|${new URLSearchParams(argomenti)}`;

test('texts with arguments show the translation of their key with the page values, in the interface language', async () => {
  const casi = [
    ['Italian theme', 'it', 'it', 'it_IT'],
    ['English theme', 'en', 'us', 'en_US'],
  ];
  for (const [nome, lingua, tastiera, codice] of casi) {
    const { doc, controller: c, finto } = await applicazione({
      info: { ...INFO_INSTALLER, lingua_predefinita: lingua },
      pagine: PAGINE,
      servizio: { installa: () => { throw { codice: 'parametri', dettaglio: 'disco_non_trovato' }; } },
    });
    finto.ponte.traduci = traduzione;
    const testo = (id) => doc.getElementById(id)?.textContent;
    await finoA(c, 'disco');
    await svuota(50);
    assert.equal(testo('regola'), `${lingua}|cifratura-regola|tastiera=${tastiera}`, nome);

    await c.cambia('disco', '/dev/sda');
    await c.cambia('password_cifratura', 'una-passphrase-lunga');
    await finoA(c, 'riepilogo');
    await svuota(50);
    assert.deepEqual(['lingua', 'cifratura', 'avviso'].map(testo), [
      `${lingua}|riepilogo-lingua|lingua=${codice}`,
      `${lingua}|riepilogo-cifratura|cifratura=true`,
      `${lingua}|riepilogo-avviso|disco=%2Fdev%2Fsda`,
    ], nome);

    // The plan is refused: the error page names the code.
    await c.azione('installa');
    await svuota(50);
    assert.deepEqual(['titolo', 'causa'].map(testo), [
      `${lingua}|errore-titolo|codice=disco_non_trovato`,
      `${lingua}|errore-causa|messaggio=`,
    ], nome);
  }
});
