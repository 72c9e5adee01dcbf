// The network page in the whole runtime, used as a person uses it: choosing a network from the
// list, connecting, a search that fails, and searches that overtake each other.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { paginaCorrente } from '../motore.js';
import { rimandato, svuota } from './finti.js';
import { applicazione, finoA, quante } from './scenari.js';
import { banner, premi, pulsante, scrivi, visibile } from './utente.js';

const PAGINE = {
  rete: `<h1>Rete</h1>
    <div role="status"><p id="cerca" data-mostra-se="ricerca_reti">Ricerca…</p></div>
    <div role="status"><p id="fallita" data-mostra-se="ricerca_fallita">Ricerca non riuscita</p></div>
    <ul id="reti" data-lista="reti"><template><li><button data-scelta="ssid=ssid"><span data-voce="ssid"></span></button></li></template></ul>
    <div id="gruppo" data-mostra-se="rete_protetta"><input id="password_wifi" data-campo="password_wifi"></div>
    <button data-azione="connetti">Connetti</button><button data-azione="aggiorna-reti">Cerca</button>`,
};

const NON_PRONTA = () => ({ connessa: false, pronta: false });

const reteDi = (doc, ssid) => [...doc.querySelectorAll('#reti [data-scelta]')].find((b) => b.textContent === ssid);
const elencate = (doc) => [...doc.querySelectorAll('#reti [data-scelta]')].map((b) => b.textContent);

async function sullaRete(servizio, testi) {
  const app = await applicazione({ pagine: PAGINE, testi, servizio: { stato_rete: NON_PRONTA, ...servizio } });
  const arrivo = finoA(app.controller, 'rete');
  await svuota(50);
  return { ...app, arrivo };
}

test('a protected network asks for its password and gets it; an open one asks for none and gets none', async () => {
  const APERTA = { ssid: 'Aperta', segnale: 80, protetta: false, attiva: false };
  const CASA = { ssid: 'Casa', segnale: 60, protetta: true, attiva: false };
  const casi = [
    // [the list, in the service's order; the network chosen]
    [[APERTA, CASA], 'Casa'],
    [[CASA, APERTA], 'Aperta'],
    [[APERTA, CASA], 'Aperta'],
    [[CASA, APERTA], 'Casa'],
  ];
  for (const [reti, ssid] of casi) {
    const nome = `${reti.map((r) => r.ssid)}: ${ssid}`;
    const { doc, finto, arrivo } = await sullaRete({ reti: () => structuredClone(reti) });
    await arrivo;
    await svuota(50);
    await premi(reteDi(doc, ssid));
    const protetta = reti.find((r) => r.ssid === ssid).protetta;
    assert.equal(visibile(doc.getElementById('gruppo')), protetta, `${nome}: the password field`);
    if (protetta) await scrivi(doc.getElementById('password_wifi'), 'chiave-di-casa');
    await premi(pulsante(doc, 'connetti'));
    const connetti = finto.chiamate.filter((x) => x.metodo === 'connetti').map((x) => x.parametri);
    assert.deepEqual(connetti, [protetta ? { ssid, password: 'chiave-di-casa' } : { ssid }], nome);
  }
});

test('a search that fails on arriving at the network page says so, and searching again lists the networks', async () => {
  // A search the service could not make is told on the page, beside its own search button; a
  // service that does not answer is the banner's, and its retry searches again.
  const casi = [
    ['interno', 'pagina', () => true],
    ['demone', 'banner', (doc) => banner(doc).textContent.includes('Il servizio non risponde')],
  ];
  for (const [codice, dove, detto] of casi) {
    let guasta = true;
    const { doc, finto, controller, arrivo } = await sullaRete(
      { reti: () => { if (guasta) throw { codice }; return [{ ssid: 'Casa', protetta: false }]; } },
      () => ({ 'errore-interno': 'Errore interno', 'errore-demone': 'Il servizio non risponde' }),
    );
    await arrivo;
    await svuota(50);
    assert.equal(paginaCorrente(controller.stato), 'rete', codice);
    const fallita = doc.getElementById('fallita');
    assert.equal(visibile(fallita), dove === 'pagina', `${codice}: the page's own note`);
    assert.equal(visibile(banner(doc)), dove === 'banner', `${codice}: the banner "${banner(doc).textContent}"`);
    assert.ok(detto(doc), `${codice}: "${banner(doc).textContent}"`);
    guasta = false;
    const prima = finto.chiamate.length;
    await premi(dove === 'pagina' ? pulsante(doc, 'aggiorna-reti') : doc.getElementById('riprova-runtime'));
    await svuota(50);
    assert.ok(finto.metodiChiamati().slice(prima).includes('reti'), `${codice}: searching again sent ${finto.metodiChiamati().slice(prima)}`);
    assert.deepEqual(elencate(doc), ['Casa'], codice);
    assert.equal(visibile(banner(doc)), false, codice);
    assert.equal(visibile(fallita), false, codice);
  }
});

test('a search overtaken by a newer one never replaces the newer list', async () => {
  for (const ordine of [['newer', 'older'], ['older', 'newer']]) {
    const nome = ordine.join(' then ');
    const ricerche = [];
    const { doc, finto } = await sullaRete({ reti: () => { const r = rimandato(); ricerche.push(r); return r.promessa; } });
    // Arriving searched; Cerca searches again while that first search runs.
    await premi(pulsante(doc, 'aggiorna-reti'));
    assert.equal(quante(finto, 'reti'), 2, nome);
    const risposte = { older: [ricerche[0], [{ ssid: 'Vecchia', protetta: false }]], newer: [ricerche[1], [{ ssid: 'Casa', protetta: false }]] };
    for (const quale of ordine) {
      const [ricerca, reti] = risposte[quale];
      ricerca.risolvi(reti);
      await svuota(80);
      assert.ok(!elencate(doc).includes('Vecchia'), `${nome}: after the ${quale} answer, ${elencate(doc)}`);
      if (quale === 'older' && ordine[0] === 'older') assert.ok(visibile(doc.getElementById('cerca')), `${nome}: still searching`);
    }
    assert.deepEqual(elencate(doc), ['Casa'], nome);
    assert.equal(visibile(doc.getElementById('cerca')), false, nome);
  }
});
