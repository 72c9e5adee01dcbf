// When the runtime cannot start at all, the shell's banner says so in plain words.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { SHELL } from './scenari.js';

// Each case loads the start module afresh (its own URL) over its own document.
async function avviaSu(html, caso) {
  const doc = new JSDOM(html).window.document;
  const prima = globalThis.document;
  globalThis.document = doc;
  try {
    await import(`../avvio.js?caso=${caso}`);
  } finally {
    globalThis.document = prima;
  }
  return doc;
}

test('a shell the runtime cannot start in shows the start-failure message', async () => {
  // Without its main area the runtime cannot start; the banner was hidden until then.
  const html = SHELL.replace(/<main[\s\S]*<\/main>/, '').replace('role="status"', 'role="status" hidden');
  const doc = await avviaSu(html, 'senza-pagina');
  const stato = doc.getElementById('stato-runtime');
  assert.equal(stato.textContent, 'Impossibile avviare Lumora. Riprova.');
  assert.equal(stato.hidden, false);
});
