// Start of the runtime and its render loop: the shell document's banner, header and footer, and
// the theme page inside `pagina`.

import { ponte as ponteDelModulo } from './ponte.js';
import { creaController } from './controller.js';
import { rendiPagina, aggiornaPagina, scriviTesto } from './dom.js';
import { paginaCorrente } from './motore.js';
import { rigaDi, CONFERME } from './pagine.js';
import { testoSicuro } from './sanifica.js';

export async function caricaRisorsa(url) {
  let risposta;
  try {
    risposta = await fetch(url);
  } catch {
    throw { codice: 'template' };
  }
  if (!risposta.ok) throw { codice: 'template' };
  return risposta.text();
}

function trova(documento, id) {
  const elemento = documento.getElementById(id);
  if (!elemento) throw new Error(`elemento ${id} assente`);
  return elemento;
}

export async function avviaApplicazione(opzioni = {}) {
  const documento = opzioni.documento ?? globalThis.document;
  const ponte = opzioni.ponte ?? ponteDelModulo;
  const carica = opzioni.carica ?? caricaRisorsa;
  const pianifica = opzioni.pianifica ?? ((funzione, ms) => setInterval(funzione, ms));

  const pagina = trova(documento, 'pagina');
  const navigazione = trova(documento, 'navigazione-runtime');
  const marchio = trova(documento, 'marchio-runtime');
  const statoRuntime = trova(documento, 'stato-runtime');

  let controller = null;

  const eventi = {
    azione: (nome) => controller.azione(nome),
    cambia: (campo, valore) => controller.cambia(campo, valore),
    conferma: (campo, testo) => controller.conferma(campo, testo),
    puoAvanzare: () => controller.puoAvanzare(),
    traduci: (chiave, argomenti) => ponte.traduci(controller.stato.linguaUI, chiave, argomenti),
  };

  // `revisione` counts renders started and `caricamento` page loads started, so that whatever
  // a newer render has overtaken (a late translation, a late page) gives way.
  let revisione = 0;
  let caricamento = 0;
  let caricata = null;

  // A password typed without its confirmation must count as not confirmed: whenever the page
  // shown holds the confirmation input of a field for which nothing is stored, the empty text is
  // stored. On every render, since a change can remove the stored one while the page stays (the
  // encryption turned off, a fresh start). Storing one renders anew.
  function chiediConferme() {
    for (const [campo, id] of Object.entries(CONFERME)) {
      const conferme = controller.stato?.conferme ?? {};
      if (pagina.querySelector(`[id="${id}"]`) && !Object.hasOwn(conferme, campo)) {
        controller.conferma(campo, '');
      }
    }
  }

  function mostraAvviso(testo) {
    scriviTesto(statoRuntime, testoSicuro(testo));
    statoRuntime.hidden = false;
  }

  // A control pressed for an action is disabled while the action runs, and the engine then drops
  // the focus on the body, where a keyboard or screen reader user is lost. Meanwhile the focus
  // waits on the page's heading; it goes back to the control once that is enabled again on the
  // same page, unless the user has moved it elsewhere.
  let fuocoInAttesa = null;

  function custodisciFuoco(fuoco, s, p) {
    const titolo = pagina.querySelector('h1') ?? pagina;
    if (fuocoInAttesa && (fuocoInAttesa.pagina !== p || !fuocoInAttesa.elemento.isConnected)) fuocoInAttesa = null;
    if (s.operazione && fuoco && fuoco !== titolo && fuoco.disabled === true && fuoco.isConnected) {
      fuocoInAttesa = { elemento: fuoco, pagina: p };
      titolo.focus();
      return;
    }
    if (fuocoInAttesa && fuocoInAttesa.elemento.disabled !== true) {
      const ora = documento.activeElement;
      if (ora === null || ora === documento.body || ora === titolo) fuocoInAttesa.elemento.focus();
      fuocoInAttesa = null;
    }
  }

  async function rendiStato(s) {
    const numero = ++revisione;
    const fuoco = documento.activeElement;
    const p = Array.isArray(s?.pagine) ? paginaCorrente(s) : undefined;
    const testi = s?.testi ?? {};
    documento.documentElement.lang = s?.linguaUI || 'it';

    if (s?.avviso) {
      mostraAvviso(testi[s.avviso] ?? testi['errore-demone'] ?? 'Connessione al servizio…');
    } else {
      statoRuntime.textContent = '';
      statoRuntime.hidden = true;
    }
    if (s?.avviso === 'log-salvato') {
      const percorso = testoSicuro(s.logSalvato);
      let testo;
      try {
        testo = await ponte.traduci(s.linguaUI, 'log-salvato', { percorso });
      } catch {
        testo = percorso;
      }
      // A newer render has taken over with a fresher state: it does the rest, not this one.
      if (numero !== revisione) return;
      mostraAvviso(testo);
    }

    if (!p) return;

    const erroreTemplate = () =>
      mostraAvviso(testi['errore-template'] ?? testi['errore-demone']
        ?? 'Impossibile caricare la pagina. Nuovo tentativo in corso…');

    if (p !== caricata) {
      const numeroCarico = ++caricamento;
      let html;
      try {
        html = await carica(`lumora://tema/pagine/${p}.html`);
      } catch {
        if (numeroCarico === caricamento) erroreTemplate();
        return;
      }
      if (numeroCarico !== caricamento) return;
      caricata = p;
      try {
        rendiPagina(pagina, html, testi, s, eventi);
      } catch {
        erroreTemplate();
        return;
      }
      chiediConferme();
      // Storing a confirmation rendered anew; that render has done the rest with fresher state.
      if (numero !== revisione) return;
    } else {
      // The page wanted is already shown: any load still under way is for a page left behind.
      ++caricamento;
      chiediConferme();
      // As above: a stored confirmation has rendered the page anew already.
      if (numero !== revisione) return;
      aggiornaPagina(pagina, testi, s, eventi);
    }

    const riga = rigaDi(p);
    marchio.hidden = pagina.querySelector('.marchio') !== null;
    navigazione.hidden = pagina.querySelector('.navigazione') !== null || !riga.piede;

    const primario = navigazione.querySelector('[data-primario]');
    if (primario) {
      const azione = riga.primaria;
      primario.setAttribute('data-azione', azione);
      primario.setAttribute('data-testo', azione === 'avanti' ? 'continua' : azione);
    }

    const attese = Promise.all([
      aggiornaPagina(navigazione, testi, s, eventi),
      aggiornaPagina(marchio, testi, s, eventi),
    ]);
    custodisciFuoco(fuoco, s, p);
    await attese;
  }

  async function rendi(s) {
    try {
      await rendiStato(s);
    } catch {
      // A render never breaks the loop; the next state change or the periodic task renders again.
    }
  }

  controller = creaController({ ponte, rendi, pausa: opzioni.pausa });

  documento.addEventListener('keydown', (evento) => {
    if (evento.key === 'Escape') evento.preventDefault();
  }, true);

  // Retry repeats the action whose failure the banner shows; any other banner is about the
  // service, and retry reconnects.
  trova(documento, 'riprova-runtime').addEventListener('click', async () => {
    await controller.riprova();
    rendi(controller.stato);
  });

  await controller.avvia();

  pianifica(async () => {
    try {
      await controller.ricollega();
    } catch {
      // The controller reports its own failures in the state; the task goes on regardless.
    }
    const s = controller.stato;
    const p = Array.isArray(s?.pagine) ? paginaCorrente(s) : undefined;
    if (p !== caricata) rendi(s);
  }, 1000);

  return controller;
}
