// Drives both wizards from the page: owns the page state, talks to the native side only through
// the bridge and hands every new state to the render callback.

import {
  accountDaDati, avanti, avviaInstallazione, azioneAmmessa, creaStato, indietro, paginaCorrente,
  pianoDaDati, preferenzeDaDati, puoAvanzare, vaiAErrore, CAMPI_VALIDATI,
} from './motore.js';

const FORMA_CODICE = /^[a-z][a-z0-9_-]*$/;

const CAMPI_AMMESSI = Object.freeze([
  'lingua', 'tastiera', 'fuso', 'disco', 'cifratura', 'password_cifratura', 'nome_completo',
  'nome_utente', 'password', 'accesso_automatico', 'desktop', 'tema', 'meteo',
  'posizione_automatica', 'rilevamento_portali', 'controllo_aggiornamenti', 'blocco_spegnimento',
  'ssid', 'password_wifi',
]);

const CAMPI_BOOLEANI = Object.freeze([
  'cifratura', 'accesso_automatico', 'meteo', 'posizione_automatica', 'rilevamento_portali',
  'controllo_aggiornamenti', 'blocco_spegnimento',
]);

const VALORI_AMMESSI = Object.freeze({ desktop: ['dms', 'noctalia'], tema: ['scuro', 'chiaro'] });

const CAMPI_PASSWORD = Object.freeze(['password', 'password_cifratura']);

const TENTATIVI_VERSIONE = 30;

// The most precise code of a failure: the service's detail, else its code, else "demone".
export function codiceErrore(errore) {
  const dettaglio = errore?.dettaglio;
  if (typeof dettaglio === 'string' && FORMA_CODICE.test(dettaglio)) return dettaglio;
  const codice = errore?.codice;
  if (typeof codice === 'string' && FORMA_CODICE.test(codice)) return codice;
  return 'demone';
}

function senza(oggetto, chiave) {
  if (oggetto == null || !Object.hasOwn(oggetto, chiave)) return oggetto;
  const copia = { ...oggetto };
  delete copia[chiave];
  return copia;
}

function lista(valore) {
  return Array.isArray(valore) ? valore : [];
}

function attesaPredefinita(ms) {
  return new Promise((risolvi) => setTimeout(risolvi, ms));
}

export function creaController({ ponte, rendi = () => {}, pausa, attesaRiavvio = 10000 } = {}) {
  const aspetta = typeof pausa === 'function' ? pausa : attesaPredefinita;

  let stato = { ...creaStato([]), connesso: false };
  const revisione = {};
  let busy = false;
  let ascolto = null;
  let recupero = false;
  let accountCreato = false;
  let aggiornamentoReti = 0;
  let avvioInCorso = null;
  // The action whose failure the banner shows, with that banner's key: while the banner is the
  // same, the retry button carries the action out again.
  let daRiprovare = null;
  // The password fields whose page has asked for a confirmation. Once asked, a field counts as
  // not confirmed until a confirmation equal to it is stored, also after a change that removed
  // the stored one (encryption turned off, a secret sent, a fresh start): the theme's pages do
  // not change during the page's life.
  const confermeChieste = new Set();

  const disegna = () => {
    rendi(stato);
  };

  function mostraErrore(errore) {
    daRiprovare = null;
    stato = { ...stato, avviso: `errore-${codiceErrore(errore)}` };
    disegna();
  }

  function vaiA(pagina, modifiche = {}) {
    const posizione = stato.pagine.indexOf(pagina);
    stato = { ...senza(stato, 'pagina'), indice: posizione >= 0 ? posizione : stato.indice, ...modifiche };
  }

  function verdettiCorrenti() {
    const verdetti = { ...(stato.validazioni ?? {}) };
    const conferme = stato.conferme ?? {};
    for (const campo of CAMPI_PASSWORD) {
      const memorizzata = Object.hasOwn(conferme, campo);
      if (!memorizzata && !confermeChieste.has(campo)) continue;
      if (!memorizzata || conferme[campo] !== (stato.dati[campo] ?? '')) verdetti[campo] = false;
    }
    return verdetti;
  }

  function applicaInstallazione(installazione) {
    if (installazione === 'in_corso') {
      vaiA('installazione', { inCorso: true });
    } else if (installazione === 'riuscita') {
      // The finished job is already shown; a reboot the service accepted keeps the page closed
      // while the machine goes down.
      if (stato.riavvioChiesto === true && paginaCorrente(stato) === 'fine') return;
      vaiA('fine', { inCorso: false, avanzamento: 100 });
    } else if (installazione === 'fallita') {
      if (paginaCorrente(stato) !== 'errore') stato = vaiAErrore(stato, 'archinstall');
    }
  }

  // Another protocol, or a service started for the other wizard, is never talked to.
  function controllaVersione(versione) {
    if (versione?.api !== 1 || versione?.modalita !== stato.modalita) throw { codice: 'protocollo' };
    applicaInstallazione(versione.installazione);
  }

  function gestisciEvento(evento) {
    if (stato.modalita !== 'installer' || evento === null || typeof evento !== 'object') return;
    const pagina = paginaCorrente(stato);
    if (evento.evento === 'avanzamento' && pagina === 'installazione') {
      const grezzo = typeof evento.percento === 'number' && !Number.isNaN(evento.percento) ? evento.percento : 0;
      stato = {
        ...stato,
        avanzamento: Math.min(100, Math.max(0, grezzo)),
        fase: typeof evento.fase === 'string' ? evento.fase : '',
        messaggio: typeof evento.messaggio === 'string' ? evento.messaggio : '',
      };
    } else if (evento.evento === 'esito' && (pagina === 'installazione' || pagina === 'riepilogo')) {
      if (evento.ok === true) {
        vaiA('fine', { inCorso: false, avanzamento: 100 });
      } else {
        stato = vaiAErrore(stato, 'archinstall', {
          fase: evento.fase,
          messaggio: evento.messaggio,
          coda_log: lista(evento.coda_log),
        });
      }
    } else {
      return;
    }
    disegna();
  }

  // `ricercaReti` holds while the latest refresh runs, so that the page says it is searching
  // rather than that it found nothing.
  async function aggiornaReti() {
    const numero = ++aggiornamentoReti;
    if (stato.ricercaReti !== true) {
      stato = { ...stato, ricercaReti: true };
      disegna();
    }
    let reti;
    let rete;
    try {
      reti = await ponte.chiama('reti');
      rete = await ponte.chiama('stato_rete');
    } catch (errore) {
      if (numero === aggiornamentoReti) stato = { ...stato, ricercaReti: false };
      throw errore;
    }
    if (numero !== aggiornamentoReti) return;
    stato = {
      ...stato, liste: { ...stato.liste, reti: lista(reti) }, rete: rete ?? { pronta: false }, ricercaReti: false,
    };
    disegna();
  }

  // Arriving at the network page starts a search: the same state says so, before the page shows.
  function cercaSeInRete() {
    if (paginaCorrente(stato) === 'rete') stato = { ...stato, ricercaReti: true };
  }

  async function eseguiAvvio() {
    let info;
    try {
      info = await ponte.tema();
    } catch (errore) {
      mostraErrore(errore);
      return;
    }
    daRiprovare = null;
    const inglese = info?.lingua_predefinita === 'en';
    stato = {
      ...creaStato(lista(info?.pagine), {
        lingua: inglese ? 'en_US' : 'it_IT',
        tastiera: inglese ? 'us' : 'it',
        fuso: 'Europe/Rome',
      }),
      tema: info,
      modalita: info?.flusso,
      linguaUI: info?.lingua_predefinita,
      validazioni: {},
      robustezza: {},
      liste: {},
      connesso: false,
    };
    try {
      const testi = await ponte.testi(stato.linguaUI);
      stato = { ...stato, testi };
      disegna();

      if (!ascolto) {
        ascolto = ponte.ascolta(gestisciEvento);
        try {
          await ascolto;
        } catch (errore) {
          ascolto = null;
          throw errore;
        }
      }

      let versione;
      for (let tentativo = 1; ; tentativo++) {
        try {
          versione = await ponte.chiama('versione');
          break;
        } catch {
          stato = { ...stato, avviso: 'errore-demone', connesso: false };
          disegna();
          if (tentativo >= TENTATIVI_VERSIONE) return;
          await aspetta(1000);
        }
      }
      controllaVersione(versione);

      const sistema = await ponte.chiama('info_sistema');
      stato = {
        ...senza(stato, 'avviso'),
        info: sistema,
        connesso: true,
        dati: { ...stato.dati, cifratura: sistema?.portatile === true },
        liste: {
          ...stato.liste,
          dischi: lista(sistema?.dischi),
          lingue: lista(sistema?.lingue),
          tastiere: lista(sistema?.tastiere),
          fusi: lista(sistema?.fusi),
          controlli: lista(sistema?.controlli),
        },
      };

      if (stato.modalita === 'installer' && versione.installazione == null) {
        const blocca = lista(sistema?.controlli).find((c) => c?.esito === 'blocca');
        if (blocca) {
          stato = vaiAErrore(stato, blocca.id === 'uefi' ? 'bios' : String(blocca.id));
        } else {
          const rete = await ponte.chiama('stato_rete');
          stato = { ...stato, rete: rete ?? { pronta: false } };
        }
      }

      cercaSeInRete();
      disegna();
      if (paginaCorrente(stato) === 'rete') await aggiornaReti();
    } catch (errore) {
      mostraErrore(errore);
    }
  }

  // One start at a time: a second call joins the one under way.
  function avvia() {
    if (!avvioInCorso) {
      avvioInCorso = eseguiAvvio().finally(() => {
        avvioInCorso = null;
      });
    }
    return avvioInCorso;
  }

  async function cambiaLingua(valore, numero) {
    const lingua = valore.startsWith('en') ? 'en' : 'it';
    try {
      const testi = await ponte.testi(lingua);
      if (revisione.lingua !== numero) return;
      stato = { ...stato, testi, linguaUI: lingua };
      disegna();
    } catch (errore) {
      if (revisione.lingua === numero) mostraErrore(errore);
    }
  }

  async function convalida(campo, valore, numero) {
    const attuale = () => revisione[campo] === numero;
    try {
      const verdetto = await ponte.chiama('valida', {
        campo: campo === 'password_cifratura' ? 'password' : campo,
        valore,
      });
      if (!attuale()) return;
      const ok = verdetto?.ok === true;
      const codice = typeof verdetto?.codice === 'string' && FORMA_CODICE.test(verdetto.codice)
        ? verdetto.codice : 'parametri';
      stato = {
        ...stato,
        validazioni: { ...stato.validazioni, [campo]: ok },
        errori: ok ? senza(stato.errori, campo) : { ...stato.errori, [campo]: codice },
      };
      if (CAMPI_PASSWORD.includes(campo) && valore !== '') {
        const forza = await ponte.chiama('valuta_password', { password: valore });
        if (!attuale()) return;
        stato = { ...stato, robustezza: { ...stato.robustezza, [campo]: forza?.livello } };
      }
      disegna();
    } catch (errore) {
      if (!attuale()) return;
      stato = { ...stato, validazioni: { ...stato.validazioni, [campo]: false } };
      mostraErrore(errore);
    }
  }

  // Offers a user name made from the full name. A name the user typed is never replaced, and a
  // failed call shows nothing: the user can always type the name.
  async function suggerisci(valore, numero) {
    let risposta;
    try {
      risposta = await ponte.chiama('valida', { campo: 'nome_completo', valore });
    } catch {
      return;
    }
    if (revisione.nome_completo !== numero) return;
    const suggerimento = risposta?.suggerimento;
    if (typeof suggerimento !== 'string' || suggerimento === '') return;
    // `nomeSuggerito` is the user name last filled in from the full name: while the field still
    // holds it, the user has not chosen a name of their own, a newer suggestion may replace it,
    // and the page says where the name came from.
    const attuale = stato.dati.nome_utente ?? '';
    if (attuale === suggerimento || (attuale !== '' && attuale !== stato.nomeSuggerito)) return;
    // Validated like a typed name, so its verdict and error show; a change that is ignored (an
    // action under way) leaves the field as it was.
    const seguito = cambia('nome_utente', suggerimento);
    if (stato.dati.nome_utente === suggerimento) {
      stato = { ...stato, nomeSuggerito: suggerimento };
      disegna();
    }
    await seguito;
  }

  function conta(campo) {
    revisione[campo] = (revisione[campo] ?? 0) + 1;
    return revisione[campo];
  }

  function cambia(campo, valore) {
    if (!CAMPI_AMMESSI.includes(campo) || stato.inCorso || stato.completato || busy) return Promise.resolve();
    if (CAMPI_BOOLEANI.includes(campo) ? typeof valore !== 'boolean' : typeof valore !== 'string') {
      return Promise.resolve();
    }
    if (Object.hasOwn(VALORI_AMMESSI, campo) && !VALORI_AMMESSI[campo].includes(valore)) return Promise.resolve();

    const numero = conta(campo);
    const dati = { ...stato.dati, [campo]: valore };
    let conferme = stato.conferme;
    let validazioni = { ...stato.validazioni, [campo]: false };
    // An emptied password field has no strength to show.
    let robustezza = CAMPI_PASSWORD.includes(campo) && valore === '' ? senza(stato.robustezza, campo) : stato.robustezza;
    if (campo === 'cifratura' && valore === false) {
      delete dati.password_cifratura;
      conferme = senza(conferme, 'password_cifratura');
      robustezza = senza(robustezza, 'password_cifratura');
      // An answer still on its way was for a password that is gone now.
      conta('password_cifratura');
      validazioni = { ...validazioni, password_cifratura: false };
    }
    if (campo === 'ssid') {
      delete dati.password_wifi;
      const voce = lista(stato.liste?.reti).find((r) => r?.ssid === valore);
      dati.rete_protetta = voce ? voce.protetta === true : false;
    }
    stato = { ...stato, dati, errori: senza(stato.errori ?? {}, campo), validazioni, conferme };
    if (robustezza !== stato.robustezza) stato = { ...stato, robustezza };
    disegna();

    const seguiti = [];
    if (campo === 'lingua') seguiti.push(cambiaLingua(valore, numero));
    if (campo === 'nome_completo') seguiti.push(suggerisci(valore, numero));
    if (CAMPI_VALIDATI.includes(campo)) seguiti.push(convalida(campo, valore, numero));
    return Promise.all(seguiti).then(() => undefined);
  }

  function conferma(campo, testo) {
    if (!CAMPI_PASSWORD.includes(campo) || typeof testo !== 'string') return;
    confermeChieste.add(campo);
    if (stato.inCorso || stato.completato) return;
    const conferme = stato.conferme ?? {};
    if (Object.hasOwn(conferme, campo) && conferme[campo] === testo) return;
    stato = { ...stato, conferme: { ...conferme, [campo]: testo } };
    disegna();
  }

  function pianoValido() {
    const verdetti = verdettiCorrenti();
    return puoAvanzare({ ...stato, pagina: 'lingua' }, verdetti)
      && puoAvanzare({ ...stato, pagina: 'disco' }, verdetti)
      && stato.rete?.pronta === true
      && lista(stato.liste?.dischi).some((d) => d?.percorso === stato.dati.disco);
  }

  // The bridge copies the parameters as the call starts; the secret then leaves the page state
  // before the service has answered.
  async function inviaSegreto(metodo, parametri, campo) {
    const chiamata = ponte.chiama(metodo, parametri);
    stato = {
      ...stato,
      dati: senza(stato.dati, campo),
      conferme: senza(stato.conferme, campo),
      robustezza: senza(stato.robustezza, campo),
    };
    disegna();
    return chiamata;
  }

  // `riavvioChiesto` holds from the request until the service refuses it or does not answer in
  // time: the page says the machine is restarting until it goes down.
  async function chiediRiavvio() {
    stato = { ...stato, riavvioChiesto: true };
    disegna();
    let timer;
    const scadenza = new Promise((_, rifiuta) => {
      timer = setTimeout(() => rifiuta({ codice: 'demone' }), attesaRiavvio);
    });
    try {
      return await Promise.race([ponte.chiama('riavvia'), scadenza]);
    } catch (errore) {
      stato = senza(stato, 'riavvioChiesto');
      throw errore;
    } finally {
      clearTimeout(timer);
    }
  }

  async function eseguiConclusione(passo) {
    stato = { ...stato, inCorso: true };
    disegna();
    if (!stato.completato) {
      if (!accountCreato) {
        passo.nome = 'crea_account';
        await inviaSegreto('crea_account', accountDaDati(stato.dati), 'password');
        accountCreato = true;
      }
      passo.nome = 'applica_preferenze';
      await ponte.chiama('applica_preferenze', preferenzeDaDati(stato.dati));
      passo.nome = 'concludi';
      await ponte.chiama('concludi');
      stato = { ...stato, completato: true };
    }
    passo.nome = 'riavvia';
    await chiediRiavvio();
  }

  async function fallimento(nome, errore, passo) {
    const codice = codiceErrore(errore);
    if (nome === 'installa') {
      if (codice === 'demone' || codice === 'occupato') {
        let versione;
        try {
          versione = await ponte.chiama('versione');
        } catch {
          stato = { ...stato, connesso: false, avviso: 'errore-demone' };
          return;
        }
        if (versione?.installazione) applicaInstallazione(versione.installazione);
        else stato = vaiAErrore(stato, codice);
        return;
      }
      stato = vaiAErrore(stato, codice);
      return;
    }
    if (nome === 'concludi' && codice === 'account_mancante'
        && (passo.nome === 'applica_preferenze' || passo.nome === 'concludi')) {
      // The service forgot the account (it restarted): create it again from the account page.
      accountCreato = false;
      vaiA('account', { inCorso: false, avviso: `errore-${codice}` });
      stato = { ...stato, validazioni: { ...stato.validazioni, password: false } };
      return;
    }
    stato = { ...stato, inCorso: false, avviso: `errore-${codice}` };
    // A Wi-Fi connection is repeated only to an open network: the password it needs is gone.
    if (nome !== 'connetti' || stato.dati.rete_protetta !== true) daRiprovare = { nome, avviso: stato.avviso };
  }

  async function azione(nome) {
    if (stato.connesso !== true || busy || !azioneAmmessa(stato, nome)) return;

    if (nome === 'avanti') {
      if (!puoAvanzare(stato, verdettiCorrenti())) return;
      stato = avanti(stato);
      cercaSeInRete();
      disegna();
      if (paginaCorrente(stato) === 'rete') {
        try {
          await aggiornaReti();
        } catch (errore) {
          mostraErrore(errore);
          daRiprovare = { nome: 'aggiorna-reti', avviso: stato.avviso };
        }
      }
      return;
    }
    if (nome === 'indietro') {
      stato = indietro(stato);
      disegna();
      return;
    }
    if (nome === 'apri-privacy') {
      stato = { ...stato, privacyAperta: !stato.privacyAperta };
      disegna();
      return;
    }

    if (nome === 'installa' && !pianoValido()) return;
    if (nome === 'concludi' && !accountCreato
        && !puoAvanzare({ ...stato, pagina: 'account' }, verdettiCorrenti())) return;
    if (nome === 'connetti' && !(typeof stato.dati.ssid === 'string' && stato.dati.ssid !== '')) return;

    busy = true;
    daRiprovare = null;
    stato = { ...senza(stato, 'avviso'), operazione: nome };
    disegna();
    const passo = { nome };
    try {
      switch (nome) {
        case 'installa': {
          const piano = pianoDaDati(stato.dati);
          const dopo = avviaInstallazione(stato);
          if (dopo === stato) break;
          stato = dopo;
          disegna();
          await inviaSegreto('installa', piano, 'password_cifratura');
          break;
        }
        case 'concludi':
          await eseguiConclusione(passo);
          break;
        case 'aggiorna-reti':
          await aggiornaReti();
          break;
        case 'connetti': {
          const parametri = { ssid: stato.dati.ssid };
          const chiave = stato.dati.password_wifi;
          if (typeof chiave === 'string' && chiave !== '') parametri.password = chiave;
          await inviaSegreto('connetti', parametri, 'password_wifi');
          await aggiornaReti();
          break;
        }
        case 'salva-log': {
          const risposta = await ponte.chiama('salva_log');
          stato = {
            ...stato,
            logSalvato: typeof risposta?.percorso === 'string' ? risposta.percorso : '',
            avviso: 'log-salvato',
          };
          break;
        }
        case 'riavvia':
          await chiediRiavvio();
          stato = { ...stato, inCorso: true };
          break;
        default:
          break;
      }
      disegna();
    } catch (errore) {
      await fallimento(nome, errore, passo);
    } finally {
      busy = false;
      stato = senza(stato, 'operazione');
      disegna();
    }
  }

  async function ricollega() {
    if (recupero || busy || !stato.tema) return;
    recupero = true;
    try {
      if (stato.connesso !== true) {
        await avvia();
      } else if (stato.modalita === 'installer' && stato.inCorso) {
        controllaVersione(await ponte.chiama('versione'));
        disegna();
      } else if (paginaCorrente(stato) === 'rete') {
        const rete = await ponte.chiama('stato_rete');
        stato = { ...stato, rete: rete ?? { pronta: false } };
        disegna();
      }
    } catch (errore) {
      stato = { ...stato, connesso: false };
      mostraErrore(errore);
    } finally {
      recupero = false;
    }
  }

  // The retry button: the action whose failure the banner shows, else a reconnection.
  function riprova() {
    const ripetibile = daRiprovare !== null && stato.avviso === daRiprovare.avviso;
    if (!ripetibile) return ricollega();
    const { nome } = daRiprovare;
    daRiprovare = null;
    return azione(nome);
  }

  return {
    get stato() {
      return stato;
    },
    avvia,
    cambia,
    conferma,
    azione,
    ricollega,
    riprova,
    puoAvanzare: () => puoAvanzare(stato, verdettiCorrenti()),
  };
}
