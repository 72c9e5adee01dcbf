import { test } from 'node:test';
import assert from 'node:assert/strict';
import { adattaOggettoPagina, creaPonte, metodi } from '../ponte.js';

// A page object shaped like the shell's: it records every invocation and lets the test decide
// each answer.
function oggettoFinto({ risposta = async () => ({}), consegna } = {}) {
  const chiamate = [];
  const ascoltatori = new Set();
  const oggetto = {
    invoke(comando, argomenti) {
      chiamate.push({ comando, argomenti });
      return risposta(comando, argomenti);
    },
    listen(evento, callback) {
      const voce = { evento, callback };
      ascoltatori.add(voce);
      return () => ascoltatori.delete(voce);
    },
  };
  const emetti = (evento, carico) => {
    for (const voce of [...ascoltatori]) {
      if (voce.evento === evento) voce.callback(consegna ? consegna(evento, carico) : carico);
    }
  };
  return { oggetto, chiamate, emetti, ascoltatori };
}

test('methods outside the list never reach the native side', async () => {
  const finto = oggettoFinto();
  const ponte = creaPonte(adattaOggettoPagina(finto.oggetto));
  for (const metodo of ['Versione', 'versione ', 'crea-account', '', 'installa_tutto', undefined, 7]) {
    await assert.rejects(ponte.chiama(metodo, {}), (e) => {
      assert.deepEqual(e, { codice: 'non_permesso' });
      return true;
    });
  }
  assert.deepEqual(finto.chiamate, []);
  for (const metodo of metodi) await ponte.chiama(metodo);
  assert.deepEqual(finto.chiamate.map((c) => c.argomenti.metodo), [...metodi]);
  assert.ok(finto.chiamate.every((c) => c.comando === 'chiama'));
  assert.deepEqual(finto.chiamate[0].argomenti.parametri, {});
});

test('native rejections reach the caller only as code-shaped objects', async () => {
  const casi = [
    [{ codice: 'parametri', dettaglio: 'disco_non_trovato' }, { codice: 'parametri', dettaglio: 'disco_non_trovato' }],
    [{ codice: 'demone' }, { codice: 'demone' }],
    [{ codice: 'Parametri' }, { codice: 'demone' }],
    [{ codice: 'non permesso', dettaglio: 'x' }, { codice: 'demone', dettaglio: 'x' }],
    [{ codice: 'interno', dettaglio: 42 }, { codice: 'interno' }],
    [{ codice: 'interno', dettaglio: null, messaggio: '<b>html</b>', pila: 'segreto' }, { codice: 'interno' }],
    ['argomento mancante: lingua', { codice: 'demone' }],
    [new Error('boom'), { codice: 'demone' }],
    [null, { codice: 'demone' }],
    [undefined, { codice: 'demone' }],
    [{ get codice() { throw new Error('trappola'); } }, { codice: 'demone' }],
  ];
  for (const [n, [rifiuto, atteso]] of casi.entries()) {
    const ponte = creaPonte(adattaOggettoPagina(oggettoFinto({ risposta: async () => { throw rifiuto; } }).oggetto));
    for (const chiamata of [() => ponte.chiama('versione'), () => ponte.tema(), () => ponte.testi('it'), () => ponte.traduci('it', 'k', {})]) {
      await assert.rejects(chiamata(), (e) => {
        assert.deepEqual(e, atteso, `caso ${n}`);
        return true;
      });
    }
  }
  // A native function that throws instead of rejecting is treated the same way.
  const lancia = creaPonte({ invoca() { throw { codice: 'occupato' }; } });
  await assert.rejects(lancia.chiama('installa'), (e) => { assert.deepEqual(e, { codice: 'occupato' }); return true; });
});

test('parameters are copied when the call is made', async () => {
  let rilascia;
  const finto = oggettoFinto({ risposta: () => new Promise((r) => { rilascia = r; }) });
  const ponte = creaPonte(adattaOggettoPagina(finto.oggetto));
  const piano = { disco: '/dev/sda', password_cifratura: 'a "b" $c \\d e', annidato: { x: [1, 2] } };
  const promessa = ponte.chiama('installa', piano);
  delete piano.password_cifratura;
  piano.annidato.x.push(3);
  piano.disco = '/dev/sdb';
  rilascia({ ok: true });
  assert.deepEqual(await promessa, { ok: true });
  assert.deepEqual(finto.chiamate[0], {
    comando: 'chiama',
    argomenti: { metodo: 'installa', parametri: { disco: '/dev/sda', password_cifratura: 'a "b" $c \\d e', annidato: { x: [1, 2] } } },
  });
  const ciclico = {};
  ciclico.io = ciclico;
  await assert.rejects(ponte.chiama('valida', ciclico), (e) => { assert.deepEqual(e, { codice: 'parametri' }); return true; });
  assert.equal(finto.chiamate.length, 1);
});

test('the theme commands send their named arguments', async () => {
  const finto = oggettoFinto({ risposta: async (comando) => `risposta-${comando}` });
  const ponte = creaPonte(adattaOggettoPagina(finto.oggetto));
  assert.equal(await ponte.tema(), 'risposta-tema');
  assert.equal(await ponte.testi('en'), 'risposta-testi');
  assert.equal(await ponte.traduci('it', 'log-salvato', { percorso: '/x' }), 'risposta-traduci');
  assert.deepEqual(finto.chiamate, [
    { comando: 'tema', argomenti: {} },
    { comando: 'testi', argomenti: { lingua: 'en' } },
    { comando: 'traduci', argomenti: { lingua: 'it', chiave: 'log-salvato', argomenti: { percorso: '/x' } } },
  ]);
});

test('a page opened outside the shell gets "demone" from every call', async () => {
  for (const oggetto of [undefined, null, {}, { invoke: 'no', listen: 3 }]) {
    const ponte = creaPonte(adattaOggettoPagina(oggetto));
    for (const chiamata of [() => ponte.chiama('versione'), () => ponte.tema(), () => ponte.testi('it'), () => ponte.traduci('it', 'a', {}), () => ponte.ascolta(() => {})]) {
      await assert.rejects(chiamata(), (e) => { assert.deepEqual(e, { codice: 'demone' }); return true; });
    }
  }
});

test('the event handler gets the service event itself and can unsubscribe', async () => {
  const consegne = [
    ['carico nudo', undefined],
    ['busta della shell', (evento, carico) => ({ evento, payload: carico })],
  ];
  for (const [nome, consegna] of consegne) {
    const finto = oggettoFinto({ consegna });
    const ponte = creaPonte(adattaOggettoPagina(finto.oggetto));
    const ricevuti = [];
    const smetti = await ponte.ascolta((e) => ricevuti.push(e));
    assert.equal(typeof smetti, 'function', nome);
    finto.emetti('altro-evento', { evento: 'esito', ok: true });
    finto.emetti('lumora-evento', { evento: 'avanzamento', percento: 5 });
    smetti();
    finto.emetti('lumora-evento', { evento: 'esito', ok: true });
    assert.deepEqual(ricevuti, [{ evento: 'avanzamento', percento: 5 }], nome);
  }
});
