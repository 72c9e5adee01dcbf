// What the wizard proposes before the user has chosen anything.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { INFO_INSTALLER, INFO_PRIMO_AVVIO, SISTEMA } from './finti.js';
import { avviato, concludeConAccount } from './scenari.js';

test('encryption is proposed on portable machines only', async () => {
  const casi = [
    [true, true],
    [false, false],
    [undefined, false],
    ['true', false],
    [1, false],
  ];
  for (const [portatile, cifratura] of casi) {
    const sistema = { ...structuredClone(SISTEMA), portatile };
    const { c } = await avviato({ servizio: { info_sistema: () => sistema } });
    assert.equal(c.stato.dati.cifratura, cifratura, JSON.stringify(portatile));
  }
});

test('the theme\'s language chooses the first language, keyboard and interface texts', async () => {
  const casi = [
    ['en', 'en_US', 'us', 'en'],
    ['it', 'it_IT', 'it', 'it'],
    ['de', 'it_IT', 'it', 'de'],
  ];
  for (const [lingua, locale, tastiera, interfaccia] of casi) {
    const richieste = [];
    const { c } = await avviato({
      info: { ...INFO_INSTALLER, lingua_predefinita: lingua },
      testi: (l) => { richieste.push(l); return {}; },
    });
    const { dati } = c.stato;
    assert.deepEqual([dati.lingua, dati.tastiera, dati.fuso], [locale, tastiera, 'Europe/Rome'], lingua);
    assert.equal(c.stato.linguaUI, interfaccia, lingua);
    assert.deepEqual(richieste, [interfaccia], lingua);
  }
});

test('first boot with nothing chosen sends the default preferences: weather and location off', async () => {
  const { c, finto } = await avviato({ info: INFO_PRIMO_AVVIO });
  assert.deepEqual(
    ['desktop', 'tema', 'meteo', 'posizione_automatica', 'rilevamento_portali', 'controllo_aggiornamenti', 'blocco_spegnimento', 'accesso_automatico']
      .map((campo) => c.stato.dati[campo]),
    ['dms', 'scuro', false, false, true, true, true, false],
  );
  await concludeConAccount(c);
  const parametri = (metodo) => finto.chiamate.find((x) => x.metodo === metodo).parametri;
  assert.equal(parametri('crea_account').accesso_automatico, false);
  assert.deepEqual(parametri('applica_preferenze'), {
    desktop: 'dms', tema: 'scuro', meteo: false, posizione_automatica: false,
    rilevamento_portali: true, controllo_aggiornamenti: true, blocco_spegnimento: true,
  });
});
