// Lists with nothing in them, in the whole runtime: no disk and no network each say so in their
// own words; an empty log tail, or an empty list of keyboard layouts, says nothing.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { svuota, SISTEMA } from './finti.js';
import { applicazione, finoA } from './scenari.js';

const PAGINE = {
  lingua: '<h1>Lingua</h1><ul id="lista" data-lista="tastiere"><template><li data-voce="nome"></li></template></ul>',
  rete: '<h1>Rete</h1><ul id="lista" data-lista="reti"><template><li data-voce="ssid"></li></template></ul>',
  disco: '<h1>Disco</h1><ul id="lista" data-lista="dischi"><template><li data-voce="nome"></li></template></ul>',
  riepilogo: '<h1>Riepilogo</h1>',
  errore: '<h1>Errore</h1><pre id="lista" data-lista="coda_log"><template><span data-voce="riga"></span></template></pre>',
};

const TESTI = () => ({ 'dischi-vuoti': 'Nessun disco adatto', 'reti-vuote': 'Nessuna rete Wi-Fi trovata' });

const sistema = (campi) => () => ({ ...structuredClone(SISTEMA), ...campi });

test('no disk and no network each say so in their own words; an empty log tail or keyboard list says nothing', async () => {
  const installa = async (c, finto, coda_log) => {
    await finoA(c, 'disco');
    await c.cambia('disco', '/dev/sda');
    await c.cambia('cifratura', false);
    await finoA(c, 'riepilogo');
    await c.azione('installa');
    finto.emetti({ evento: 'esito', ok: false, fase: 'pacchetti', messaggio: 'errore-archinstall', coda_log });
  };
  const casi = [
    // [the list, the service, how to get there, what the list shows]
    ['no disk', { info_sistema: sistema({ dischi: [] }) }, (c) => finoA(c, 'disco'), 'Nessun disco adatto'],
    ['no network', { stato_rete: () => ({ pronta: false }), reti: () => [] }, (c) => finoA(c, 'rete'), 'Nessuna rete Wi-Fi trovata'],
    ['no keyboard layout', { info_sistema: sistema({ tastiere: [] }) }, (c) => finoA(c, 'lingua'), ''],
    ['the error page before any job', { info_sistema: sistema({ controlli: [{ id: 'uefi', esito: 'blocca' }] }) }, async () => {}, ''],
    ['a failed job without a log tail', {}, (c, finto) => installa(c, finto, []), ''],
    ['a failed job with its log tail', {}, (c, finto) => installa(c, finto, ['riga 1', 'riga 2']), 'riga 1\nriga 2\n'],
  ];
  for (const [nome, servizio, vai, atteso] of casi) {
    const { doc, controller, finto } = await applicazione({ pagine: PAGINE, testi: TESTI, servizio });
    await vai(controller, finto);
    await svuota(50);
    assert.equal(doc.getElementById('lista').textContent, atteso, nome);
  }
});
