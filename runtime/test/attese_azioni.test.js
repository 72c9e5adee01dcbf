// What the page says it waits for, in the whole runtime: each wait text shows while its own
// action runs and at no other time, before the button is pressed included, and names what it
// waits for.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rimandato, svuota, INFO_INSTALLER, INFO_PRIMO_AVVIO, SISTEMA } from './finti.js';
import { applicazione, compilaAccount, finoA } from './scenari.js';
import { premi, pulsante, primario, visibile } from './utente.js';

const ATTESE = ['ricerca_reti', 'connessione_rete', 'salvataggio_log', 'conclusione', 'riavvio'];

// Every page holds every wait, so that a wait shown on the wrong page is seen too.
const attese = `<div role="status">${ATTESE.map((a) => `<p class="attesa" data-mostra-se="${a}" data-testo="attesa-${a}" data-arg-ssid="ssid"></p>`).join('')}</div>`;
const PAGINE = Object.fromEntries([...INFO_INSTALLER.pagine, ...INFO_PRIMO_AVVIO.pagine, 'errore'].map((p) => [p, `<h1>${p}</h1>${attese}`]));
PAGINE.rete = `<h1>rete</h1>${attese}
  <ul data-lista="reti"><template><li><button data-scelta="ssid=ssid"><span data-voce="ssid"></span></button></li></template></ul>
  <button data-azione="connetti">Connetti</button>`;
PAGINE.errore = `<h1>errore</h1>${attese}<button data-azione="salva-log">Salva</button>`;

test('a wait shows only while its own action runs, and says what it waits for', async () => {
  const casi = [
    // [action, theme, the method held, how to get there, the button, the wait while held, the waits after]
    ['connetti', INFO_INSTALLER, 'connetti',
      { stato_rete: () => ({ pronta: false }), reti: () => [{ ssid: 'Casa', protetta: false }] },
      async (c) => { await finoA(c, 'rete'); await c.cambia('ssid', 'Casa'); },
      (doc) => pulsante(doc, 'connetti'), 'connessione_rete', []],
    ['concludi', INFO_PRIMO_AVVIO, 'crea_account', {},
      async (c) => { await compilaAccount(c); await finoA(c, 'pronto'); },
      primario, 'conclusione', ['riavvio']],
    ['salva-log', INFO_INSTALLER, 'salva_log',
      { info_sistema: () => ({ ...structuredClone(SISTEMA), controlli: [{ id: 'uefi', esito: 'blocca' }] }) },
      async () => {},
      (doc) => pulsante(doc, 'salva-log'), 'salvataggio_log', []],
  ];
  for (const [azione, info, metodo, servizio, vai, bottone, durante, dopo] of casi) {
    const risposta = rimandato();
    const { doc, controller } = await applicazione({
      info, pagine: PAGINE, servizio: { ...servizio, [metodo]: () => risposta.promessa },
    });
    const mostrate = () => [...doc.querySelectorAll('#pagina .attesa')].filter(visibile);
    await vai(controller);
    await svuota(50);
    assert.deepEqual(mostrate().map((p) => p.getAttribute('data-mostra-se')), [], `${azione}: before it is pressed`);
    await premi(bottone(doc));
    assert.deepEqual(mostrate().map((p) => p.getAttribute('data-mostra-se')), [durante], `${azione}: while it runs`);
    if (azione === 'connetti') assert.match(mostrate()[0].textContent, /Casa/, 'the wait names the network');
    risposta.risolvi({});
    await svuota(80);
    assert.deepEqual(mostrate().map((p) => p.getAttribute('data-mostra-se')), dopo, `${azione}: once answered`);
  }
});
