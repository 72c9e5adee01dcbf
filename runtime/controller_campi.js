// The user's entries: a field change from the page, its validation by the service, the strength
// of a password, its confirmation, the user name offered from the full name, and the interface
// language that follows the chosen one.

import {
  CAMPI_AMMESSI, CAMPI_BOOLEANI, CAMPI_PASSWORD, CAMPI_VALIDATI, VALORI_AMMESSI,
} from './pagine.js';
import { parlataDalTema } from './motore.js';
import { formaDiCodice, lista, senza } from './controller_contesto.js';

export function creaCampi(c) {
  // Field → count of its changes: an answer that arrives for an older count is dropped.
  const revisione = {};
  // The password fields whose page has asked for a confirmation. Once asked, a field counts as
  // not confirmed until a confirmation equal to it is stored, also after a change that removed
  // the stored one (encryption turned off, a secret sent, a fresh start): the theme's pages do
  // not change during the page's life.
  const confermeChieste = new Set();

  function conta(campo) {
    revisione[campo] = (revisione[campo] ?? 0) + 1;
    return revisione[campo];
  }

  // The service's verdicts, with every password whose confirmation differs set to false.
  function verdettiCorrenti() {
    const verdetti = { ...(c.stato.validazioni ?? {}) };
    const conferme = c.stato.conferme ?? {};
    for (const campo of CAMPI_PASSWORD) {
      const memorizzata = Object.hasOwn(conferme, campo);
      if (!memorizzata && !confermeChieste.has(campo)) continue;
      if (!memorizzata || conferme[campo] !== (c.stato.dati[campo] ?? '')) verdetti[campo] = false;
    }
    return verdetti;
  }

  // The interface speaks the chosen language when the theme does; a language the theme lacks
  // (German on a theme in Italian and English) is the installed system's only, and the interface
  // stays in the language the user was reading.
  async function cambiaLingua(valore, numero) {
    if (!parlataDalTema(c.stato, valore)) return;
    const lingua = valore.startsWith('en') ? 'en' : 'it';
    try {
      const testi = await c.ponte.testi(lingua);
      if (revisione.lingua !== numero) return;
      c.stato = { ...c.stato, testi, linguaUI: lingua };
      c.disegna();
    } catch (errore) {
      if (revisione.lingua === numero) c.mostraErrore(errore);
    }
  }

  async function convalida(campo, valore, numero) {
    const attuale = () => revisione[campo] === numero;
    try {
      const verdetto = await c.ponte.chiama('valida', {
        campo: campo === 'password_cifratura' ? 'password' : campo,
        valore,
      });
      if (!attuale()) return;
      const ok = verdetto?.ok === true;
      const codice = formaDiCodice(verdetto?.codice) ? verdetto.codice : 'parametri';
      c.stato = {
        ...c.stato,
        validazioni: { ...c.stato.validazioni, [campo]: ok },
        errori: ok ? senza(c.stato.errori, campo) : { ...c.stato.errori, [campo]: codice },
      };
      if (CAMPI_PASSWORD.includes(campo) && valore !== '') {
        const forza = await c.ponte.chiama('valuta_password', { password: valore });
        if (!attuale()) return;
        c.stato = { ...c.stato, robustezza: { ...c.stato.robustezza, [campo]: forza?.livello } };
      }
      c.disegna();
    } catch (errore) {
      if (!attuale()) return;
      c.stato = { ...c.stato, validazioni: { ...c.stato.validazioni, [campo]: false } };
      c.mostraErrore(errore);
    }
  }

  // Offers a user name made from the full name. A name the user typed is never replaced, and a
  // failed call shows nothing: the user can always type the name.
  async function suggerisci(valore, numero) {
    let risposta;
    try {
      risposta = await c.ponte.chiama('valida', { campo: 'nome_completo', valore });
    } catch {
      return;
    }
    if (revisione.nome_completo !== numero) return;
    const suggerimento = risposta?.suggerimento;
    if (typeof suggerimento !== 'string' || suggerimento === '') return;
    // `nomeSuggerito` is the user name last filled in from the full name: while the field still
    // holds it, the user has not chosen a name of their own, a newer suggestion may replace it,
    // and the page says where the name came from.
    const attuale = c.stato.dati.nome_utente ?? '';
    if (attuale === suggerimento || (attuale !== '' && attuale !== c.stato.nomeSuggerito)) return;
    // Validated like a typed name, so its verdict and error show; a change that is ignored (an
    // action under way) leaves the field as it was.
    const seguito = cambia('nome_utente', suggerimento);
    if (c.stato.dati.nome_utente === suggerimento) {
      c.stato = { ...c.stato, nomeSuggerito: suggerimento };
      c.disegna();
    }
    await seguito;
  }

  function ammesso(campo, valore) {
    if (!CAMPI_AMMESSI.includes(campo) || c.stato.inCorso || c.stato.completato || c.occupato) return false;
    if (CAMPI_BOOLEANI.includes(campo) ? typeof valore !== 'boolean' : typeof valore !== 'string') return false;
    return !Object.hasOwn(VALORI_AMMESSI, campo) || VALORI_AMMESSI[campo].includes(valore);
  }

  // Stores the value with what follows from it at once; gives the change's numbered revision.
  function memorizza(campo, valore) {
    const numero = conta(campo);
    const dati = { ...c.stato.dati, [campo]: valore };
    let conferme = c.stato.conferme;
    let validazioni = { ...c.stato.validazioni, [campo]: false };
    // An emptied password field has no strength to show.
    let robustezza = CAMPI_PASSWORD.includes(campo) && valore === ''
      ? senza(c.stato.robustezza, campo) : c.stato.robustezza;
    if (campo === 'cifratura' && valore === false) {
      delete dati.password_cifratura;
      conferme = senza(conferme, 'password_cifratura');
      robustezza = senza(robustezza, 'password_cifratura');
      // An answer still on its way was for a password that is gone now.
      conta('password_cifratura');
      validazioni = { ...validazioni, password_cifratura: false };
    }
    let errori = senza(c.stato.errori ?? {}, campo);
    if (campo === 'ssid') {
      delete dati.password_wifi;
      // A wrong password was for the network chosen before.
      errori = senza(errori, 'password_wifi');
      const voce = lista(c.stato.liste?.reti).find((r) => r?.ssid === valore);
      dati.rete_protetta = voce ? voce.protetta === true : false;
    }
    c.stato = { ...c.stato, dati, errori, validazioni, conferme };
    if (robustezza !== c.stato.robustezza) c.stato = { ...c.stato, robustezza };
    return numero;
  }

  function cambia(campo, valore) {
    if (!ammesso(campo, valore)) return Promise.resolve();
    const numero = memorizza(campo, valore);
    c.disegna();

    const seguiti = [];
    if (campo === 'lingua') seguiti.push(cambiaLingua(valore, numero));
    if (campo === 'nome_completo') seguiti.push(suggerisci(valore, numero));
    if (CAMPI_VALIDATI.includes(campo)) seguiti.push(convalida(campo, valore, numero));
    return Promise.all(seguiti).then(() => undefined);
  }

  // The page holds the confirmation input of `campo`: from now on the field counts as not
  // confirmed until a confirmation equal to it is stored. Nothing is stored here, so an input the
  // user has not typed into (or left) yet shows no mismatch.
  function chiediConferma(campo) {
    if (CAMPI_PASSWORD.includes(campo)) confermeChieste.add(campo);
  }

  function conferma(campo, testo) {
    if (!CAMPI_PASSWORD.includes(campo) || typeof testo !== 'string') return;
    confermeChieste.add(campo);
    if (c.stato.inCorso || c.stato.completato) return;
    const conferme = c.stato.conferme ?? {};
    if (Object.hasOwn(conferme, campo) && conferme[campo] === testo) return;
    c.stato = { ...c.stato, conferme: { ...conferme, [campo]: testo } };
    c.disegna();
  }

  return { cambia, conferma, chiediConferma, verdettiCorrenti };
}
