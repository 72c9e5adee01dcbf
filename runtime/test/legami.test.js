// What each page binding shows, one element kind at a time, and what the page hands back to
// the controller. Small pages, the binder alone (the last test adds a real controller).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rendiPagina, aggiornaPagina } from '../dom.js';
import { svuota, INFO_INSTALLER } from './finti.js';
import { avviato, documento, gestoriRegistrati as registrati, statiSu } from './scenari.js';

const statoDi = statiSu(INFO_INSTALLER.pagine, { lingua: 'it_IT' });

test('every visible value shows as text, secrets and unknown keys show nothing', async () => {
  const dati = {
    lingua: 'en_US', tastiera: 'us', fuso: 'Europe/Paris', disco: '/dev/sdb', cifratura: true,
    nome_completo: 'Ada Lovelace', nome_utente: 'ada', accesso_automatico: true, desktop: 'noctalia',
    tema: 'chiaro', meteo: true, posizione_automatica: false, rilevamento_portali: false,
    controllo_aggiornamenti: true, blocco_spegnimento: false, ssid: 'Casa', rete_protetta: true,
    password: 'segreto-1', password_cifratura: 'segreto-2', password_wifi: 'segreto-3', hostname: 'pc',
  };
  const casi = [
    ...Object.entries(dati).filter(([k]) => !k.startsWith('password') && k !== 'hostname').map(([k, v]) => [k, String(v)]),
    ['password', ''], ['password_cifratura', ''], ['password_wifi', ''], ['hostname', ''],
    ['rete_pronta', 'true'], ['privacy_aperta', 'true'], ['errore', 'archinstall'], ['fase', 'pacchetti'],
    ['messaggio', 'errore-archinstall'], ['log_salvato', 'true'],
    // The chosen disk as the disk page shows it; a language the theme does not speak; a protected
    // network that is not the one the device is on still asks for its password.
    ['disco_nome', 'WDC WD10EZEX'], ['disco_dimensione_gib', '932 GiB'],
    ['lingua_solo_sistema', 'false'], ['password_wifi_richiesta', 'true'],
  ];
  const { pagina } = documento();
  const html = casi.map(([campo]) => `<p id="${campo}" data-campo="${campo}">vecchio</p>`).join('');
  const s = statoDi({
    dati, rete: { pronta: true }, privacyAperta: true, logSalvato: '/run/lumora/supporto',
    tema: { lingue: ['it', 'en'] },
    liste: {
      dischi: [{ percorso: '/dev/sda', nome: 'Samsung', dimensione: 512110190592 }, { percorso: '/dev/sdb', nome: 'WDC WD10EZEX', dimensione: 1000204886016 }],
      reti: [{ ssid: 'Casa', protetta: true, attiva: false }, { ssid: 'Altra', protetta: true, attiva: true }],
    },
    pagina: 'errore', errore: { codice: 'archinstall', fase: 'pacchetti', messaggio: 'errore-archinstall' },
  });
  await rendiPagina(pagina, html, {}, s, registrati().gestori);
  for (const [campo, atteso] of casi) assert.equal(pagina.querySelector(`#${campo}`).textContent, atteso, campo);

  // Without an error, the phase and message are those of the progress.
  await aggiornaPagina(pagina, {}, statoDi({ fase: 'partizioni', messaggio: 'm-1' }), registrati().gestori);
  assert.deepEqual(['fase', 'messaggio', 'errore'].map((c) => pagina.querySelector(`#${c}`).textContent), ['partizioni', 'm-1', '']);
});

test('each kind of element follows the state it is bound to', async () => {
  const casi = [
    // [kind, page, [state data or fields, what the page shows]...]
    ['text input', '<input id="x" data-campo="nome_completo">', [
      [{ dati: { nome_completo: 'Ada' } }, (p) => p.querySelector('#x').value === 'Ada'],
      [{ dati: { nome_completo: 'Bea' } }, (p) => p.querySelector('#x').value === 'Bea'],
    ]],
    ['checkbox', '<input id="x" type="checkbox" data-campo="meteo">', [
      [{ dati: { meteo: true } }, (p) => p.querySelector('#x').checked === true],
      [{ dati: { meteo: false } }, (p) => p.querySelector('#x').checked === false],
    ]],
    ['switch', '<button id="x" type="button" role="switch" data-campo="meteo"></button>', [
      [{ dati: { meteo: true } }, (p) => p.querySelector('#x').getAttribute('aria-checked') === 'true'],
      [{ dati: { meteo: false } }, (p) => p.querySelector('#x').getAttribute('aria-checked') === 'false'],
    ]],
    ['select', '<select id="x" data-campo="desktop"><option value="dms">D</option><option value="noctalia">N</option><option value="altro">A</option></select>', [
      [{ dati: { desktop: 'dms' } }, (p) => p.querySelector('#x').value === 'dms' && p.querySelector('#x').selectedIndex === 0],
      [{ dati: { desktop: 'noctalia' } }, (p) => p.querySelector('#x').value === 'noctalia'],
    ]],
    ['data-scelta', '<button id="a" data-scelta="desktop=dms"></button><button id="b" data-scelta="desktop=noctalia"></button>', [
      [{ dati: { desktop: 'dms' } }, (p) => p.querySelector('#a').getAttribute('aria-pressed') === 'true' && p.querySelector('#b').getAttribute('aria-pressed') === 'false'],
      [{ dati: { desktop: 'noctalia' } }, (p) => p.querySelector('#a').getAttribute('aria-pressed') === 'false' && p.querySelector('#b').getAttribute('aria-pressed') === 'true'],
    ]],
    ['data-mostra-se on the network', '<p id="x" data-mostra-se="rete_pronta">pronta</p>', [
      [{ rete: { pronta: true } }, (p) => p.querySelector('#x').hidden === false],
      [{ rete: { pronta: false } }, (p) => p.querySelector('#x').hidden === true],
    ]],
    ['data-mostra-se on the privacy details', '<p id="x" data-mostra-se="privacy_aperta">dettagli</p>', [
      [{ privacyAperta: true }, (p) => p.querySelector('#x').hidden === false],
      [{ privacyAperta: false }, (p) => p.querySelector('#x').hidden === true],
    ]],
    ['data-mostra-se on the Wi-Fi password, asked until the device is on the network', '<div id="x" data-mostra-se="password_wifi_richiesta">password</div>', [
      [{ dati: { ssid: 'Casa', rete_protetta: true }, liste: { reti: [{ ssid: 'Casa', protetta: true, attiva: false }] } }, (p) => p.querySelector('#x').hidden === false],
      [{ dati: { ssid: 'Casa', rete_protetta: true }, liste: { reti: [{ ssid: 'Casa', protetta: true, attiva: true }] } }, (p) => p.querySelector('#x').hidden === true],
      [{ dati: { ssid: 'Aperta', rete_protetta: false }, liste: { reti: [{ ssid: 'Aperta', protetta: false, attiva: false }] } }, (p) => p.querySelector('#x').hidden === true],
    ]],
    ['data-mostra-se on a language only for the installed system', '<p id="x" data-mostra-se="lingua_solo_sistema">solo</p>', [
      [{ dati: { lingua: 'de_DE' }, tema: { lingue: ['it', 'en'] } }, (p) => p.querySelector('#x').hidden === false],
      [{ dati: { lingua: 'en_US' }, tema: { lingue: ['it', 'en'] } }, (p) => p.querySelector('#x').hidden === true],
      [{ dati: { lingua: 'es_ES' }, tema: { lingue: ['it', 'en'] } }, (p) => p.querySelector('#x').hidden === false],
      [{ dati: { lingua: 'it_IT' }, tema: { lingue: ['it', 'en'] } }, (p) => p.querySelector('#x').hidden === true],
    ]],
    ['data-mostra-se on a field', '<div id="x" data-mostra-se="cifratura">passphrase</div>', [
      [{ dati: { cifratura: true } }, (p) => p.querySelector('#x').hidden === false],
      [{ dati: { cifratura: false } }, (p) => p.querySelector('#x').hidden === true],
    ]],
  ];
  for (const [tipo, html, passi] of casi) {
    const { pagina } = documento();
    const { gestori } = registrati();
    for (const [n, [campi, controlla]] of passi.entries()) {
      const s = statoDi(campi);
      if (n === 0) await rendiPagina(pagina, html, {}, s, gestori);
      else await aggiornaPagina(pagina, {}, s, gestori);
      assert.ok(controlla(pagina), `${tipo}, state ${n}: ${pagina.innerHTML}`);
    }
  }
});

test('list rows show every key their list allows', async () => {
  const righe = {
    dischi: [{ percorso: '/dev/nvme0n1', nome: 'nvme0n1', modello: 'WD Blue', dimensione: 42949672960, trasporto: 'nvme', contiene_dati: true, contiene_windows: false }],
    lingue: [{ codice: 'it_IT', nome: 'Italiano', id: 'l-1', valore: 'v-1' }],
    tastiere: [{ codice: 'us', nome: 'Inglese', id: 't-1', valore: 'v-2' }],
    fusi: [{ codice: 'Europe/Rome', nome: 'Roma', id: 'f-1', valore: 'v-3' }],
    reti: [{ ssid: 'Casa', segnale: 70, protetta: true, attiva: false }],
    controlli: [{ id: 'ram', esito: 'avviso' }],
  };
  const attesi = {
    dischi: { percorso: '/dev/nvme0n1', nome: 'nvme0n1', modello: 'WD Blue', dimensione: '42949672960', dimensione_gib: '40 GiB', trasporto: 'nvme', contiene_dati: 'true', contiene_windows: 'false' },
    lingue: { codice: 'it_IT', nome: 'Italiano', id: 'l-1', valore: 'v-1' },
    tastiere: { codice: 'us', nome: 'Inglese', id: 't-1', valore: 'v-2' },
    fusi: { codice: 'Europe/Rome', nome: 'Roma', id: 'f-1', valore: 'v-3' },
    reti: { ssid: 'Casa', segnale: '70', protetta: 'true', attiva: 'false' },
    // The id cell of a check shows the check's text.
    controlli: { id: 'Poca memoria', esito: 'avviso' },
    coda_log: { riga: 'una riga', testo: 'una riga', nome: 'una riga' },
  };
  const { pagina } = documento();
  const html = Object.entries(attesi).map(([lista, chiavi]) =>
    `<div data-lista="${lista}"><template><p>${Object.keys(chiavi).map((k) => `<span data-voce="${k}"></span>`).join('')}</p></template></div>`).join('');
  const s = statoDi({ pagina: 'errore', liste: righe, errore: { codice: 'archinstall', coda_log: ['una riga'] } });
  await rendiPagina(pagina, html, { 'controllo-ram-avviso': 'Poca memoria' }, s, registrati().gestori);
  for (const [lista, chiavi] of Object.entries(attesi)) {
    for (const [chiave, testo] of Object.entries(chiavi)) {
      const voce = pagina.querySelector(`[data-lista="${lista}"] [data-voce="${chiave}"]`);
      assert.equal(voce?.textContent, testo, `${lista}.${chiave}`);
    }
  }
});

test('a row warning shows only for a value that is true-like: "false" and "0" are not', async () => {
  const casi = [[true, false], [false, true], ['false', true], ['0', true], ['', true], [0, true], [null, true], ['sì', false], [1, false]];
  const { pagina } = documento();
  const dischi = casi.map(([contiene_dati], n) => ({ percorso: `/dev/sd${n}`, contiene_dati }));
  const html = '<ul data-lista="dischi"><template><li><span class="dati" data-mostra-se="contiene_dati">contiene dati</span></li></template></ul>';
  await rendiPagina(pagina, html, {}, statoDi({ liste: { dischi } }), registrati().gestori);
  const nascosti = [...pagina.querySelectorAll('.dati')].map((e) => e.hidden);
  assert.deepEqual(nascosti, casi.map(([, nascosto]) => nascosto));
  // A page-level binding reads text the same way.
  for (const [ssid, nascosto] of [['Casa', false], ['false', true], ['0', true]]) {
    await rendiPagina(pagina, '<p id="x" data-mostra-se="ssid">x</p>', {}, statoDi({ dati: { ssid } }), registrati().gestori);
    assert.equal(pagina.querySelector('#x').hidden, nascosto, ssid);
  }
});

test('the step dots mark the current page and only it', async () => {
  for (const [indice, corrente] of [[0, 'benvenuto'], [3, 'disco'], [4, 'riepilogo']]) {
    const { pagina } = documento();
    await rendiPagina(pagina, '<nav data-puntini></nav>', {}, statoDi({ indice }), registrati().gestori);
    const segnati = [...pagina.querySelectorAll('[data-puntini] > *')].filter((p) => p.getAttribute('aria-current') === 'step');
    assert.deepEqual(segnati.map((p) => p.getAttribute('aria-label')), [corrente]);
  }
});

test('disabled elements do nothing when clicked, enabled ones do', async () => {
  const casi = [
    // [element, state that disables it, state that enables it, what a click sends when enabled]
    ['an action while another runs', '<button id="x" data-azione="avanti"><span>Avanti</span></button>',
      { operazione: 'connetti' }, {}, ['azione', 'avanti']],
    ['a link to an action not allowed', '<a id="x" data-azione="indietro"><span>Indietro</span></a>',
      { indice: 0 }, { indice: 1 }, ['azione', 'indietro']],
    ['a choice while installing', '<button id="x" data-scelta="desktop=noctalia"><span>N</span></button>',
      { inCorso: true }, {}, ['cambia', 'desktop', 'noctalia']],
    ['a switch once completed', '<button id="x" role="switch" data-campo="meteo"><span>Meteo</span></button>',
      { completato: true }, {}, ['cambia', 'meteo', true]],
    ['a choice the theme marks aria-disabled', '<div id="x" data-scelta="tema=chiaro" aria-disabled="true"><span>C</span></div>',
      {}, null, null],
  ];
  for (const [nome, html, spento, acceso, atteso] of casi) {
    const { pagina } = documento();
    const { gestori, registro } = registrati();
    await rendiPagina(pagina, html, {}, statoDi(spento), gestori);
    pagina.querySelector('#x span').click();
    assert.deepEqual(registro, [], nome);
    if (acceso === null) continue;
    await aggiornaPagina(pagina, {}, statoDi(acceso), gestori);
    pagina.querySelector('#x span').click();
    assert.deepEqual(registro, [atteso], nome);
  }
});

test('every field the controller takes reaches it from the page through input and change', async () => {
  // [field, element, event, value set on the page, value stored]; encryption is switched off
  // before its passphrase is typed, and the network chosen before its password.
  const casi = [
    ['cifratura', 'checkbox', 'change', false],
    ['accesso_automatico', 'checkbox', 'input', true],
    ['meteo', 'checkbox', 'change', true],
    ['posizione_automatica', 'checkbox', 'change', true],
    ['rilevamento_portali', 'checkbox', 'change', false],
    ['controllo_aggiornamenti', 'checkbox', 'change', false],
    ['blocco_spegnimento', 'checkbox', 'change', false],
    ['desktop', 'select', 'change', 'noctalia'],
    ['tema', 'select', 'change', 'chiaro'],
    ['lingua', 'select', 'change', 'en_US'],
    ['tastiera', 'input', 'input', 'us'],
    ['fuso', 'input', 'input', 'Europe/Paris'],
    ['disco', 'input', 'input', '/dev/sdb'],
    ['password_cifratura', 'input', 'input', 'passphrase-1'],
    ['nome_completo', 'input', 'input', 'Ada Lovelace'],
    ['nome_utente', 'input', 'input', 'ada'],
    ['password', 'input', 'input', 'password-2'],
    ['ssid', 'input', 'input', 'Casa'],
    ['password_wifi', 'textarea', 'input', 'wifi-3'],
  ];
  const OPZIONI = { desktop: ['dms', 'noctalia'], tema: ['scuro', 'chiaro'], lingua: ['it_IT', 'en_US'] };
  const elemento = ([campo, tipo]) => {
    if (tipo === 'checkbox') return `<input type="checkbox" data-campo="${campo}">`;
    if (tipo === 'select') return `<select data-campo="${campo}">${OPZIONI[campo].map((v) => `<option value="${v}">${v}</option>`).join('')}</select>`;
    return `<${tipo} data-campo="${campo}"></${tipo}>`.replace('></input>', '>');
  };
  const { c } = await avviato();
  const { finestra, pagina } = documento();
  const gestori = {
    azione: (a) => c.azione(a),
    cambia: (campo, valore) => c.cambia(campo, valore),
    conferma: (campo, testo) => c.conferma(campo, testo),
    puoAvanzare: () => c.puoAvanzare(),
    traduci: async (k) => k,
  };
  await rendiPagina(pagina, casi.map(elemento).join(''), {}, c.stato, gestori);
  for (const [campo, tipo, evento, valore] of casi) {
    const el = pagina.querySelector(`[data-campo="${campo}"]`);
    if (tipo === 'checkbox') el.checked = valore;
    else el.value = valore;
    el.dispatchEvent(new finestra.Event(evento, { bubbles: true }));
    await svuota();
    assert.equal(c.stato.dati[campo], valore, campo);
  }
});
