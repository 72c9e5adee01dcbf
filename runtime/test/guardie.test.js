// What the controller refuses to do: every guard below stands between a user's click and a call
// to the service that must not happen yet, or must not happen twice.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { paginaCorrente } from '../motore.js';
import { rimandato, svuota, INFO_INSTALLER, INFO_PRIMO_AVVIO, SISTEMA } from './finti.js';
import { applicazione, avviato, compilaAccount, finoA, quante, concludeConAccount } from './scenari.js';

const DUE_DISCHI = [
  { percorso: '/dev/sda', nome: 'sda', dimensione: 42949672960 },
  { percorso: '/dev/sdb', nome: 'sdb', dimensione: 85899345920 },
];

test('a password typed once, never confirmed, does not let the user go on', async () => {
  const casi = [
    ['installer, encryption passphrase', INFO_INSTALLER, 'disco',
      '<h1>Disco</h1><input id="password_cifratura" data-campo="password_cifratura"><input id="password_cifratura_conferma">',
      async (c) => { await c.cambia('disco', '/dev/sda'); }, 'password_cifratura', 'password_cifratura_conferma'],
    ['first boot, account password', INFO_PRIMO_AVVIO, 'account',
      '<h1>Account</h1><input id="password" data-campo="password"><input id="password_conferma">',
      async (c) => { await c.cambia('nome_completo', 'Ada'); await c.cambia('nome_utente', 'ada'); }, 'password', 'password_conferma'],
  ];
  for (const [nome, info, pagina, html, compila, campo, conferma] of casi) {
    const app = await applicazione({ info, pagine: { [pagina]: html } });
    const { controller: c, dom, doc } = app;
    await finoA(c, pagina);
    await svuota(50);
    await compila(c);
    const scrivi = async (id, testo) => {
      const el = doc.getElementById(id);
      el.value = testo;
      el.dispatchEvent(new dom.window.Event('input', { bubbles: true }));
      await svuota(50);
    };
    await scrivi(campo, 'una-password-lunga');
    assert.equal(c.stato.dati[campo], 'una-password-lunga', nome);
    assert.equal(c.puoAvanzare(), false, nome);
    assert.equal(doc.querySelector('[data-primario]').disabled, true, nome);
    await c.azione('avanti');
    assert.equal(paginaCorrente(c.stato), pagina, nome);
    // Typed twice, it counts.
    await scrivi(conferma, 'una-password-lunga');
    assert.equal(c.puoAvanzare(), true, nome);
    assert.equal(doc.querySelector('[data-primario]').disabled, false, nome);
  }
});

test('a validation that fails or does not say yes never counts as accepted', async () => {
  // The service's answer to `valida` (or to `valuta_password`) for the account password.
  const casi = [
    ['accepted', { valida: () => ({ ok: true }) }, true, undefined, undefined],
    ['valida rejected', { valida: () => { throw { codice: 'demone' }; } }, false, undefined, 'errore-demone'],
    ['refused without a code', { valida: () => ({ ok: false }) }, false, 'parametri', undefined],
    ['refused with a code', { valida: () => ({ ok: false, codice: 'password_corta' }) }, false, 'password_corta', undefined],
    ['ok as text', { valida: () => ({ ok: 'true' }) }, false, 'parametri', undefined],
    ['no answer at all', { valida: () => null }, false, 'parametri', undefined],
    ['the rating rejected', { valida: () => ({ ok: true }), valuta_password: () => { throw { codice: 'interno' }; } }, false, undefined, 'errore-interno'],
  ];
  for (const [nome, risposte, accettata, errore, avviso] of casi) {
    const { c } = await avviato({
      info: INFO_PRIMO_AVVIO,
      servizio: {
        valida: (p, chiamate) => (p.campo === 'password' ? risposte.valida(p, chiamate) : { ok: true }),
        ...(risposte.valuta_password ? { valuta_password: risposte.valuta_password } : {}),
      },
    });
    await compilaAccount(c);
    c.conferma('password', 'una-password-lunga');
    assert.equal(c.stato.validazioni.password, accettata, nome);
    assert.equal(c.stato.errori.password, errore, nome);
    assert.equal(c.stato.avviso, avviso, nome);
    assert.equal(c.puoAvanzare(), accettata, nome);
    await c.azione('avanti');
    assert.equal(paginaCorrente(c.stato), accettata ? 'aspetto' : 'account', nome);
  }
});

test('a network answer of null is a network that is not ready, wherever it arrives', async () => {
  // The answers of stato_rete in order: at start, on arriving at rete, on the periodic check.
  const casi = [
    ['at start', [null, { pronta: false }]],
    ['on arriving at rete', [{ pronta: false }, null]],
    ['on the periodic check', [{ pronta: false }, { pronta: true }, null]],
  ];
  for (const [nome, risposte] of casi) {
    const { c } = await avviato({ servizio: { stato_rete: () => (risposte.length ? risposte.shift() : { pronta: false }) } });
    await c.azione('avanti');
    await c.azione('avanti');
    assert.equal(paginaCorrente(c.stato), 'rete', `${nome}: a null at start must not pass over rete`);
    if (risposte.length > 0) {
      assert.equal(c.puoAvanzare(), true, nome);
      await c.ricollega();
    }
    assert.equal(c.puoAvanzare(), false, nome);
    await c.azione('avanti');
    assert.equal(paginaCorrente(c.stato), 'rete', nome);
  }
});

test('installa needs a ready network and one of the disks the service offered', async () => {
  // A theme without a network page: the plan still needs the network.
  const info = { ...INFO_INSTALLER, pagine: ['lingua', 'disco', 'riepilogo', 'installazione', 'fine'] };
  const casi = [
    ['complete plan', { pronta: true }, DUE_DISCHI, '/dev/sdb', 1],
    ['network not ready', { pronta: false }, DUE_DISCHI, '/dev/sdb', 0],
    ['no network answer', null, DUE_DISCHI, '/dev/sdb', 0],
    ['a disk not offered', { pronta: true }, DUE_DISCHI, '/dev/sdz', 0],
    ['no disk offered', { pronta: true }, [], '/dev/sda', 0],
  ];
  for (const [nome, rete, dischi, disco, inviati] of casi) {
    const { c, finto } = await avviato({
      info,
      servizio: { stato_rete: () => rete, info_sistema: () => ({ ...structuredClone(SISTEMA), dischi }) },
    });
    await finoA(c, 'disco');
    await c.cambia('disco', disco);
    await c.cambia('cifratura', false);
    await finoA(c, 'riepilogo');
    await c.azione('installa');
    assert.equal(quante(finto, 'installa'), inviati, nome);
    assert.equal(paginaCorrente(c.stato), inviati ? 'installazione' : 'riepilogo', nome);
  }
});

test('avanti moves only from a page that is complete', async () => {
  const casi = [
    // [name, theme, page, what the user did there, moves]
    ['lingua complete', INFO_INSTALLER, 'lingua', async () => {}, true],
    ['lingua without a time zone', INFO_INSTALLER, 'lingua', async (c) => { await c.cambia('fuso', ''); }, false],
    ['disco without a disk', INFO_INSTALLER, 'disco', async (c) => { await c.cambia('cifratura', false); }, false],
    ['disco with a disk, no encryption', INFO_INSTALLER, 'disco', async (c) => { await c.cambia('disco', '/dev/sda'); await c.cambia('cifratura', false); }, true],
    ['disco with encryption and no passphrase', INFO_INSTALLER, 'disco', async (c) => { await c.cambia('disco', '/dev/sda'); }, false],
    ['disco with a confirmation that differs', INFO_INSTALLER, 'disco', async (c) => {
      await c.cambia('disco', '/dev/sda');
      await c.cambia('password_cifratura', 'una-passphrase');
      c.conferma('password_cifratura', 'un-altra');
    }, false],
    ['disco with a passphrase refused', INFO_INSTALLER, 'disco', async (c) => {
      await c.cambia('disco', '/dev/sda');
      await c.cambia('password_cifratura', 'corta');
      c.conferma('password_cifratura', 'corta');
    }, false],
    ['account empty', INFO_PRIMO_AVVIO, 'account', async () => {}, false],
    ['account with a user name refused', INFO_PRIMO_AVVIO, 'account', async (c) => {
      await c.cambia('nome_completo', 'Ada');
      await c.cambia('nome_utente', 'root');
      await c.cambia('password', 'una-password-lunga');
    }, false],
    ['account complete', INFO_PRIMO_AVVIO, 'account', async (c) => {
      await c.cambia('nome_completo', 'Ada');
      await c.cambia('nome_utente', 'ada');
      await c.cambia('password', 'una-password-lunga');
    }, true],
  ];
  for (const [nome, info, pagina, compila, avanza] of casi) {
    const { c } = await avviato({
      info,
      servizio: { valida: ({ valore }) => (valore === 'root' || valore === 'corta' ? { ok: false, codice: 'rifiutato' } : { ok: true }) },
    });
    await finoA(c, pagina);
    await compila(c);
    const indice = c.stato.indice;
    await c.azione('avanti');
    assert.equal(c.stato.indice !== indice, avanza, nome);
  }
});

test('concludi needs an account page that would let the user go on, until the account exists', async () => {
  const casi = [
    // [name, what happens on pronto before concludi, the calls concludi makes]
    ['everything in order', async () => {}, ['crea_account', 'applica_preferenze', 'concludi', 'riavvia']],
    ['the confirmation changed', async (c) => { c.conferma('password', 'un-altra'); }, []],
    ['a user name refused', async (c) => { await c.cambia('nome_utente', 'root'); }, []],
    ['a password still being validated', async (c) => { c.cambia('password', 'in-attesa'); c.conferma('password', 'in-attesa'); await svuota(); }, []],
  ];
  for (const [nome, prima, attese] of casi) {
    const { c, finto } = await avviato({
      info: INFO_PRIMO_AVVIO,
      servizio: {
        valida: ({ valore }) => (valore === 'in-attesa' ? new Promise(() => {}) : { ok: valore !== 'root', codice: 'nome_utente_riservato' }),
      },
    });
    await compilaAccount(c);
    c.conferma('password', 'una-password-lunga');
    await finoA(c, 'pronto');
    await prima(c);
    const inizio = finto.chiamate.length;
    await c.azione('concludi');
    assert.deepEqual(finto.metodiChiamati().slice(inizio), attese, nome);
  }

  // Once the account is created its password is gone from the page, yet concludi goes on.
  let preferenze = () => { throw { codice: 'interno' }; };
  const { c, finto } = await avviato({ info: INFO_PRIMO_AVVIO, servizio: { applica_preferenze: () => preferenze() } });
  await concludeConAccount(c);
  assert.equal(c.stato.avviso, 'errore-interno');
  assert.equal(c.stato.dati.password, undefined);
  preferenze = () => ({});
  const inizio = finto.chiamate.length;
  await c.azione('concludi');
  assert.deepEqual(finto.metodiChiamati().slice(inizio), ['applica_preferenze', 'concludi', 'riavvia']);
});

test('connetti needs a network chosen by name', async () => {
  const casi = [
    ['nothing chosen', undefined, 0],
    ['an empty name', '', 0],
    ['a network', 'Casa', 1],
    ['a network named "0"', '0', 1],
  ];
  for (const [nome, ssid, inviati] of casi) {
    const { c, finto } = await avviato({ servizio: { stato_rete: () => ({ pronta: false }) } });
    await finoA(c, 'rete');
    if (ssid !== undefined) await c.cambia('ssid', ssid);
    await c.azione('connetti');
    assert.equal(quante(finto, 'connetti'), inviati, nome);
    if (inviati) assert.deepEqual(finto.chiamate.find((x) => x.metodo === 'connetti').parametri, { ssid }, nome);
  }
});

test('while an action runs, a second click sends nothing and fields do not change', async () => {
  const SENZA_RETE = { stato_rete: () => ({ pronta: false }) };
  const BLOCCA = { info_sistema: () => ({ ...structuredClone(SISTEMA), controlli: [{ id: 'uefi', esito: 'blocca' }] }) };
  const FINITA = { versione: () => ({ api: 1, installazione: 'riuscita', modalita: 'installer' }) };
  const casi = [
    // [action, method it calls, service, how to get there, may be repeated once done]
    ['connetti', 'connetti', SENZA_RETE, async (c) => { await finoA(c, 'rete'); await c.cambia('ssid', 'Casa'); }, true],
    ['aggiorna-reti', 'reti', SENZA_RETE, async (c) => { await finoA(c, 'rete'); }, true],
    ['salva-log', 'salva_log', BLOCCA, async () => {}, true],
    ['riavvia', 'riavvia', FINITA, async () => {}, false],
  ];
  for (const [azione, metodo, servizio, prepara, ripetibile] of casi) {
    // Until the page is ready the service answers at once; then it waits for the test.
    let risposta = null;
    let trattieni = false;
    const pronta = metodo === 'reti' ? [] : {};
    const { c, finto } = await avviato({
      servizio: {
        ...servizio,
        [metodo]: () => {
          if (!trattieni) return pronta;
          risposta = rimandato();
          return risposta.promessa;
        },
      },
    });
    await prepara(c);
    trattieni = true;
    const prima = quante(finto, metodo);
    const primo = c.azione(azione);
    await svuota();
    const secondo = c.azione(azione);
    const tastiera = c.stato.dati.tastiera;
    await c.cambia('tastiera', tastiera === 'us' ? 'it' : 'us');
    await svuota();
    assert.equal(quante(finto, metodo), prima + 1, azione);
    assert.equal(c.stato.dati.tastiera, tastiera, `${azione}: a field changed meanwhile`);
    assert.equal(c.stato.operazione, azione);
    risposta.risolvi(pronta);
    await Promise.all([primo, secondo]);
    // `connetti` refreshes the list after its answer.
    if (metodo === 'connetti') assert.equal(quante(finto, 'reti'), 2, azione);
    assert.equal(c.stato.operazione, undefined, azione);
    if (ripetibile) {
      const terzo = c.azione(azione);
      await svuota();
      risposta.risolvi(pronta);
      await terzo;
      assert.equal(quante(finto, metodo), prima + 2, `${azione}: once done it can run again`);
    }
  }
});
