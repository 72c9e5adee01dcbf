// The JavaScript Fluent library formatting numbers: every message of fluent_numeri.ftl with each of
// a few numbers, in Italian, without isolation marks, on one bundle built beforehand; bench_fluent
// measures ours on the same messages. Not a test: it prints "name<TAB>value<TAB>unit".
//
//   node bench/fluent_numeri.mjs [messages, default 200000]

import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join, dirname } from 'node:path';
import { performance } from 'node:perf_hooks';

const cartella = dirname(fileURLToPath(import.meta.url));
const { FluentBundle, FluentResource } = createRequire(join(cartella, 'package.json'))('@fluent/bundle');

// The same numbers as bench_fluent.cpp.
const NUMERI = [1, 7, 0.5, 1234.5, 1000000];

const bundle = new FluentBundle('it', { useIsolating: false });
const risorsa = new FluentResource(readFileSync(join(cartella, 'fluent_numeri.ftl'), 'utf8'));
if (bundle.addResource(risorsa).length) {
  console.error('fluent_numeri: the messages do not load');
  process.exit(1);
}
const casi = [];
for (const { id } of risorsa.body) for (const n of NUMERI) casi.push([bundle.getMessage(id).value, { n }]);

const giri = Number(process.argv[2] ?? 200000);
const errori = [];
let lunghezza = 0;
const gira = (volte) => {
  for (let i = 0; i < volte; ++i) {
    const [pattern, argomenti] = casi[i % casi.length];
    lunghezza += bundle.formatPattern(pattern, argomenti, errori).length;
  }
};
gira(20000);
const inizio = performance.now();
gira(giri);
const us = ((performance.now() - inizio) * 1000) / giri;
if (errori.length || lunghezza === 0) {
  console.error('fluent_numeri: a message did not format', errori[0]);
  process.exit(1);
}
console.log(`fluent: format a message with a number, it (@fluent/bundle)\t${us.toFixed(2)}\tus`);
