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

function pulisci(radice) {
  for (const elemento of [...radice.children]) {
    const nome = elemento.localName;
    if (!elementoAmmesso(nome) || (nome.toLowerCase() === 'form' && elemento.hasAttribute('action'))) {
      elemento.remove();
      continue;
    }
    for (const attributo of [...elemento.attributes]) {
      if (!attributoAmmesso(attributo.name, attributo.value)) elemento.removeAttributeNode(attributo);
    }
    pulisci(elemento);
    if (nome === 'template' && elemento.content) pulisci(elemento.content);
  }
}

// Works on a parsed document that has no browsing context, so nothing in it has run or loaded;
// gives its body, cleaned in place.
export function sanificaDocumento(documento) {
  const corpo = documento.body;
  pulisci(corpo);
  return corpo;
}
