// Test helpers over finti.js: a started controller, a walk to a page, the whole runtime in the
// shell document with theme pages given by the test, and for the binder alone an empty page
// container, states to render and handlers that record what the page hands back.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { creaController } from '../controller.js';
import { avviaApplicazione } from '../bootstrap.js';
import { creaStato, paginaCorrente } from '../motore.js';
import { ponteFinto, svuota } from './finti.js';

export const SHELL = readFileSync(new URL('../index.html', import.meta.url), 'utf8');

// A controller started over the scripted bridge; `stati` holds every state it rendered. Its
// pauses end at once unless the test gives its own `pausa`.
export async function avviato(opzioni = {}) {
  const finto = ponteFinto(opzioni);
  const stati = [];
  const c = creaController({
    ponte: finto.ponte, rendi: (s) => stati.push(s), pausa: opzioni.pausa ?? (async () => {}), attesaRiavvio: opzioni.attesaRiavvio,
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

// First boot: goes on to account and fills in a valid account (the password typed once).
export async function compilaAccount(c) {
  await finoA(c, 'account');
  await c.cambia('nome_completo', 'Ada');
  await c.cambia('nome_utente', 'ada');
  await c.cambia('password', 'una-password-lunga');
}

// First boot: fills a valid account, goes on to the last page and presses Concludi.
export async function concludeConAccount(c) {
  await compilaAccount(c);
  await finoA(c, 'pronto');
  await c.azione('concludi');
}

// The runtime in the real shell document; `pagine` maps a page name to its HTML. The periodic
// task is never run, unless the test gives its own `pianifica`; a test may give its own `carica`
// instead of `pagine`.
export async function applicazione({ info, servizio, testi = () => ({}), pagine = {}, carica, pianifica = () => {} } = {}) {
  const dom = new JSDOM(SHELL);
  const doc = dom.window.document;
  const finto = ponteFinto({ info, servizio, testi });
  const controller = await avviaApplicazione({
    documento: doc,
    ponte: finto.ponte,
    carica: carica ?? (async (url) => pagine[url.replace('lumora://tema/pagine/', '').replace('.html', '')] ?? '<h1>?</h1>'),
    pausa: async () => {},
    pianifica,
  });
  await svuota(50);
  return { dom, doc, finto, controller };
}

// An empty page container as the shell document has it, for the binder without the runtime.
export function documento() {
  const dom = new JSDOM('<!DOCTYPE html><html><body><main id="pagina" tabindex="-1"></main></body></html>');
  return { finestra: dom.window, doc: dom.window.document, pagina: dom.window.document.getElementById('pagina') };
}

// Makes states of a flow over `pagine` with the fields the controller adds before it renders;
// a test's fields replace those, and its `dati` add to the initial data.
export function statiSu(pagine, predefiniti = {}) {
  return (campi = {}) => {
    const s = creaStato(pagine, predefiniti);
    return { connesso: true, validazioni: {}, robustezza: {}, liste: {}, ...s, ...campi, dati: { ...s.dati, ...(campi.dati ?? {}) } };
  };
}

// Handlers for the binder that record, in order, every action, change and confirmation the page
// hands back; `traduci` answers the page's translation requests.
export function gestoriRegistrati(traduci = async (k) => k) {
  const registro = [];
  return {
    registro,
    gestori: {
      azione: (a) => registro.push(['azione', a]),
      cambia: (c, v) => registro.push(['cambia', c, v]),
      conferma: (c, v) => registro.push(['conferma', c, v]),
      puoAvanzare: () => true,
      traduci,
    },
  };
}
