// The sanitiser keeps every element a theme may use and removes the rest with their contents;
// a form that could send the page somewhere goes whole.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { sanificaDocumento } from '../sanifica.js';

const SVG = 'http://www.w3.org/2000/svg';

const AMMESSI_HTML = [
  'a', 'abbr', 'address', 'article', 'aside', 'b', 'bdi', 'bdo', 'blockquote', 'br', 'button', 'caption',
  'cite', 'code', 'col', 'colgroup', 'data', 'dd', 'del', 'details', 'dfn', 'dialog', 'div', 'dl', 'dt', 'em',
  'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup',
  'hr', 'i', 'img', 'input', 'ins', 'kbd', 'label', 'legend', 'li', 'main', 'mark', 'menu', 'meter', 'nav',
  'ol', 'optgroup', 'option', 'output', 'p', 'picture', 'pre', 'progress', 'q', 'rp', 'rt', 'ruby', 's',
  'samp', 'section', 'select', 'small', 'source', 'span', 'strong', 'sub', 'summary', 'sup', 'table', 'tbody',
  'td', 'template', 'textarea', 'tfoot', 'th', 'thead', 'time', 'tr', 'u', 'ul', 'var', 'wbr',
];
// As SVG spells them; the allow-list compares in lower case.
const AMMESSI_SVG = [
  'svg', 'path', 'g', 'circle', 'ellipse', 'rect', 'line', 'polygon', 'polyline', 'text', 'tspan', 'defs',
  'linearGradient', 'radialGradient', 'stop', 'clipPath', 'mask', 'pattern', 'title', 'desc', 'symbol',
];
const RIFIUTATI_HTML = [
  'script', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'style', 'math', 'portal', 'noscript',
  'frame', 'frameset', 'applet', 'marquee', 'audio', 'video', 'canvas', 'xmp', 'slot', 'search', 'font',
];
const RIFIUTATI_SVG = ['script', 'foreignObject', 'animate', 'animateTransform', 'animateMotion', 'set', 'use', 'image', 'feImage'];

function vuoto() {
  return new JSDOM('<!DOCTYPE html><html><head></head><body></body></html>').window.document;
}

test('every element on the allow-list survives, every other one goes with its contents', () => {
  const doc = vuoto();
  const casi = [
    ...AMMESSI_HTML.map((nome) => [null, nome, true]),
    ...AMMESSI_SVG.map((nome) => [SVG, nome, true]),
    ...RIFIUTATI_HTML.map((nome) => [null, nome, false]),
    ...RIFIUTATI_SVG.map((nome) => [SVG, nome, false]),
  ];
  for (const [n, [spazio, nome]] of casi.entries()) {
    const el = spazio ? doc.createElementNS(spazio, nome) : doc.createElement(nome);
    el.setAttribute('data-caso', String(n));
    const dentro = doc.createElement('span');
    dentro.setAttribute('data-dentro', String(n));
    el.append(dentro);
    doc.body.append(el);
  }
  const corpo = sanificaDocumento(doc);
  for (const [n, [spazio, nome, resta]] of casi.entries()) {
    const etichetta = `${spazio ? 'svg:' : ''}${nome}`;
    assert.equal(corpo.querySelector(`[data-caso="${n}"]`) !== null, resta, etichetta);
    assert.equal(corpo.querySelector(`[data-dentro="${n}"]`) !== null, resta, `${etichetta}: its contents`);
  }
});

test('a form with an action is removed whole, whatever the action', () => {
  for (const azione of ['invia', '#', '', 'lumora://tema/pagine/disco.html', 'https://esempio.it/']) {
    const doc = new JSDOM(`<!DOCTYPE html><body><div><FORM id="f" ACTION="${azione}"><input id="q"></FORM></div><form id="buono"><input id="r"></form></body>`).window.document;
    const corpo = sanificaDocumento(doc);
    assert.equal(corpo.querySelector('#f'), null, azione);
    assert.equal(corpo.querySelector('#q'), null, `${azione}: its inputs`);
    assert.ok(corpo.querySelector('#buono #r'), `${azione}: a form without action stays`);
  }
});

test('the default theme\'s pages come out of the sanitiser whole', () => {
  const cartella = new URL('../../temi/predefinito/pagine/', import.meta.url);
  const pagine = readdirSync(cartella).filter((f) => f.endsWith('.html'));
  assert.ok(pagine.length >= 14);
  const elementi = (radice) => [...radice.querySelectorAll('*')].flatMap((e) =>
    [e.localName, ...(e.localName === 'template' ? elementi(e.content) : [])]);
  for (const file of pagine) {
    const doc = new JSDOM(`<!DOCTYPE html><body>${readFileSync(new URL(file, cartella), 'utf8')}</body>`).window.document;
    const prima = elementi(doc.body);
    assert.deepEqual(elementi(sanificaDocumento(doc)), prima, file);
  }
});
