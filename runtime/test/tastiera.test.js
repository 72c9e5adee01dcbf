// The keyboard in the whole runtime: Escape is swallowed, every other key reaches the page, so
// that a person can type, move with Tab and press buttons with Enter and Space.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applicazione } from './scenari.js';
import { primario } from './utente.js';

test('only Escape is swallowed: typing, Tab, Enter and Space reach the fields and buttons', async () => {
  const { dom, doc } = await applicazione({
    pagine: { benvenuto: '<h1>Benvenuto</h1><input id="campo"><button type="button" id="bottone">Vai</button>' },
  });
  const dove = [
    ['a text field', doc.getElementById('campo')],
    ['a page button', doc.getElementById('bottone')],
    ['the primary button', primario(doc)],
    ['the page itself', doc.body],
  ];
  const tasti = [['a', true], ['Tab', true], ['Enter', true], [' ', true], ['Backspace', true], ['Escape', false]];
  for (const [nome, elemento] of dove) {
    for (const [tasto, arriva] of tasti) {
      for (const tipo of ['keydown', 'keypress', 'keyup']) {
        const evento = new dom.window.KeyboardEvent(tipo, { key: tasto, bubbles: true, cancelable: true });
        elemento.dispatchEvent(evento);
        // Escape is stopped as it goes down; its other phases do nothing anyway.
        const atteso = arriva || tipo !== 'keydown';
        assert.equal(evento.defaultPrevented, !atteso, `${tipo} "${tasto}" on ${nome}`);
      }
    }
  }
});
