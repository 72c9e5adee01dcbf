// The look of the installed desktop, chosen on its first-boot page in the whole runtime: each
// shell and each theme can be chosen, and chosen again after another, and the preferences sent
// carry the last choice.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { svuota, INFO_PRIMO_AVVIO } from './finti.js';
import { applicazione, compilaAccount, finoA } from './scenari.js';
import { premi, primario } from './utente.js';

const PAGINE = {
  aspetto: `<h1>Aspetto</h1>
    <button type="button" data-scelta="desktop=dms">DMS</button><button type="button" data-scelta="desktop=noctalia">Noctalia</button>
    <button type="button" data-scelta="tema=scuro">Scuro</button><button type="button" data-scelta="tema=chiaro">Chiaro</button>`,
  pronto: '<h1>Pronto</h1>',
};

test('every shell and theme can be chosen, also again after another, and the last choice is sent', async () => {
  const casi = [
    // [field, the values clicked in order]
    ['desktop', ['noctalia', 'dms']],
    ['desktop', ['dms', 'noctalia']],
    ['tema', ['chiaro', 'scuro']],
    ['tema', ['scuro', 'chiaro']],
  ];
  for (const [campo, valori] of casi) {
    const { doc, controller: c, finto } = await applicazione({ info: INFO_PRIMO_AVVIO, pagine: PAGINE });
    await compilaAccount(c);
    await finoA(c, 'aspetto');
    await svuota(50);
    const scelte = [...doc.querySelectorAll(`#pagina [data-scelta^="${campo}="]`)];
    for (const valore of valori) {
      await premi(doc.querySelector(`#pagina [data-scelta="${campo}=${valore}"]`));
      const premuti = scelte.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.getAttribute('data-scelta'));
      assert.deepEqual(premuti, [`${campo}=${valore}`], `${campo} ${valori}: after ${valore}`);
    }
    await finoA(c, 'pronto');
    await svuota(50);
    await premi(primario(doc));
    const preferenze = finto.chiamate.find((x) => x.metodo === 'applica_preferenze');
    assert.equal(preferenze?.parametri[campo], valori.at(-1), `${campo} ${valori}`);
  }
});
