// Test helpers over finti.js: a started controller, a walk to a page, and the whole runtime in
// the shell document with theme pages given by the test.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { creaController } from '../controller.js';
import { avviaApplicazione } from '../bootstrap.js';
import { paginaCorrente } from '../motore.js';
import { ponteFinto, svuota } from './finti.js';

export const SHELL = readFileSync(new URL('../index.html', import.meta.url), 'utf8');

// A controller started over the scripted bridge; `stati` holds every state it rendered.
export async function avviato(opzioni = {}) {
  const finto = ponteFinto(opzioni);
  const stati = [];
  const c = creaController({
    ponte: finto.ponte, rendi: (s) => stati.push(s), pausa: async () => {}, attesaRiavvio: opzioni.attesaRiavvio,
  });
  await c.avvia();
  return { c, finto, stati };
}

export function quante(finto, metodo) {
  return finto.metodiChiamati().filter((m) => m === metodo).length;
}

// Goes forward until `pagina` is shown; fails when the wizard stops short of it.
export async function finoA(c, pagina) {
  while (paginaCorrente(c.stato) !== pagina) {
    const prima = c.stato.indice;
    await c.azione('avanti');
    assert.notEqual(c.stato.indice, prima, `fermo su ${paginaCorrente(c.stato)} prima di ${pagina}`);
  }
}

// First boot: fills a valid account, goes on to the last page and presses Concludi.
export async function concludeConAccount(c) {
  await finoA(c, 'account');
  await c.cambia('nome_completo', 'Ada');
  await c.cambia('nome_utente', 'ada');
  await c.cambia('password', 'una-password-lunga');
  await finoA(c, 'pronto');
  await c.azione('concludi');
}

// The runtime in the real shell document; `pagine` maps a page name to its HTML. The periodic
// task is never run.
export async function applicazione({ info, servizio, testi = () => ({}), pagine = {} } = {}) {
  const dom = new JSDOM(SHELL);
  const doc = dom.window.document;
  const finto = ponteFinto({ info, servizio, testi });
  const controller = await avviaApplicazione({
    documento: doc,
    ponte: finto.ponte,
    carica: async (url) => pagine[url.replace('lumora://tema/pagine/', '').replace('.html', '')] ?? '<h1>?</h1>',
    pausa: async () => {},
    pianifica: () => {},
  });
  await svuota(50);
  return { dom, doc, finto, controller };
}
