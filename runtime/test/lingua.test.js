// Choosing the language on its page, in the whole runtime: the options carry the service's
// codes, the interface and the document's language follow the choice, and the plan sent with
// `installa` carries the code chosen.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { svuota, INFO_INSTALLER, SISTEMA } from './finti.js';
import { applicazione, finoA } from './scenari.js';
import { primario, scegli } from './utente.js';

const LINGUE = [
  { codice: 'it_IT', nome: 'Italiano' },
  { codice: 'en_US', nome: 'English' },
  { codice: 'en_GB', nome: 'English (UK)' },
];

const PAGINE = {
  lingua: `<h1 data-testo="lingua-titolo"></h1>
    <select id="lingue" data-campo="lingua" data-lista="lingue"><template><option data-voce="nome"></option></template></select>`,
};

const TESTI = (lingua) => ({ 'lingua-titolo': lingua === 'en' ? 'Language' : 'Lingua', continua: lingua === 'en' ? 'Continue' : 'Continua' });

test('a language chosen by its name switches the interface and the document language, and goes into the plan', async () => {
  const casi = [
    // [the theme's language, the option chosen, the interface language after it, its code]
    ['it', 'English', 'en', 'en_US'],
    ['it', 'English (UK)', 'en', 'en_GB'],
    ['en', 'Italiano', 'it', 'it_IT'],
  ];
  for (const [iniziale, scelta, lingua, codice] of casi) {
    const nome = `${iniziale} → ${scelta}`;
    const { doc, controller: c, finto } = await applicazione({
      info: { ...INFO_INSTALLER, lingua_predefinita: iniziale },
      pagine: PAGINE,
      testi: TESTI,
      servizio: { info_sistema: () => ({ ...structuredClone(SISTEMA), lingue: LINGUE }) },
    });
    await finoA(c, 'lingua');
    await svuota(50);
    const titolo = () => doc.querySelector('#pagina h1').textContent;
    assert.equal(doc.documentElement.lang, iniziale, nome);
    assert.equal(titolo(), TESTI(iniziale)['lingua-titolo'], nome);

    await scegli(doc.getElementById('lingue'), scelta);
    assert.equal(doc.documentElement.lang, lingua, nome);
    assert.equal(titolo(), TESTI(lingua)['lingua-titolo'], nome);
    assert.equal(primario(doc).textContent, TESTI(lingua).continua, nome);

    await c.azione('avanti');
    await c.cambia('disco', '/dev/sda');
    await c.cambia('cifratura', false);
    await finoA(c, 'riepilogo');
    await c.azione('installa');
    const installa = finto.chiamate.find((x) => x.metodo === 'installa');
    assert.equal(installa?.parametri.lingua, codice, nome);
  }
});
