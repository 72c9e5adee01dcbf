// The runtime's own periodic task, as the wizard starts it (no scheduler given, node's interval
// timer under the test's clock): what it notices each second, and what it never does twice at
// once.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { avviaApplicazione } from '../bootstrap.js';
import { paginaCorrente } from '../motore.js';
import { ponteFinto, rimandato, svuota } from './finti.js';
import { finoA, quante, SHELL } from './scenari.js';
import { banner, primario, pulsante } from './utente.js';

const PAGINE = {
  benvenuto: '<h1>Benvenuto</h1>',
  lingua: '<h1>Lingua</h1>',
  rete: `<h1>Rete</h1><ul data-lista="reti"><template><li><button data-scelta="ssid=ssid"><span data-voce="ssid"></span></button></li></template></ul>
    <button data-azione="connetti">Connetti</button>`,
  disco: '<h1>Disco</h1>',
  installazione: '<h1>Installazione</h1>',
  fine: '<h1>Fine</h1>',
};

// The runtime in the shell with the scheduler it has of its own, over the scripted service and a
// page loader (the test's, or one over PAGINE). Gives `secondo`, which lets one second pass.
async function avviataDaSola(t, { servizio, carica } = {}) {
  t.mock.timers.enable({ apis: ['setInterval'] });
  const doc = new JSDOM(SHELL).window.document;
  const finto = ponteFinto({ servizio });
  const controller = await avviaApplicazione({
    documento: doc,
    ponte: finto.ponte,
    carica: carica ?? (async (url) => PAGINE[url.replace('lumora://tema/pagine/', '').replace('.html', '')]),
    pausa: async () => {},
  });
  await svuota(50);
  const secondo = async () => {
    t.mock.timers.tick(1000);
    await svuota(80);
  };
  return { doc, finto, controller, secondo };
}

const titolo = (doc) => doc.querySelector('#pagina h1')?.textContent;

test('each second the wizard reconnects, reloads a failed page, sees the network come up and follows a job', async (t) => {
  const casi = [
    {
      nome: 'the service answers again after it was unreachable',
      servizio: (m) => ({ versione: () => { if (m.giu) throw { codice: 'demone' }; return { api: 1, installazione: null, modalita: 'installer' }; } }),
      mondo: { giu: true },
      prima: (doc) => banner(doc).hidden === false && primario(doc).disabled === true,
      cambia: (m) => { m.giu = false; },
      dopo: (doc) => banner(doc).hidden === true && primario(doc).disabled === false,
    },
    {
      nome: 'a page that failed to load loads now',
      carica: (m) => async (url) => {
        if (m.guasta) throw { codice: 'template' };
        return PAGINE[url.replace('lumora://tema/pagine/', '').replace('.html', '')];
      },
      mondo: { guasta: true },
      prima: (doc) => banner(doc).hidden === false && titolo(doc) === 'Lumora',
      cambia: (m) => { m.guasta = false; },
      dopo: (doc) => banner(doc).hidden === true && titolo(doc) === 'Benvenuto',
    },
    {
      nome: 'the network came up while the network page shows',
      servizio: (m) => ({ stato_rete: () => ({ connessa: m.su, pronta: m.su }) }),
      mondo: { su: false },
      vai: (c) => finoA(c, 'rete'),
      prima: (doc) => titolo(doc) === 'Rete' && primario(doc).disabled === true,
      cambia: (m) => { m.su = true; },
      dopo: (doc) => titolo(doc) === 'Rete' && primario(doc).disabled === false,
    },
    {
      nome: 'the job ended while its events were lost',
      servizio: (m) => ({ versione: () => ({ api: 1, installazione: m.lavoro, modalita: 'installer' }) }),
      mondo: { lavoro: 'in_corso' },
      prima: (doc) => titolo(doc) === 'Installazione',
      cambia: (m) => { m.lavoro = 'riuscita'; },
      dopo: (doc) => titolo(doc) === 'Fine' && primario(doc).disabled === false,
    },
  ];
  for (const caso of casi) {
    const mondo = { ...caso.mondo };
    const { doc, controller, secondo } = await avviataDaSola(t, {
      servizio: caso.servizio?.(mondo), carica: caso.carica?.(mondo),
    });
    if (caso.vai) { await caso.vai(controller); await svuota(50); }
    assert.ok(caso.prima(doc), `${caso.nome}: before`);
    caso.cambia(mondo);
    await secondo();
    assert.ok(caso.dopo(doc), `${caso.nome}: one second later (page ${titolo(doc)}, banner ${banner(doc).textContent})`);
    t.mock.timers.reset();
  }
});

test('a periodic check never overlaps one still unanswered, nor runs while an action is carried out', async (t) => {
  const casi = [
    // [name, the method the check asks, the service, how to get there, what holds the check back
    // (it gives what lets it go), how many checks the first held second sends]
    ['the network page, its state not answered yet', 'stato_rete',
      (m) => ({ stato_rete: () => (m.trattieni ? m.trattieni.promessa : { pronta: false }) }),
      async (c) => { await finoA(c, 'rete'); },
      (m) => { const r = rimandato(); m.trattieni = r; return () => r.risolvi({ pronta: false }); }, 1],
    ['the installation page, the job not answered yet', 'versione',
      (m) => ({ versione: () => (m.trattieni ? m.trattieni.promessa : { api: 1, installazione: 'in_corso', modalita: 'installer' }) }),
      async () => {},
      (m) => { const r = rimandato(); m.trattieni = r; return () => r.risolvi({ api: 1, installazione: 'in_corso', modalita: 'installer' }); }, 1],
    ['the network page while Connetti waits', 'stato_rete',
      (m) => ({ stato_rete: () => ({ pronta: false }), reti: () => [{ ssid: 'Casa', protetta: false }], connetti: () => m.connessione.promessa }),
      async (c) => { await finoA(c, 'rete'); await c.cambia('ssid', 'Casa'); },
      (m, doc) => { m.connessione = rimandato(); pulsante(doc, 'connetti').click(); return () => m.connessione.risolvi({}); }, 0],
  ];
  for (const [nome, metodo, servizio, vai, trattieni, primo] of casi) {
    const mondo = {};
    const { doc, finto, controller, secondo } = await avviataDaSola(t, { servizio: servizio(mondo) });
    await vai(controller);
    await svuota(50);
    const pagina = paginaCorrente(controller.stato);
    const lascia = trattieni(mondo, doc);
    await svuota(50);
    const prima = quante(finto, metodo);
    const altre = finto.metodiChiamati().length;
    await secondo();
    const inAttesa = quante(finto, metodo);
    await secondo();
    await secondo();
    assert.equal(inAttesa - prima, primo, `${nome}: the first second sent ${finto.metodiChiamati().slice(altre)}`);
    assert.equal(quante(finto, metodo), inAttesa, `${nome}: the checks piled up: ${finto.metodiChiamati().slice(altre)}`);
    // Once answered, the next second checks again, on the same page.
    delete mondo.trattieni;
    lascia();
    await svuota(80);
    const dopo = quante(finto, metodo);
    await secondo();
    assert.equal(quante(finto, metodo), dopo + 1, `${nome}: the check runs again once answered`);
    assert.equal(paginaCorrente(controller.stato), pagina, nome);
    t.mock.timers.reset();
  }
});
