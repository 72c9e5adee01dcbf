// Theme pages are written by theme authors, not by us: before a page is shown, everything in it
// that could run code, load outside content or navigate away is removed. Allow-lists only, and
// disguised forms are refused, never decoded.

const ELEMENTI_VIETATI = new Set([
  'script', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'style', 'foreignobject',
  'animate', 'animatetransform', 'animatemotion', 'set', 'use', 'math',
]);

const ELEMENTI_AMMESSI = new Set([
  'a', 'abbr', 'address', 'article', 'aside', 'b', 'bdi', 'bdo', 'blockquote', 'br', 'button',
  'caption', 'cite', 'code', 'col', 'colgroup', 'data', 'dd', 'del', 'details', 'dfn', 'dialog',
  'div', 'dl', 'dt', 'em', 'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3',
  'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'i', 'img', 'input', 'ins', 'kbd', 'label', 'legend',
  'li', 'main', 'mark', 'menu', 'meter', 'nav', 'ol', 'optgroup', 'option', 'output', 'p',
  'picture', 'pre', 'progress', 'q', 'rp', 'rt', 'ruby', 's', 'samp', 'section', 'select',
  'small', 'source', 'span', 'strong', 'sub', 'summary', 'sup', 'table', 'tbody', 'td',
  'template', 'textarea', 'tfoot', 'th', 'thead', 'time', 'tr', 'u', 'ul', 'var', 'wbr',
  // SVG, for icons and drawings.
  'svg', 'path', 'g', 'circle', 'ellipse', 'rect', 'line', 'polygon', 'polyline', 'text', 'tspan',
  'defs', 'lineargradient', 'radialgradient', 'stop', 'clippath', 'mask', 'pattern', 'title',
  'desc', 'symbol',
]);

const ATTRIBUTI_VIETATI = new Set([
  'style', 'srcdoc', 'formaction', 'srcset', 'ping', 'target', 'autofocus', 'contenteditable',
  'is', 'xmlns',
]);

export const ATTRIBUTI_URL = Object.freeze(['href', 'src', 'action', 'poster', 'background']);

const PREFISSO_TEMA = 'lumora://tema/';

export function elementoAmmesso(nome) {
  if (typeof nome !== 'string') return false;
  const minuscolo = nome.toLowerCase();
  return !ELEMENTI_VIETATI.has(minuscolo) && ELEMENTI_AMMESSI.has(minuscolo);
}

function haSegmentoRisalita(valore) {
  return valore.split('/').includes('..');
}

function urlAmmesso(valore) {
  if (valore === '') return false;
  // White space, backslashes, controls, and anything that could be an encoded form.
  if (/[\s\\\u0000-\u001f\u007f%&]/u.test(valore)) return false;
  if (valore.startsWith('//')) return false;
  if (valore.startsWith('#')) return true;
  if (valore.startsWith(PREFISSO_TEMA)) return !haSegmentoRisalita(valore);
  return !valore.includes(':') && !haSegmentoRisalita(valore);
}

export function attributoAmmesso(nome, valore) {
  const minuscolo = String(nome).toLowerCase();
  if (minuscolo.includes(':') || minuscolo.startsWith('on') || ATTRIBUTI_VIETATI.has(minuscolo)) {
    return false;
  }
  if (ATTRIBUTI_URL.includes(minuscolo)) return urlAmmesso(testoSicuro(valore));
  return true;
}

export function testoSicuro(valore) {
  if (valore === null || valore === undefined) return '';
  try {
    return String(valore);
  } catch {
    return '';
  }
}

// A member of a DOM object read through its prototypes, never through the object itself: in a
// page not yet cleaned, the named images and forms of a document and the named controls of a
// form shadow their own members. A method comes back bound to the object.
function membro(oggetto, nome) {
  for (let p = Object.getPrototypeOf(oggetto); p !== null; p = Object.getPrototypeOf(p)) {
    const descrittore = Object.getOwnPropertyDescriptor(p, nome);
    if (!descrittore) continue;
    if (descrittore.get) return descrittore.get.call(oggetto);
    return typeof descrittore.value === 'function' ? descrittore.value.bind(oggetto) : descrittore.value;
  }
  return undefined;
}

const ATTRIBUTI_NOME = Object.freeze(['id', 'name']);

// The `id` and `name` values that would shadow a member of the shell's document or of a form
// element once the page is shown (`<img name="adoptNode">`, `<form name="documentElement">`,
// `<input name="action">` in a form). Asked of an empty document and an empty form of the same
// kind as the page's, so the list is the engine's own and nothing in the page can change it.
function nomiRiservati(documento) {
  const vuoto = membro(membro(documento, 'implementation'), 'createHTMLDocument')('');
  const modulo = vuoto.createElement('form');
  return (valore) => valore in vuoto || valore in modulo;
}

function pulisci(radice, riservato) {
  for (const elemento of [...membro(radice, 'children')]) {
    const nome = membro(elemento, 'localName');
    if (!elementoAmmesso(nome) || (nome.toLowerCase() === 'form' && membro(elemento, 'hasAttribute')('action'))) {
      membro(elemento, 'remove')();
      continue;
    }
    for (const attributo of [...membro(elemento, 'attributes')]) {
      const ammesso = attributoAmmesso(attributo.name, attributo.value)
        && !(ATTRIBUTI_NOME.includes(attributo.name.toLowerCase()) && riservato(attributo.value));
      if (!ammesso) membro(elemento, 'removeAttributeNode')(attributo);
    }
    pulisci(elemento, riservato);
    if (nome === 'template') {
      const contenuto = membro(elemento, 'content');
      if (contenuto) pulisci(contenuto, riservato);
    }
  }
}

// Works on a parsed document that has no browsing context, so nothing in it has run or loaded;
// gives its body, cleaned in place.
export function sanificaDocumento(documento) {
  const corpo = membro(documento, 'body');
  pulisci(corpo, nomiRiservati(documento));
  return corpo;
}
