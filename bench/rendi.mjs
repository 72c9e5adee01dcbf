// How long `rendiPagina` takes for the default theme's heaviest page (the one with the most
// markup) in jsdom, with its Italian texts and eight disks in the list. Not a test: it prints
// what it measured as "name<TAB>value<TAB>unit" lines.
//
//   node bench/rendi.mjs [renders, default 2000]

import { createRequire } from 'node:module';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join, dirname } from 'node:path';
import { performance } from 'node:perf_hooks';

const radice = join(dirname(fileURLToPath(import.meta.url)), '..');
const richiedi = createRequire(join(radice, 'runtime', 'package.json'));
const { JSDOM } = richiedi('jsdom');

const dom = new JSDOM('<!DOCTYPE html><html><body><main id="pagina" tabindex="-1"></main></body></html>');
// The runtime's modules reach the document through these globals, as in the wizard.
globalThis.window = dom.window;
globalThis.document = dom.window.document;
globalThis.DOMParser = dom.window.DOMParser;
globalThis.Node = dom.window.Node;
globalThis.NodeFilter = dom.window.NodeFilter;

const { rendiPagina } = await import(join(radice, 'runtime', 'dom.js'));
const { creaStato } = await import(join(radice, 'runtime', 'motore.js'));

const cartellaPagine = join(radice, 'temi', 'predefinito', 'pagine');
const [pesante] = readdirSync(cartellaPagine)
  .filter((f) => f.endsWith('.html'))
  .map((f) => ({ nome: f, byte: statSync(join(cartellaPagine, f)).size }))
  .sort((a, b) => b.byte - a.byte);
const html = readFileSync(join(cartellaPagine, pesante.nome), 'utf8');

// Every message of the Italian file, as `testi` gives them (simple "id = text" lines).
const testi = {};
for (const riga of readFileSync(join(radice, 'temi', 'predefinito', 'testi', 'it.ftl'), 'utf8').split('\n')) {
  const m = /^([a-zA-Z][\w-]*)\s*=\s*(.*)$/.exec(riga);
  if (m) testi[m[1]] = m[2];
}

const dischi = Array.from({ length: 8 }, (_, i) => ({
  percorso: `/dev/nvme${i}n1`, nome: `nvme${i}n1`, modello: `Disco ${i}`, dimensione: (i + 1) * 256 * 2 ** 30,
  dimensione_gib: (i + 1) * 256, contiene_windows: i % 3 === 0, contiene_dati: i % 2 === 0,
}));
const base = creaStato(['benvenuto', 'lingua', 'rete', 'disco', 'riepilogo', 'installazione', 'fine'], { lingua: 'it_IT' });
const stato = { connesso: true, validazioni: {}, robustezza: {}, ...base, indice: 3, liste: { dischi },
  dati: { ...base.dati, hostname: 'lumora', cifratura: true } };
const gestori = {
  azione: () => {}, cambia: () => {}, conferma: () => {}, puoAvanzare: () => true,
  traduci: async (k) => testi[k] ?? k,
};

const giri = Number(process.argv[2] ?? 2000);
const pagina = document.getElementById('pagina');
for (let i = 0; i < 100; ++i) await rendiPagina(pagina, html, testi, stato, gestori);
const inizio = performance.now();
for (let i = 0; i < giri; ++i) await rendiPagina(pagina, html, testi, stato, gestori);
const ms = (performance.now() - inizio) / giri;
if (pagina.querySelectorAll('[data-lista] li').length !== dischi.length && pesante.nome === 'disco.html') {
  console.error('rendi: the disk list did not render');
  process.exit(1);
}
console.log(`rendi ${pesante.nome} (jsdom, 8 disks)\t${(ms * 1000).toFixed(1)}\tus`);
