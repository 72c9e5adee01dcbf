// Names in a theme page that would shadow a member of the document or of a form (DOM
// clobbering) are removed, and the sanitiser's own walk is not misled by them.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rendiPagina } from '../dom.js';
import { sanificaDocumento } from '../sanifica.js';
import { creaStato } from '../motore.js';
import { documento as paginaVuota } from './scenari.js';

// Members of the document (the first five break the runtime when shadowed), then of a form.
const RISERVATI = [
  'adoptNode', 'documentElement', 'createElement', 'importNode', 'defaultView',
  'body', 'getElementById', 'querySelector', 'cookie', 'location', 'title', 'forms', 'toString',
  'action', 'submit', 'elements', 'attributes', 'hasAttribute', 'children', 'remove', 'method', 'length',
];
const AMMESSI = ['pagina-disco', 'password_cifratura', 'password_cifratura_conferma', 'logo', 'q', 'ADOPTNODE', 'adoptnode'];

// Every place where such a name shadows something: document named access (images and forms by
// name, an image also by id), a form's controls by name and id, and a row template.
const PORTATORI = [
  (v) => `<img name="${v}" src="risorse/logo.png" alt="">`,
  (v) => `<img id="${v}" name="immagine" src="risorse/logo.png" alt="">`,
  (v) => `<form name="${v}"></form>`,
  (v) => `<form id="${v}"></form>`,
  (v) => `<form><input name="${v}"></form>`,
  (v) => `<form><input id="${v}"><img name="${v}" alt=""></form>`,
  (v) => `<template><button type="button" name="${v}" id="${v}"></button></template>`,
];

function valoriNelContenitore(contenitore) {
  const elementi = [
    ...contenitore.querySelectorAll('*'),
    ...[...contenitore.querySelectorAll('template')].flatMap((t) => [...t.content.querySelectorAll('*')]),
  ];
  return elementi.flatMap((e) => ['id', 'name'].filter((a) => e.hasAttribute(a)).map((a) => e.getAttribute(a)));
}

test('id and name values that name a member of the document or of a form are removed', async () => {
  const s = { ...creaStato(['disco']), connesso: true };
  const { pagina: contenitore } = paginaVuota();
  for (const valore of [...RISERVATI, ...AMMESSI]) {
    const atteso = !RISERVATI.includes(valore);
    for (const portatore of PORTATORI) {
      const html = portatore(valore);
      await rendiPagina(contenitore, `<h1>Disco</h1>${html}`, {}, s, {});
      const valori = valoriNelContenitore(contenitore);
      assert.equal(valori.includes(valore), atteso, html);
      // The element itself stays: only its name goes.
      assert.ok(contenitore.querySelector('img, form, template'), html);
    }
  }
});

test('names that shadow the members the sanitiser uses do not mislead it', () => {
  const { finestra } = paginaVuota();
  const documento = new finestra.DOMParser().parseFromString(
    `<!DOCTYPE html><html><body><img name="body" src="x" onerror="alert(1)">
     <form id="f" onsubmit="alert(2)"><input name="attributes"><input name="children"><input name="hasAttribute">
     <input name="remove"><input name="localName"><b onclick="alert(3)">x</b></form>
     <form action="https://esempio.it"><input name="hasAttribute"></form>
     <form><input name="localName"><script>alert(4)</script></form></body></html>`, 'text/html');
  // What the engine does for these names, made visible here: a named image shadows the
  // document's member and a form's named controls shadow the form's own.
  const [img] = documento.getElementsByName('body');
  Object.defineProperty(documento, 'body', { value: img, configurable: true });
  for (const modulo of documento.querySelectorAll('form')) {
    for (const controllo of modulo.querySelectorAll('input')) {
      Object.defineProperty(modulo, controllo.name, { value: controllo, configurable: true });
    }
  }
  const corpo = sanificaDocumento(documento);
  assert.equal(corpo.localName, 'body');
  const html = corpo.innerHTML;
  for (const vietato of ['onerror', 'onsubmit', 'onclick', 'esempio.it', '<script', 'name="body"', 'name="attributes"']) {
    assert.ok(!html.includes(vietato), vietato);
  }
  assert.equal(corpo.querySelectorAll('form').length, 2);
  assert.ok(corpo.querySelector('#f b'));
});
