// Start of the runtime and its render loop: the shell document's banner, header and footer, and
// the theme page inside `pagina`.

import { ponte as ponteDelModulo } from './ponte.js';
import { creaController } from './controller.js';
import { rendiPagina, aggiornaPagina, scriviAttributo, scriviTesto } from './dom.js';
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

// Whether `b` comes after `a` in the document.
function segue(a, b) {
  return (a.compareDocumentPosition(b) & a.ownerDocument.defaultView.Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
}

// The controls that Tab stops at, in document order: focusable, enabled, shown.
const FOCALIZZABILI = 'a[href], button, input, select, textarea, summary, [tabindex]';

function tabulabili(documento) {
  return [...documento.querySelectorAll(FOCALIZZABILI)].filter((el) => el.tabIndex >= 0
    && !el.disabled
    && el.closest('[hidden], [inert]') === null
    && el.getClientRects().length > 0
    && documento.defaultView.getComputedStyle(el).visibility !== 'hidden');
}

// The engine lets Tab past the last control (and Shift+Tab before the first) leave the page for
// one stop, where the focus is on the document itself: no ring, nothing a screen reader can name.
// Tab and Shift+Tab go round the controls instead.
function giraConTab(documento, evento) {
  if ((evento.key !== 'Tab' && evento.keyCode !== 9) || evento.altKey || evento.ctrlKey || evento.metaKey) return;
  const controlli = tabulabili(documento);
  if (controlli.length === 0) return;
  const ora = documento.activeElement;
  const daQui = ora !== null && ora !== documento.body;
  const dopo = (el) => daQui && segue(ora, el);
  const prima = (el) => daQui && el !== ora && !dopo(el);
  const resta = evento.shiftKey ? controlli.some(prima) : controlli.some(dopo);
  if (resta) return;
  evento.preventDefault();
  (evento.shiftKey ? controlli[controlli.length - 1] : controlli[0]).focus();
}

// The nearest ancestor that scrolls.
function scorrevole(el) {
  const finestra = el.ownerDocument.defaultView;
  for (let a = el.parentElement; a; a = a.parentElement) {
    const overflow = finestra.getComputedStyle(a).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && a.scrollHeight > a.clientHeight) return a;
  }
  return null;
}

// A field and its shown messages (what `aria-describedby` names after it: strength, error) come
// into view together, so that a message is never left below the view under the field that has the
// focus; the field itself is never pushed out at the top.
function mostraConMessaggi(campo) {
  if (!campo || !/^(input|select|textarea)$/.test(campo.localName)) return;
  const documento = campo.ownerDocument;
  const seguenti = (campo.getAttribute('aria-describedby') ?? '').split(/\s+/).filter(Boolean)
    .map((id) => documento.getElementById(id))
    .filter((el) => el && el.getClientRects().length > 0 && segue(campo, el));
  if (seguenti.length === 0) return;
  const area = scorrevole(campo);
  if (!area) return;
  const stile = documento.defaultView.getComputedStyle(area);
  const cima = area.getBoundingClientRect().top + area.clientTop;
  const vistaAlta = cima + (parseFloat(stile.scrollPaddingTop) || 0);
  const vistaBassa = cima + area.clientHeight - (parseFloat(stile.scrollPaddingBottom) || 0);
  const r = campo.getBoundingClientRect();
  const fondo = Math.max(r.bottom, ...seguenti.map((el) => el.getBoundingClientRect().bottom));
  const oltre = fondo - vistaBassa;
  if (oltre > 0) area.scrollTop += Math.min(oltre, Math.max(0, r.top - vistaAlta));
}

function trova(documento, id) {
  const elemento = documento.getElementById(id);
  if (!elemento) throw new Error(`elemento ${id} assente`);
  return elemento;
}

// The page shown in a state, or undefined before the theme is known.
function paginaDi(s) {
  return Array.isArray(s?.pagine) ? paginaCorrente(s) : undefined;
}

// The render callback over the shell's elements: the banner, the theme page inside `pagina`, and
// the shell's header and footer. `controllore` gives the controller, made after this callback.
function creaResa({ documento, ponte, carica, controllore }) {
  const pagina = trova(documento, 'pagina');
  const navigazione = trova(documento, 'navigazione-runtime');
  const marchio = trova(documento, 'marchio-runtime');
  const statoRuntime = trova(documento, 'stato-runtime');

  const eventi = {
    azione: (nome) => controllore().azione(nome),
    cambia: (campo, valore) => controllore().cambia(campo, valore),
    conferma: (campo, testo) => controllore().conferma(campo, testo),
    puoAvanzare: () => controllore().puoAvanzare(),
    traduci: (chiave, argomenti) => ponte.traduci(controllore().stato.linguaUI, chiave, argomenti),
  };

  // `revisione` counts renders started and `caricamento` page loads started, so that whatever
  // a newer render has overtaken (a late translation, a late page) gives way.
  let revisione = 0;
  let caricamento = 0;
  let caricata = null;

  // A password typed without its confirmation must count as not confirmed: whenever the page
  // shown holds the confirmation input of a field, the controller is told that the page asks for
  // it. Nothing is stored for the input, so its mismatch shows only once the user has typed into
  // it or left it (the binder stores it then), never while it is untouched.
  function chiediConferme() {
    for (const [campo, id] of Object.entries(CONFERME)) {
      if (pagina.querySelector(`[id="${id}"]`)) controllore().chiediConferma(campo);
    }
  }

  const riprova = trova(documento, 'riprova-runtime');

  // The retry button speaks the interface's language, and stands beside a banner only when it has
  // something to repeat.
  function mostraAvviso(testo, testi, riprovabile) {
    scriviTesto(statoRuntime, testoSicuro(testo));
    statoRuntime.hidden = false;
    scriviAttributo(riprova, 'aria-label', testoSicuro(testi.riprova ?? 'Riprova'));
    riprova.hidden = !riprovabile;
  }

  // A page that failed to load is loaded again by the retry button as well as every second.
  function mostraErroreTemplate(testi) {
    mostraAvviso(testi['errore-template'] ?? testi['errore-demone']
      ?? 'Impossibile caricare la pagina. Nuovo tentativo in corso…', testi, true);
  }

  // A control pressed for an action is disabled while the action runs, and the engine then drops
  // the focus on the body, where a keyboard or screen reader user is lost. Meanwhile the focus
  // waits on the page's heading; it goes back to the control once that is enabled again on the
  // same page, unless the user has moved it elsewhere.
  let fuocoInAttesa = null;
  // The page whose heading waits for the machine check before it takes the focus.
  let titoloRimandato = null;

  function daiFuocoAlTitolo(s, p) {
    if (titoloRimandato !== p || s.controlloInCorso === true) return;
    titoloRimandato = null;
    const ora = documento.activeElement;
    if (ora === null || ora === documento.body || ora === pagina) (pagina.querySelector('h1') ?? pagina).focus();
  }

  function custodisciFuoco(fuoco, s, p) {
    const titolo = pagina.querySelector('h1') ?? pagina;
    if (fuocoInAttesa && (fuocoInAttesa.pagina !== p || !fuocoInAttesa.elemento.isConnected)) fuocoInAttesa = null;
    if (s.operazione && fuoco && fuoco !== titolo && fuoco.disabled === true && fuoco.isConnected) {
      fuocoInAttesa = { elemento: fuoco, pagina: p };
      titolo.focus();
      return;
    }
    if (!fuocoInAttesa) return;
    // A control that has nothing left to do once its action is over (Connetti once the device is
    // on the network) stays disabled: the focus goes on to the primary button, where the page
    // leads next, when that can act.
    let verso = null;
    if (fuocoInAttesa.elemento.disabled !== true) verso = fuocoInAttesa.elemento;
    else if (!s.operazione) verso = navigazione.hidden ? null : navigazione.querySelector('[data-primario]:not([disabled])');
    if (verso === null && s.operazione) return;
    const ora = documento.activeElement;
    if (verso && (ora === null || ora === documento.body || ora === titolo)) verso.focus();
    fuocoInAttesa = null;
  }

  function mostraBanner(s, testi) {
    if (s?.avviso) {
      const riprovabile = controllore()?.puoRiprovare?.() ?? true;
      mostraAvviso(testi[s.avviso] ?? testi['errore-demone'] ?? 'Connessione al servizio…', testi, riprovabile);
    } else {
      statoRuntime.textContent = '';
      statoRuntime.hidden = true;
      riprova.hidden = true;
    }
  }

  // Loads and renders a page other than the one shown. Gives false when the render stops here: a
  // newer load or render took over, or the page failed (its banner is shown).
  async function caricaPagina(s, p, testi, numero) {
    const numeroCarico = ++caricamento;
    let html;
    try {
      html = await carica(`lumora://tema/pagine/${p}.html`);
    } catch {
      if (numeroCarico === caricamento) mostraErroreTemplate(testi);
      return false;
    }
    if (numeroCarico !== caricamento) return false;
    caricata = p;
    // While the machine is checked at start the page may yet give way to the error page: its
    // heading takes the focus once the check is over, so that a screen reader is told one heading,
    // the one of the page the wizard stays on.
    titoloRimandato = s.controlloInCorso === true ? p : null;
    try {
      rendiPagina(pagina, html, testi, s, eventi, { fuoco: titoloRimandato === null });
    } catch {
      mostraErroreTemplate(testi);
      return false;
    }
    chiediConferme();
    return numero === revisione;
  }

  // Refreshes the page shown.
  function aggiornaPaginaMostrata(s, testi) {
    // Any load still under way is for a page left behind.
    ++caricamento;
    aggiornaPagina(pagina, testi, s, eventi);
  }

  // The shell's own header and footer give way to the theme page's, and the primary button
  // carries the page's primary action. Gives the refresh of both under way.
  function aggiornaCornice(s, p, testi, fuoco) {
    const riga = rigaDi(p);
    marchio.hidden = pagina.querySelector('.marchio') !== null;
    navigazione.hidden = pagina.querySelector('.navigazione') !== null || !riga.piede;

    const primario = navigazione.querySelector('[data-primario]');
    if (primario) {
      primario.setAttribute('data-azione', riga.primaria);
      primario.setAttribute('data-testo', riga.primaria === 'avanti' ? 'continua' : riga.primaria);
    }

    const attese = Promise.all([
      aggiornaPagina(navigazione, testi, s, eventi),
      aggiornaPagina(marchio, testi, s, eventi),
    ]);
    daiFuocoAlTitolo(s, p);
    custodisciFuoco(fuoco, s, p);
    return attese;
  }

  async function rendiStato(s) {
    const numero = ++revisione;
    const fuoco = documento.activeElement;
    const p = paginaDi(s);
    const testi = s?.testi ?? {};
    documento.documentElement.lang = s?.linguaUI || 'it';

    mostraBanner(s, testi);
    if (!p) return;
    if (p !== caricata) {
      if (!(await caricaPagina(s, p, testi, numero))) return;
    } else {
      aggiornaPaginaMostrata(s, testi);
    }
    await aggiornaCornice(s, p, testi, fuoco);
    // A message that has just appeared under the field being typed into comes into view with it.
    if (pagina.contains(documento.activeElement)) mostraConMessaggi(documento.activeElement);
  }

  async function rendi(s) {
    try {
      await rendiStato(s);
    } catch {
      // A render never breaks the loop; the next state change or the periodic task renders again.
    }
  }

  return { rendi, caricata: () => caricata };
}

export async function avviaApplicazione(opzioni = {}) {
  const documento = opzioni.documento ?? globalThis.document;
  const ponte = opzioni.ponte ?? ponteDelModulo;
  const carica = opzioni.carica ?? caricaRisorsa;
  const pianifica = opzioni.pianifica ?? ((funzione, ms) => setInterval(funzione, ms));

  let controller = null;
  const { rendi, caricata } = creaResa({ documento, ponte, carica, controllore: () => controller });
  controller = creaController({ ponte, rendi, pausa: opzioni.pausa });

  documento.addEventListener('keydown', (evento) => {
    if (evento.key === 'Escape') evento.preventDefault();
    giraConTab(documento, evento);
  }, true);
  // After the engine has brought the focused field into view, its messages follow it.
  const dopoIlDisegno = documento.defaultView?.requestAnimationFrame?.bind(documento.defaultView)
    ?? ((f) => setTimeout(f, 0));
  documento.addEventListener('focusin', (evento) => dopoIlDisegno(() => {
    if (documento.activeElement === evento.target) mostraConMessaggi(evento.target);
  }));

  // Retry repeats the action whose failure the banner shows; any other banner is about the
  // service, and retry reconnects.
  trova(documento, 'riprova-runtime').addEventListener('click', async () => {
    await controller.riprova();
    rendi(controller.stato);
  });

  await controller.avvia();

  // So a page that failed to load is tried again every second.
  pianifica(async () => {
    try {
      await controller.ricollega();
    } catch {
      // The controller reports its own failures in the state; the task goes on regardless.
    }
    const s = controller.stato;
    if (paginaDi(s) !== caricata()) rendi(s);
  }, 1000);

  return controller;
}
