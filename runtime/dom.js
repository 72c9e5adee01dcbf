// Binds a theme page (or the shell's own header and footer) to the page state through the page
// attributes. A refresh works on the same elements in place, so inputs keep their identity,
// focus and caret; every value reaches the page as text, never as markup.

import { sanificaDocumento, testoSicuro } from './sanifica.js';
import {
  azioneAmmessa, paginaCorrente, parlataDalTema, puoAvanzare as puoAvanzareStato, reteDaConnettere, reteSceltaAttiva,
} from './motore.js';
import { rigaDi, CAMPI_SEGRETI, CAMPI_VISIBILI, CONFERME, ERRORE } from './pagine.js';

// The row keys a list may show; anything else a row carries stays out of the page.
const CHIAVI_RIGA = Object.freeze({
  dischi: ['percorso', 'nome', 'modello', 'dimensione', 'dimensione_gib', 'trasporto', 'contiene_dati', 'contiene_windows'],
  lingue: ['codice', 'nome', 'id', 'valore'],
  tastiere: ['codice', 'nome', 'id', 'valore'],
  fusi: ['codice', 'nome', 'id', 'valore'],
  reti: ['ssid', 'segnale', 'protetta', 'attiva'],
  controlli: ['id', 'esito'],
  coda_log: ['riga', 'testo', 'nome'],
});

const GIB = 1073741824;

// Per container: the latest handlers, the refresh count and, per list element, the last rows
// and the row template. Weak maps, so a page that is gone is not kept alive.
const registri = new WeakMap();

function registroDi(contenitore) {
  let registro = registri.get(contenitore);
  if (!registro) {
    registro = { gestori: null, conteggio: 0, collegato: false, liste: new WeakMap(), puntini: new WeakMap() };
    registri.set(contenitore, registro);
  }
  return registro;
}

function proprio(oggetto, chiave) {
  return oggetto != null && Object.hasOwn(oggetto, chiave) ? oggetto[chiave] : undefined;
}

function veritiero(valore) {
  if (typeof valore === 'string') return valore !== '' && valore !== 'false' && valore !== '0';
  return Boolean(valore);
}

// The disk chosen, as its row in the machine's list, or undefined.
function discoScelto(s) {
  const percorso = proprio(s.dati, 'disco');
  const dischi = proprio(s.liste, 'dischi');
  if (typeof percorso !== 'string' || !Array.isArray(dischi)) return undefined;
  return dischi.find((d) => d !== null && typeof d === 'object' && d.percorso === percorso);
}

export function datiVisibili(s) {
  const visibili = {};
  for (const campo of CAMPI_VISIBILI) visibili[campo] = proprio(s.dati, campo);
  visibili.rete_pronta = s.rete?.pronta === true;
  visibili.privacy_aperta = s.privacyAperta === true;
  visibili.errore = s.errore?.codice;
  visibili.fase = s.errore?.fase ?? s.fase;
  visibili.messaggio = s.errore?.messaggio ?? s.messaggio;
  visibili.log_salvato = typeof s.logSalvato === 'string';
  // The summary names the chosen disk as the disk page showed it.
  const disco = discoScelto(s);
  visibili.disco_nome = disco?.nome;
  visibili.disco_dimensione_gib = disco ? comeRiga('dischi', disco).dimensione_gib : undefined;
  // A language chosen for the installed system that the theme's own texts do not speak.
  const lingua = proprio(s.dati, 'lingua');
  visibili.lingua_solo_sistema = typeof lingua === 'string' && lingua !== '' && !parlataDalTema(s, lingua);
  // The chosen network asks for its password only until the device is on it.
  visibili.password_wifi_richiesta = proprio(s.dati, 'rete_protetta') === true && !reteSceltaAttiva(s);
  // What the page is waiting for, one value per kind of wait, so that the words shown name it.
  visibili.salvataggio_log = s.operazione === 'salva-log';
  visibili.connessione_rete = s.operazione === 'connetti';
  visibili.ricerca_reti = s.ricercaReti === true && s.operazione !== 'connetti';
  visibili.ricerca_fallita = s.ricercaFallita === true && !visibili.ricerca_reti && !visibili.connessione_rete;
  visibili.conclusione = s.operazione === 'concludi' && s.completato !== true && s.riavvioChiesto !== true;
  visibili.riavvio = s.riavvioChiesto === true;
  visibili.controllo_macchina = s.controlloInCorso === true;
  // The user name is the one suggested from the full name, not one the user typed.
  visibili.nome_suggerito = typeof s.nomeSuggerito === 'string' && s.nomeSuggerito !== ''
    && proprio(s.dati, 'nome_utente') === s.nomeSuggerito;
  // The characters at fault in the user name, for the text that says what is wrong with it.
  visibili.nome_utente_caratteri = difettoNomeUtente(proprio(s.dati, 'nome_utente'))?.caratteri ?? '';
  return visibili;
}

function testoDa(testi, chiave) {
  const testo = proprio(testi, chiave);
  return typeof testo === 'string' ? testo : undefined;
}

function chiusa(s) {
  return s.inCorso === true || s.completato === true;
}

function disabilita(elemento, si) {
  elemento.toggleAttribute('disabled', si);
}

function scriviValore(elemento, testo) {
  if (elemento.value !== testo) elemento.value = testo;
}

// Attributes and texts are written only when they change, so assistive technology hears a
// change once, not once per refresh.
export function scriviAttributo(elemento, nome, valore) {
  if (elemento.getAttribute(nome) !== valore) elemento.setAttribute(nome, valore);
}

// WebKitGTK tells a screen reader nothing when a text changes inside a live region; it tells
// it when an element is added there. So a text shown in a live region comes as an element of
// its own (a div, which the engine always gives an object, kept inline by runtime.css), new at
// every change; anywhere else the text is written as it is. A page that has just come is read by
// its heading and the focus, so the texts it comes with (`annuncia` false) are written as they
// are, live regions included: only what changes afterwards is announced. So is a text written
// while it is hidden: showing it is what tells it, and an element of its own inside would be told
// a second time.
const REGIONE_VIVA = '[role="status"], [role="alert"], [role="log"], [aria-live]:not([aria-live="off"])';

export function scriviTesto(elemento, testo, annuncia = true) {
  if (elemento.textContent === testo) return;
  if (testo === '' || !annuncia || elemento.closest(REGIONE_VIVA) === null || elemento.closest('[hidden]') !== null) {
    elemento.textContent = testo;
    return;
  }
  const annuncio = elemento.ownerDocument.createElement('div');
  annuncio.setAttribute('data-runtime-annuncio', '');
  annuncio.textContent = testo;
  elemento.replaceChildren(annuncio);
}

// The id of a confirmation input → the password it confirms.
const CONFERMA_DI = Object.freeze(Object.fromEntries(Object.entries(CONFERME).map(([campo, id]) => [id, campo])));

// A page may give a password's confirmation a message of its own, a `data-errore` named by the
// confirmation input's id: the mismatch then stands there, under the input it is about, and the
// password's message keeps the password's own errors. Without one, the password's message tells
// the mismatch too.
function conMessaggioDiConferma(contenitore, campo) {
  return Object.hasOwn(CONFERME, campo) && contenitore.querySelector(`[data-errore="${CONFERME[campo]}"]`) !== null;
}

// A field's error marks the input it is about: a mismatch marks the confirmation, any other
// error the field itself.
function segnaNonValidi(contenitore, campo, codice) {
  if (campo === 'esito' || campo === 'salva_log') return;
  const diConferma = Object.hasOwn(CONFERMA_DI, campo);
  let conferma;
  if (diConferma) conferma = campo;
  else if (!conMessaggioDiConferma(contenitore, campo) && Object.hasOwn(CONFERME, campo)) conferma = CONFERME[campo];
  for (const elemento of contenitore.querySelectorAll('input, select, textarea')) {
    const delCampo = !diConferma && elemento.getAttribute('data-campo') === campo;
    const dellaConferma = conferma !== undefined && elemento.id === conferma;
    if (!delCampo && !dellaConferma) continue;
    const nonValido = codice !== undefined && (codice === 'password_diverse' ? dellaConferma : delCampo);
    scriviAttributo(elemento, 'aria-invalid', nonValido ? 'true' : 'false');
  }
}

export function risolviRiferimenti(radice) {
  for (const elemento of radice.querySelectorAll('[src], [href], [poster]')) {
    for (const nome of ['src', 'href', 'poster']) {
      const valore = elemento.getAttribute(nome);
      if (valore === null || valore === '' || valore.startsWith('#') || valore.startsWith('lumora:')) continue;
      elemento.setAttribute(nome, `lumora://tema/${valore.replace(/^\//, '')}`);
    }
  }
  for (const modello of radice.querySelectorAll('template')) risolviRiferimenti(modello.content);
}

function collega(contenitore, registro) {
  const gestori = () => registro.gestori ?? {};
  contenitore.addEventListener('submit', (evento) => evento.preventDefault());
  contenitore.addEventListener('click', (evento) => {
    const bersaglio = evento.target;
    if (!bersaglio || typeof bersaglio.closest !== 'function') return;
    const elemento = bersaglio.closest('[data-azione], [data-scelta], button[data-campo], a');
    if (!elemento || !contenitore.contains(elemento)) return;
    evento.preventDefault();
    if (elemento.hasAttribute('disabled') || elemento.getAttribute('aria-disabled') === 'true') return;
    const g = gestori();
    if (elemento.hasAttribute('data-azione')) {
      g.azione?.(elemento.getAttribute('data-azione'));
    } else if (elemento.hasAttribute('data-scelta')) {
      const scelta = elemento.getAttribute('data-scelta');
      const uguale = scelta.indexOf('=');
      if (uguale > 0) g.cambia?.(scelta.slice(0, uguale), scelta.slice(uguale + 1));
    } else if (elemento.localName === 'button' && elemento.hasAttribute('data-campo')) {
      g.cambia?.(elemento.getAttribute('data-campo'), elemento.getAttribute('aria-checked') !== 'true');
    }
  });
  const valoreDi = (elemento) => (elemento.type === 'checkbox' ? elemento.checked : elemento.value);
  contenitore.addEventListener('input', (evento) => {
    const elemento = evento.target;
    if (!elemento || typeof elemento.getAttribute !== 'function') return;
    const g = gestori();
    for (const [campo, id] of Object.entries(CONFERME)) {
      if (elemento.id === id) g.conferma?.(campo, elemento.value);
    }
    if (elemento.hasAttribute('data-campo') && elemento.localName !== 'select') {
      g.cambia?.(elemento.getAttribute('data-campo'), valoreDi(elemento));
    }
  });
  // A confirmation left without typing is a confirmation given too: from then on its mismatch shows.
  contenitore.addEventListener('focusout', (evento) => {
    const elemento = evento.target;
    if (!elemento || typeof elemento.getAttribute !== 'function') return;
    for (const [campo, id] of Object.entries(CONFERME)) {
      if (elemento.id === id) gestori().conferma?.(campo, elemento.value);
    }
  });
  contenitore.addEventListener('change', (evento) => {
    const elemento = evento.target;
    if (!elemento || typeof elemento.getAttribute !== 'function' || !elemento.hasAttribute('data-campo')) return;
    if (elemento.localName === 'select' || elemento.type === 'checkbox') {
      gestori().cambia?.(elemento.getAttribute('data-campo'), valoreDi(elemento));
    }
  });
  contenitore.setAttribute('data-runtime-collegato', 'true');
}

function righeDi(nome, s) {
  const righe = nome === 'coda_log' ? s.errore?.coda_log : proprio(s.liste, nome);
  return Array.isArray(righe) ? righe : [];
}

function comeRiga(nome, grezza) {
  let riga;
  if (grezza === null || typeof grezza !== 'object' || Array.isArray(grezza)) {
    riga = { nome: grezza, id: grezza, codice: grezza, valore: grezza, riga: grezza, testo: grezza };
  } else {
    riga = { ...grezza };
  }
  if (nome === 'dischi') {
    const byte = typeof riga.dimensione === 'number' && Number.isFinite(riga.dimensione) ? riga.dimensione : 0;
    riga.dimensione_gib = `${Math.round(byte / GIB)} GiB`;
  }
  return riga;
}

function valoreDiRiga(nome, riga, chiave) {
  if (!CHIAVI_RIGA[nome].includes(chiave) || !Object.hasOwn(riga, chiave)) return { c: false };
  return { c: true, v: riga[chiave] };
}

// A locale code such as "de_DE" as a language tag ("de-DE"); anything else gives nothing.
function linguaDelCodice(codice) {
  return typeof codice === 'string' && /^[a-z]{2,3}(_[A-Z]{2})?$/.test(codice) ? codice.replace('_', '-') : undefined;
}

function rigaDaModello(documento, modello, nome, riga) {
  const frammento = documento.importNode(modello.content, true);
  risolviRiferimenti(frammento);
  for (const voce of frammento.querySelectorAll('[data-voce]')) {
    const { c, v } = valoreDiRiga(nome, riga, voce.getAttribute('data-voce'));
    voce.textContent = c ? testoSicuro(v) : '';
  }
  for (const scelta of frammento.querySelectorAll('[data-scelta]')) {
    const valore = scelta.getAttribute('data-scelta');
    const uguale = valore.indexOf('=');
    if (uguale < 0) continue;
    const { c, v } = valoreDiRiga(nome, riga, valore.slice(uguale + 1));
    if (c) scelta.setAttribute('data-scelta', `${valore.slice(0, uguale + 1)}${testoSicuro(v)}`);
  }
  for (const opzione of frammento.querySelectorAll('option')) {
    opzione.value = testoSicuro(riga.codice ?? riga.id ?? riga.valore ?? riga.nome);
    // Each language is named in itself ("Deutsch"), so it is read in that language.
    const lingua = nome === 'lingue' ? linguaDelCodice(riga.codice) : undefined;
    if (lingua) opzione.setAttribute('lang', lingua);
  }
  for (const elemento of frammento.querySelectorAll('[data-mostra-se]')) {
    const { c, v } = valoreDiRiga(nome, riga, elemento.getAttribute('data-mostra-se'));
    if (!c) continue;
    elemento.hidden = !veritiero(v);
    elemento.setAttribute('data-visibilita-voce', 'true');
  }
  if (nome === 'controlli') {
    for (const voce of frammento.querySelectorAll('[data-voce="id"]')) {
      voce.setAttribute('data-testo', `controllo-${testoSicuro(riga.id)}-${testoSicuro(riga.esito)}`);
    }
  }
  return frammento;
}

function riempiListe(contenitore, registro, testi, s) {
  const documento = contenitore.ownerDocument;
  for (const elemento of contenitore.querySelectorAll('[data-lista]')) {
    const nome = elemento.getAttribute('data-lista');
    if (!Object.hasOwn(CHIAVI_RIGA, nome)) continue;
    const righe = righeDi(nome, s);
    const firma = JSON.stringify(righe);
    const ricordo = registro.liste.get(elemento);
    if (ricordo && ricordo.firma === firma) continue;
    let modello = ricordo?.modello;
    if (!modello) {
      const trovato = elemento.querySelector('template');
      if (!trovato) continue;
      modello = trovato.cloneNode(true);
    }
    const nuovi = [];
    for (const grezza of righe) {
      nuovi.push(rigaDaModello(documento, modello, nome, comeRiga(nome, grezza)));
      if (nome === 'coda_log') nuovi.push(documento.createTextNode('\n'));
    }
    if (righe.length === 0 && (nome === 'dischi' || nome === 'reti')) {
      const chiave = nome === 'dischi' ? 'dischi-vuoti' : 'reti-vuote';
      const vuoto = documento.createElement('p');
      vuoto.setAttribute('role', 'status');
      vuoto.setAttribute('data-testo', chiave);
      vuoto.textContent = testoDa(testi, chiave) ?? '';
      nuovi.push(vuoto);
    }
    elemento.replaceChildren(...nuovi);
    registro.liste.set(elemento, { firma, modello });
  }
}

// Only a confirmation the user has typed into or left is stored: an untouched one differs from
// nothing.
function confermaDiversa(s, campo) {
  const conferme = s.conferme ?? {};
  return Object.hasOwn(conferme, campo) && conferme[campo] !== (proprio(s.dati, campo) ?? '');
}

function codiceErroreCampo(c, s, contenitore) {
  if (c === 'esito') return s.errore?.codice;
  if (c === 'salva_log' && s.logSalvato) return undefined;
  if (Object.hasOwn(CONFERMA_DI, c)) return confermaDiversa(s, CONFERMA_DI[c]) ? 'password_diverse' : undefined;
  if (confermaDiversa(s, c) && !conMessaggioDiConferma(contenitore, c)) return 'password_diverse';
  return proprio(s.errori, c);
}

const NOME_AMMESSO = /^[a-z0-9_-]$/;
const MAIUSCOLA = /^[A-Z]$/;
const SPAZIO = /^\s$/u;

// What is wrong with a user name that the service refused as not valid, found by the same rule
// so that the page can say it of this very name: the first fault in this order, with the
// characters at fault (each once, in order, separated by spaces). Null when the rule finds
// nothing; the verdict itself is always the service's.
function difettoNomeUtente(nome) {
  if (typeof nome !== 'string') return null;
  const caratteri = [...nome];
  const quali = (prova) => [...new Set(caratteri.filter(prova))].join(' ');
  if (caratteri.length === 0) return { motivo: 'vuoto', caratteri: '' };
  const altri = quali((c) => !NOME_AMMESSO.test(c) && !MAIUSCOLA.test(c) && !SPAZIO.test(c));
  if (altri !== '') return { motivo: 'caratteri', caratteri: altri };
  if (caratteri.some((c) => SPAZIO.test(c))) return { motivo: 'spazi', caratteri: '' };
  const maiuscole = quali((c) => MAIUSCOLA.test(c));
  if (maiuscole !== '') return { motivo: 'maiuscole', caratteri: maiuscole };
  if (!/^[a-z_]/.test(nome)) return { motivo: 'inizio', caratteri: caratteri[0] };
  if (nome.length > 32) return { motivo: 'lungo', caratteri: '' };
  return null;
}

// The error a field's message shows: for a user name refused as not valid, the code of what is
// wrong with it (`nome_utente_<motivo>`), whose text the theme may give; else the field's code.
function codicePreciso(campo, codice, s) {
  if (campo !== 'nome_utente' || codice !== 'nome_utente_non_valido') return undefined;
  const difetto = difettoNomeUtente(proprio(s.dati, 'nome_utente'));
  return difetto ? `nome_utente_${difetto.motivo}` : undefined;
}

// A secret is shown only as the value of a password input; any other element shows nothing.
function mostraSegreto(elemento, valore) {
  const tag = elemento.localName;
  if (tag === 'input') {
    elemento.type = 'password';
    scriviValore(elemento, testoSicuro(valore));
  } else if (tag === 'textarea') {
    scriviValore(elemento, '');
  } else if (tag === 'select') {
    elemento.replaceChildren();
  } else {
    elemento.textContent = '';
  }
}

function mostraValore(elemento, valore, annuncia) {
  const tag = elemento.localName;
  const testo = testoSicuro(valore);
  if (elemento.getAttribute('role') === 'switch') {
    elemento.setAttribute('aria-checked', veritiero(valore) ? 'true' : 'false');
  } else if (tag === 'input' && elemento.type === 'checkbox') {
    elemento.checked = veritiero(valore);
  } else if (tag === 'select') {
    for (const opzione of elemento.options) opzione.selected = opzione.value === testo;
  } else if (tag === 'input' || tag === 'textarea') {
    scriviValore(elemento, testo);
  } else {
    scriviTesto(elemento, testo, annuncia);
  }
}

// The steps of a refresh, in this order, each over the same view `v` of one refresh: the
// container and its record, the refresh number, the texts, the state with its visible data, and
// the handlers.

function legaCampi(v) {
  for (const elemento of v.contenitore.querySelectorAll('[data-campo]')) {
    const campo = elemento.getAttribute('data-campo');
    if (CAMPI_SEGRETI.includes(campo)) mostraSegreto(elemento, proprio(v.s.dati, campo));
    else mostraValore(elemento, proprio(v.visibili, campo), v.annuncia);
    disabilita(elemento, v.chiusi);
  }
}

function legaScelte(v) {
  for (const elemento of v.contenitore.querySelectorAll('[data-scelta]')) {
    const scelta = elemento.getAttribute('data-scelta');
    const uguale = scelta.indexOf('=');
    const premuto = uguale > 0
      && testoSicuro(proprio(v.visibili, scelta.slice(0, uguale))) === scelta.slice(uguale + 1);
    elemento.setAttribute('aria-pressed', premuto ? 'true' : 'false');
    disabilita(elemento, v.chiusi);
  }
}

function legaVisibilita(v) {
  for (const elemento of v.contenitore.querySelectorAll('[data-mostra-se]')) {
    if (elemento.getAttribute('data-visibilita-voce') === 'true') continue;
    elemento.hidden = !veritiero(proprio(v.visibili, elemento.getAttribute('data-mostra-se')));
  }
}

function testoDelCodice(testi, codice) {
  return testoDa(testi, codice) ?? testoDa(testi, `errore-${codice}`);
}

// An error's text, like a `data-testo` text, may take arguments (`data-arg-*`); it is then asked
// from the handlers. A precise code whose text the theme lacks gives way to the field's code.
// Gives the translations under way.
function legaErrori(v) {
  const attese = [];
  for (const elemento of v.contenitore.querySelectorAll('[data-errore]')) {
    const nome = elemento.getAttribute('data-errore');
    const codice = codiceErroreCampo(nome, v.s, v.contenitore);
    if (codice === undefined || codice === null || codice === '') {
      scriviTesto(elemento, '', v.annuncia);
      elemento.hidden = true;
      segnaNonValidi(v.contenitore, nome, undefined);
      continue;
    }
    const testo = testoSicuro(codice);
    segnaNonValidi(v.contenitore, nome, testo);
    const ripiego = testoDelCodice(v.testi, testo) ?? testo;
    const preciso = codicePreciso(nome, testo, v.s);
    const argomenti = argomentiDi(elemento, v);
    const dallaMappa = preciso === undefined ? ripiego : testoDelCodice(v.testi, preciso);
    if (dallaMappa !== undefined || argomenti === null || typeof v.gestori?.traduci !== 'function') {
      scriviTesto(elemento, dallaMappa ?? ripiego, v.annuncia);
      elemento.hidden = false;
      continue;
    }
    const chiave = `errore-${preciso}`;
    attese.push(traduci(v, chiave, argomenti, ripiego, (tradotto) => {
      // The key itself back: the theme has no such text.
      scriviTesto(elemento, tradotto === chiave ? ripiego : tradotto, v.annuncia);
      elemento.hidden = false;
    }));
  }
  return attese;
}

function legaConferme(v) {
  for (const [campo, id] of Object.entries(CONFERME)) {
    const elemento = v.contenitore.querySelector(`[id="${id}"]`);
    if (!elemento || elemento.localName !== 'input') continue;
    elemento.type = 'password';
    scriviValore(elemento, testoSicuro(proprio(v.s.conferme, campo)));
  }
}

function legaRobustezza(v) {
  for (const elemento of v.contenitore.querySelectorAll('[data-robustezza]')) {
    const livello = testoSicuro(proprio(v.s.robustezza, elemento.getAttribute('data-robustezza')));
    elemento.setAttribute('data-livello', livello);
    scriviTesto(elemento, livello === '' ? '' : (testoDa(v.testi, `password-${livello}`) ?? livello), v.annuncia);
  }
}

// For a progress element the attributes are its value too: one write per change.
function legaAvanzamento(v) {
  const avanzamento = typeof v.s.avanzamento === 'number' ? v.s.avanzamento : 0;
  for (const elemento of v.contenitore.querySelectorAll('[data-avanzamento]')) {
    scriviAttributo(elemento, 'max', '100');
    scriviAttributo(elemento, 'value', String(avanzamento));
    scriviAttributo(elemento, 'aria-valuenow', String(avanzamento));
  }
}

// Each dot is an item of the steps list, so a screen reader tells its place ("3 of 5") and the
// current one; the dots are rebuilt only when their steps or the current step change.
function legaPuntini(v) {
  const passi = v.pagine.filter((pagina) => rigaDi(pagina).passo)
    .map((pagina) => [testoDa(v.testi, `${pagina}-titolo`) ?? pagina, pagina === v.corrente]);
  const firmaPassi = JSON.stringify(passi);
  for (const elemento of v.contenitore.querySelectorAll('[data-puntini]')) {
    if (v.registro.puntini.get(elemento) === firmaPassi) continue;
    const puntini = passi.map(([etichetta, attuale]) => {
      const puntino = v.contenitore.ownerDocument.createElement('span');
      puntino.textContent = '•';
      puntino.setAttribute('role', 'listitem');
      puntino.setAttribute('aria-label', etichetta);
      if (attuale) puntino.setAttribute('aria-current', 'step');
      return puntino;
    });
    elemento.replaceChildren(...puntini);
    v.registro.puntini.set(elemento, firmaPassi);
  }
}

function legaAzioni(v) {
  const { s, gestori } = v;
  const puoAvanzare = typeof gestori?.puoAvanzare === 'function'
    ? () => gestori.puoAvanzare()
    : () => v.pagine.length > 0 && puoAvanzareStato(s, {});
  for (const elemento of v.contenitore.querySelectorAll('[data-azione]')) {
    const azione = elemento.getAttribute('data-azione');
    const spenta = Boolean(s.operazione)
      || s.connesso !== true
      || v.pagine.length === 0
      || !azioneAmmessa(s, azione)
      || (azione === 'avanti' && !puoAvanzare())
      || (azione === 'connetti' && !reteDaConnettere(s));
    disabilita(elemento, spenta);
    scriviAttributo(elemento, 'aria-disabled', spenta ? 'true' : 'false');
    // The privacy details open and close under this button: it says which they are.
    if (azione === 'apri-privacy') scriviAttributo(elemento, 'aria-expanded', v.visibili.privacy_aperta ? 'true' : 'false');
  }
}

// The key of a `data-testo` element: progress and error texts follow the state.
function chiaveDelTesto(elemento, v) {
  const chiave = elemento.getAttribute('data-testo');
  if (chiave === 'installazione-stato' && v.s.fase) return `fase-${testoSicuro(v.s.fase)}`;
  if (chiave === 'errore-messaggio' && v.corrente === ERRORE && v.s.errore) return `errore-${testoSicuro(v.s.errore.codice)}`;
  return chiave;
}

// The arguments an element's text takes: each `data-arg-<name>` gives the visible value its
// attribute names, as text. Null when it has none.
function argomentiDi(elemento, v) {
  let argomenti = null;
  for (const attributo of [...elemento.attributes]) {
    if (!attributo.name.startsWith('data-arg-')) continue;
    argomenti ??= {};
    argomenti[attributo.name.slice('data-arg-'.length)] = testoSicuro(proprio(v.visibili, attributo.value));
  }
  return argomenti;
}

// Asks the handlers for the text of `chiave` with `argomenti` and gives it, as text, to `scrivi`
// (`ripiego` when asking fails), unless a newer refresh has started meanwhile: only the newest one
// writes what it asked for.
async function traduci(v, chiave, argomenti, ripiego, scrivi) {
  let testo;
  try {
    testo = testoSicuro(await v.gestori.traduci(chiave, argomenti));
  } catch {
    testo = ripiego;
  }
  if (v.numero === v.registro.conteggio) scrivi(testo);
}

// Texts with arguments are asked from the handlers; only the newest refresh writes them. Gives
// the translations under way.
function legaTesti(v) {
  const attese = [];
  for (const elemento of v.contenitore.querySelectorAll('[data-testo]')) {
    const chiave = chiaveDelTesto(elemento, v);
    const argomenti = argomentiDi(elemento, v);
    const ripiego = testoDa(v.testi, chiave) ?? chiave;
    if (argomenti === null || typeof v.gestori?.traduci !== 'function') {
      scriviTesto(elemento, ripiego, v.annuncia);
      continue;
    }
    attese.push(traduci(v, chiave, argomenti, ripiego, (testo) => scriviTesto(elemento, testo, v.annuncia)));
  }
  return attese;
}

// `entrata`: the refresh that fills a page that has just come (see scriviTesto).
export function aggiornaPagina(contenitore, testi, s, gestori, { entrata = false } = {}) {
  testi = testi ?? {};
  const registro = registroDi(contenitore);
  registro.gestori = gestori;
  if (!registro.collegato) {
    collega(contenitore, registro);
    registro.collegato = true;
  }
  riempiListe(contenitore, registro, testi, s);
  const numero = ++registro.conteggio;

  const pagine = Array.isArray(s.pagine) ? s.pagine : [];
  const v = {
    contenitore, registro, numero, testi, s, gestori, pagine,
    corrente: pagine.length > 0 ? paginaCorrente(s) : undefined,
    visibili: datiVisibili(s),
    chiusi: chiusa(s),
    annuncia: !entrata,
  };
  legaCampi(v);
  legaScelte(v);
  legaVisibilita(v);
  const errori = legaErrori(v);
  legaConferme(v);
  legaRobustezza(v);
  legaAvanzamento(v);
  legaPuntini(v);
  legaAzioni(v);
  return Promise.all([...errori, ...legaTesti(v)]).then(() => undefined);
}

// `fuoco` false: the page's heading is made focusable but not focused; the caller focuses it
// once the page is ready to be read.
export function rendiPagina(contenitore, html, testi, s, gestori, { fuoco = true } = {}) {
  const documento = contenitore.ownerDocument;
  const Analizzatore = documento.defaultView?.DOMParser ?? globalThis.DOMParser;
  const analizzato = new Analizzatore().parseFromString(
    `<!DOCTYPE html><html><head></head><body>${testoSicuro(html)}</body></html>`, 'text/html');
  const corpo = sanificaDocumento(analizzato);
  risolviRiferimenti(corpo);
  contenitore.replaceChildren(...[...corpo.childNodes].map((nodo) => documento.adoptNode(nodo)));
  const attesa = aggiornaPagina(contenitore, testi, s, gestori, { entrata: true });
  const titolo = contenitore.querySelector('h1');
  titolo?.setAttribute('tabindex', '-1');
  if (fuoco) focalizzaTitolo(contenitore, titolo, attesa);
  return attesa;
}

// A heading whose words come with the translations (its text takes arguments) is focused as soon
// as it has them: a screen reader reads the heading when it takes the focus, and an empty one tells
// nothing. Unless the user has moved the focus meanwhile; a heading left without words is focused
// once every translation is over.
function focalizzaTitolo(contenitore, titolo, attesa) {
  if (!titolo || titolo.textContent.trim() !== '') {
    (titolo ?? contenitore).focus();
    return;
  }
  const documento = contenitore.ownerDocument;
  const libero = () => documento.activeElement === null || documento.activeElement === documento.body
    || documento.activeElement === contenitore;
  const Osservatore = documento.defaultView?.MutationObserver ?? globalThis.MutationObserver;
  let osservatore = null;
  let fatto = false;
  const focalizza = () => {
    if (fatto) return;
    fatto = true;
    osservatore?.disconnect();
    if (titolo.isConnected && libero()) titolo.focus();
  };
  if (typeof Osservatore === 'function') {
    osservatore = new Osservatore(() => {
      if (titolo.textContent.trim() !== '') focalizza();
    });
    osservatore.observe(titolo, { childList: true, characterData: true, subtree: true });
  }
  attesa.then(focalizza, focalizza);
}
