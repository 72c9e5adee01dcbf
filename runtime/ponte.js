// The bridge: the only way from the page to the native side of the wizard.

// The one place that knows how the web-view shell exposes itself to the page. The shell puts a
// frozen object `__lumora` on the global object at document start, with
// `invoke(comando, argomenti)` giving a promise and `listen(evento, callback)` giving an
// unsubscribe function (or a promise of one). The callback may be handed the shell's envelope
// `{ evento, payload }` or the payload itself; the bridge only ever passes the payload on.
export function adattaOggettoPagina(oggetto) {
  const api = {};
  if (oggetto == null) return api;
  if (typeof oggetto.invoke === 'function') {
    api.invoca = (comando, argomenti) => oggetto.invoke(comando, argomenti);
  }
  if (typeof oggetto.listen === 'function') {
    api.ascolta = (evento, gestore) =>
      oggetto.listen(evento, (busta) => gestore(caricoDiEvento(busta)));
  }
  return api;
}

function caricoDiEvento(busta) {
  if (busta !== null && typeof busta === 'object' && Object.hasOwn(busta, 'payload')) {
    return busta.payload;
  }
  return busta;
}

const FORMA_CODICE = /^[a-z][a-z0-9_-]*$/;

// The service methods the page may ask for. Refusing by mode is left to the native side and to
// the service; this list only keeps misspelt or invented names from ever leaving the page.
export const metodi = Object.freeze([
  'versione', 'info_sistema', 'stato_rete', 'reti', 'connetti', 'salva_log', 'valuta_password',
  'valida', 'installa', 'crea_account', 'applica_preferenze', 'concludi', 'riavvia',
]);

export const EVENTO_SERVIZIO = 'lumora-evento';

function errore(codice, dettaglio) {
  const e = { codice };
  if (typeof dettaglio === 'string') e.dettaglio = dettaglio;
  return e;
}

// Only a code-shaped `codice` and a text `dettaglio` survive; whatever else the native side
// rejected with (the shell's own error text, an Error, a stray object) becomes "demone".
function erroreDaRifiuto(rifiuto) {
  try {
    if (rifiuto === null || typeof rifiuto !== 'object') return errore('demone');
    const { codice, dettaglio } = rifiuto;
    const buono = typeof codice === 'string' && FORMA_CODICE.test(codice);
    return errore(buono ? codice : 'demone', dettaglio);
  } catch {
    return errore('demone');
  }
}

// What the native side receives is JSON anyway; copying through JSON also cuts every tie to the
// caller's objects, so a password removed from the page state afterwards still goes out intact.
function copiaProfonda(valore) {
  return JSON.parse(JSON.stringify(valore));
}

export function creaPonte(api = {}) {
  const invocaNativa = typeof api.invoca === 'function' ? api.invoca : null;
  const ascoltaNativa = typeof api.ascolta === 'function' ? api.ascolta : null;

  async function invoca(comando, argomenti = {}) {
    if (!invocaNativa) throw errore('demone');
    try {
      return await invocaNativa(comando, argomenti);
    } catch (rifiuto) {
      throw erroreDaRifiuto(rifiuto);
    }
  }

  async function chiama(metodo, parametri = {}) {
    if (typeof metodo !== 'string' || !metodi.includes(metodo)) throw errore('non_permesso');
    let copia;
    try {
      copia = copiaProfonda(parametri);
    } catch {
      throw errore('parametri');
    }
    return invoca('chiama', { metodo, parametri: copia });
  }

  function tema() {
    return invoca('tema');
  }

  function testi(lingua) {
    return invoca('testi', { lingua });
  }

  function traduci(lingua, chiave, argomenti = {}) {
    return invoca('traduci', { lingua, chiave, argomenti });
  }

  async function ascolta(gestore) {
    if (!ascoltaNativa) throw errore('demone');
    try {
      return await ascoltaNativa(EVENTO_SERVIZIO, (carico) => gestore(carico));
    } catch (rifiuto) {
      throw erroreDaRifiuto(rifiuto);
    }
  }

  return Object.freeze({ invoca, chiama, tema, testi, traduci, ascolta });
}

export const ponte = creaPonte(adattaOggettoPagina(globalThis.__lumora));
export const { invoca, chiama, tema, testi, traduci, ascolta } = ponte;
