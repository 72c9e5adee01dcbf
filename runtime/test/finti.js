// Test helpers: a scripted bridge that plays the service, and promises the test settles by hand.

export function rimandato() {
  let risolvi;
  let rifiuta;
  const promessa = new Promise((si, no) => {
    risolvi = si;
    rifiuta = no;
  });
  return { promessa, risolvi, rifiuta };
}

// Lets every pending promise callback run, without any timer.
export async function svuota(volte = 20) {
  for (let i = 0; i < volte; i++) await Promise.resolve();
}

export const INFO_INSTALLER = Object.freeze({
  nome: 'Prova',
  flusso: 'installer',
  pagine: ['benvenuto', 'lingua', 'rete', 'disco', 'riepilogo', 'installazione', 'fine'],
  lingua_predefinita: 'it',
  lingue: ['it', 'en'],
});

export const INFO_PRIMO_AVVIO = Object.freeze({
  nome: 'Prova',
  flusso: 'primo-avvio',
  pagine: ['ciao', 'account', 'aspetto', 'privacy', 'aggiornamenti', 'pronto'],
  lingua_predefinita: 'it',
  lingue: ['it'],
});

export const SISTEMA = Object.freeze({
  a_batteria: false,
  controlli: [{ esito: 'ok', id: 'uefi' }, { esito: 'ok', id: 'ram' }],
  dischi: [{ percorso: '/dev/sda', nome: 'sda', modello: 'Disco', dimensione: 42949672960, trasporto: 'sata', contiene_dati: false, contiene_windows: false }],
  fusi: ['Europe/Rome'],
  lingue: [{ codice: 'it_IT', nome: 'Italiano' }, { codice: 'en_US', nome: 'English' }],
  nvidia: false,
  portatile: true,
  ram_mib: 8192,
  tastiere: ['it', 'us'],
  uefi: true,
});

// `servizio` maps a method name to a function (parametri, chiamate) giving the answer, a
// promise of it, or throwing the rejection. Every call is recorded with a copy of its
// parameters, as the real bridge sends them.
export function ponteFinto({ info = INFO_INSTALLER, servizio = {}, testi = () => ({}) } = {}) {
  const modalita = info.flusso;
  const predefinito = {
    versione: () => ({ api: 1, installazione: null, modalita }),
    info_sistema: () => structuredClone(SISTEMA),
    stato_rete: () => ({ connessa: true, pronta: true }),
    reti: () => [],
    valida: () => ({ ok: true }),
    valuta_password: () => ({ livello: 'robusta' }),
    installa: () => ({}),
    connetti: () => ({}),
    salva_log: () => ({ percorso: '/run/lumora/supporto' }),
    crea_account: () => ({}),
    applica_preferenze: () => ({}),
    concludi: () => ({}),
    riavvia: () => ({}),
  };
  const chiamate = [];
  const ascoltatori = new Set();
  const ponte = {
    tema: async () => structuredClone(info),
    testi: async (lingua) => testi(lingua),
    traduci: async (lingua, chiave, argomenti) => `${chiave}:${JSON.stringify(argomenti)}`,
    ascolta: async (gestore) => {
      ascoltatori.add(gestore);
      return () => ascoltatori.delete(gestore);
    },
    chiama(metodo, parametri = {}) {
      const copia = JSON.parse(JSON.stringify(parametri));
      chiamate.push({ metodo, parametri: copia });
      const risposta = servizio[metodo] ?? predefinito[metodo];
      try {
        return Promise.resolve(risposta(copia, chiamate));
      } catch (errore) {
        return Promise.reject(errore);
      }
    },
  };
  const emetti = (evento) => {
    for (const gestore of ascoltatori) gestore(evento);
  };
  const metodiChiamati = () => chiamate.map((c) => c.metodo);
  return { ponte, chiamate, emetti, metodiChiamati, ascoltatori };
}
