// The privacy details that open in place under "Cosa viene inviato?", in the whole runtime: the
// button opens and closes them, and it is the only action button that says whether something
// is expanded.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { paginaCorrente } from '../motore.js';
import { svuota, INFO_INSTALLER, INFO_PRIMO_AVVIO, SISTEMA } from './finti.js';
import { applicazione, compilaAccount, finoA } from './scenari.js';
import { banner, premi, pulsante, visibile } from './utente.js';

const PAGINE = {
  rete: `<h1>Rete</h1><ul data-lista="reti"><template><li><button data-scelta="ssid=ssid"><span data-voce="ssid"></span></button></li></template></ul>
    <button data-azione="connetti">Connetti</button><button data-azione="aggiorna-reti">Cerca</button>`,
  privacy: `<h1>Privacy</h1><button id="meteo" type="button" role="switch" data-campo="meteo">Meteo</button>
    <button type="button" data-azione="apri-privacy" aria-controls="dettagli">Cosa viene inviato?</button>
    <p id="dettagli" data-mostra-se="privacy_aperta">Dettagli</p>`,
  errore: '<h1>Errore</h1><button data-azione="salva-log">Salva</button>',
};

test('"Cosa viene inviato?" opens and closes the details, and keeps the entries', async () => {
  const { doc, controller: c } = await applicazione({ info: INFO_PRIMO_AVVIO, pagine: PAGINE });
  await compilaAccount(c);
  await finoA(c, 'privacy');
  await svuota(50);
  await premi(doc.getElementById('meteo'));
  const apri = pulsante(doc, 'apri-privacy');
  for (const aperti of [true, false, true]) {
    await premi(apri);
    assert.equal(visibile(doc.getElementById('dettagli')), aperti);
    assert.equal(apri.getAttribute('aria-expanded'), String(aperti));
    assert.equal(doc.getElementById('meteo').getAttribute('aria-checked'), 'true', 'the weather choice stays');
    assert.equal(paginaCorrente(c.stato), 'privacy');
    assert.equal(c.stato.dati.nome_utente, 'ada', 'the account entries stay');
    assert.equal(visibile(banner(doc)), false, banner(doc).textContent);
  }
});

test('no action button but the privacy one says expanded or collapsed', async () => {
  const blocca = { info_sistema: () => ({ ...structuredClone(SISTEMA), controlli: [{ id: 'uefi', esito: 'blocca' }] }) };
  const casi = [
    // [theme, service, the pages visited in order]
    [INFO_INSTALLER, (m) => ({ stato_rete: () => ({ pronta: m.rete }) }), ['benvenuto', 'lingua', 'rete', 'disco', 'riepilogo', 'installazione', 'fine']],
    [INFO_INSTALLER, () => blocca, ['errore']],
    [INFO_PRIMO_AVVIO, () => ({}), ['ciao', 'account', 'aspetto', 'privacy', 'aggiornamenti', 'pronto']],
  ];
  for (const [info, servizio, pagine] of casi) {
    const mondo = { rete: false };
    const { doc, controller: c, finto } = await applicazione({ info, pagine: PAGINE, servizio: servizio(mondo) });
    for (const pagina of pagine) {
      if (pagina === 'disco') { mondo.rete = true; await c.ricollega(); await c.cambia('disco', '/dev/sda'); await c.cambia('cifratura', false); }
      if (pagina === 'account') await compilaAccount(c);
      if (pagina === 'installazione') await c.azione('installa');
      if (pagina === 'fine') finto.emetti({ evento: 'esito', ok: true });
      else if (pagina !== 'installazione') await finoA(c, pagina);
      await svuota(50);
      assert.equal(paginaCorrente(c.stato), pagina);
      const bottoni = [...doc.querySelectorAll('[data-azione]')];
      assert.ok(bottoni.length > 0, pagina);
      for (const bottone of bottoni) {
        const azione = bottone.getAttribute('data-azione');
        const espanso = bottone.getAttribute('aria-expanded');
        if (azione === 'apri-privacy') assert.ok(['true', 'false'].includes(espanso), `${pagina}: ${azione}`);
        else assert.equal(espanso, null, `${pagina}: ${azione} says aria-expanded="${espanso}"`);
      }
    }
  }
});
