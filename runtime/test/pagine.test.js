// The page table against the default theme, which holds every page of both flows: a page the
// theme lists but the table does not know would behave as a plain page (Continue as its primary
// action, nothing required), a required field that its page does not bind would keep the user
// there for good, and a page button whose action the table does not give that page would never
// be enabled.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { azioneDellaPagina, rigaDi, PAGINE, ERRORE } from '../pagine.js';

const TEMA = new URL('../../temi/predefinito/', import.meta.url);

// The two page lists of the theme's step file, in the one shape the default theme writes them:
// a section header, then `pagine = [...]` with quoted names on one line.
function sequenze() {
  const testo = readFileSync(new URL('passi.toml', TEMA), 'utf8');
  const trovate = {};
  for (const [, sezione, elenco] of testo.matchAll(/^\[(\w+)\]\s*\npagine\s*=\s*\[([^\]\n]*)\]\s*$/gm)) {
    trovate[sezione] = [...elenco.matchAll(/"([^"]*)"/g)].map(([, nome]) => nome);
  }
  assert.deepEqual(Object.keys(trovate).sort(), ['installer', 'primo_avvio'], 'passi.toml is not in the expected shape');
  return { installer: trovate.installer, 'primo-avvio': trovate.primo_avvio };
}

function paginaDelTema(nome) {
  const html = readFileSync(new URL(`pagine/${nome}.html`, TEMA), 'utf8');
  return new JSDOM(`<!DOCTYPE html><body>${html}</body>`).window.document;
}

test('the table holds exactly the pages of each flow that the theme lists, and the error page in both', () => {
  for (const [flusso, pagine] of Object.entries(sequenze())) {
    const nellaTabella = PAGINE.filter((riga) => riga.flussi.includes(flusso) && riga.nome !== ERRORE).map((riga) => riga.nome);
    assert.deepEqual([...nellaTabella].sort(), [...pagine].sort(), flusso);
    assert.ok(rigaDi(ERRORE).flussi.includes(flusso), flusso);
  }
});

test('every page of the theme binds the fields its row requires and offers only the actions its row allows', () => {
  for (const riga of PAGINE) {
    const doc = paginaDelTema(riga.nome);
    const legati = new Set([
      ...[...doc.querySelectorAll('[data-campo]')].map((e) => e.getAttribute('data-campo')),
      ...[...doc.querySelectorAll('[data-scelta]')].map((e) => e.getAttribute('data-scelta').split('=')[0]),
    ]);
    for (const campo of [...riga.obbligatori, ...Object.keys(riga.obbligatoriSe), ...Object.values(riga.obbligatoriSe)]) {
      assert.ok(legati.has(campo), `${riga.nome}: ${campo}`);
    }
    for (const elemento of doc.querySelectorAll('[data-azione]')) {
      const azione = elemento.getAttribute('data-azione');
      const diNavigazione = (azione === 'avanti' && riga.primaria === 'avanti') || (azione === 'indietro' && !riga.chiusa);
      assert.ok(diNavigazione || azioneDellaPagina(riga, azione), `${riga.nome}: ${azione}`);
    }
  }
});
