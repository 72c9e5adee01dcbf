// Test helpers for what a person does on the page and what they can see there, as the browser
// delivers it: typing fires `input`, leaving a field fires `change`, choosing an option of a list
// selects it and fires `change`; a hidden element or one inside a hidden element is not seen.

import { svuota } from './finti.js';

export async function scrivi(elemento, testo) {
  const finestra = elemento.ownerDocument.defaultView;
  elemento.focus();
  elemento.value = testo;
  elemento.dispatchEvent(new finestra.Event('input', { bubbles: true }));
  await svuota(50);
}

export async function lascia(elemento) {
  const finestra = elemento.ownerDocument.defaultView;
  elemento.dispatchEvent(new finestra.Event('change', { bubbles: true }));
  elemento.blur();
  await svuota(50);
}

// Chooses the option whose visible words are `parole`; fails when the list has none such.
export async function scegli(lista, parole) {
  const finestra = lista.ownerDocument.defaultView;
  const opzione = [...lista.options].find((o) => o.textContent.trim() === parole);
  if (!opzione) throw new Error(`no option "${parole}" among ${[...lista.options].map((o) => o.textContent)}`);
  opzione.selected = true;
  lista.dispatchEvent(new finestra.Event('change', { bubbles: true }));
  await svuota(50);
}

export async function premi(elemento) {
  elemento.click();
  await svuota(50);
}

export function visibile(elemento) {
  for (let e = elemento; e; e = e.parentElement) if (e.hidden) return false;
  return elemento !== null;
}

// The button of the page or of the shell's footer that carries an action.
export function pulsante(doc, azione) {
  return doc.querySelector(`#pagina [data-azione="${azione}"]`)
    ?? doc.querySelector(`#navigazione-runtime [data-azione="${azione}"]`);
}

export const banner = (doc) => doc.getElementById('stato-runtime');
export const primario = (doc) => doc.querySelector('#navigazione-runtime [data-primario]');
