// A password whose page asks for it twice is sent only once both typings agree, whatever the
// user did with the page in between; and a password field that was emptied shows no rating.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { paginaCorrente } from '../motore.js';
import { svuota, INFO_INSTALLER, INFO_PRIMO_AVVIO } from './finti.js';
import { applicazione as avviataNellaShell, avviato } from './scenari.js';

// The installer on disco, with the page having asked for the confirmation (as the render does
// when the page holds its input) and a passphrase typed twice.
async function suDisco() {
  const ambiente = await avviato();
  const { c } = ambiente;
  await c.azione('avanti');
  await c.azione('avanti');
  assert.equal(paginaCorrente(c.stato), 'disco');
  c.conferma('password_cifratura', '');
  await c.cambia('disco', '/dev/sda');
  await c.cambia('password_cifratura', 'prima-passphrase');
  c.conferma('password_cifratura', 'prima-passphrase');
  return ambiente;
}

// First boot on account, filled in, with the password typed twice.
async function suAccount() {
  const ambiente = await avviato({
    info: INFO_PRIMO_AVVIO,
    servizio: { applica_preferenze: () => { if (ambiente.dimentica) throw { codice: 'parametri', dettaglio: 'account_mancante' }; return {}; } },
  });
  const { c } = ambiente;
  await c.azione('avanti');
  c.conferma('password', '');
  await c.cambia('nome_completo', 'Ada');
  await c.cambia('nome_utente', 'ada');
  await c.cambia('password', 'prima-password');
  c.conferma('password', 'prima-password');
  return ambiente;
}

test('a password whose confirmation was asked for is never sent before it is typed again', async () => {
  // Each case leaves a password typed once after its stored confirmation went away, and says
  // how the page would send it on.
  const casi = [
    ['avanti from disco, then installa, after encryption went off and on', async () => {
      const { c, finto } = await suDisco();
      await c.cambia('cifratura', false);
      await c.cambia('cifratura', true);
      await c.cambia('password_cifratura', 'digitata-una-volta');
      const invia = async () => { await c.azione('avanti'); await c.azione('installa'); };
      return { c, finto, invia, campo: 'password_cifratura', pagina: 'disco', metodo: 'installa' };
    }],
    ['installa from riepilogo after encryption went off and on', async () => {
      const { c, finto } = await suDisco();
      await c.azione('avanti');
      assert.equal(paginaCorrente(c.stato), 'riepilogo');
      await c.cambia('cifratura', false);
      await c.cambia('cifratura', true);
      await c.cambia('password_cifratura', 'digitata-una-volta');
      const invia = () => c.azione('installa');
      return { c, finto, invia, campo: 'password_cifratura', pagina: 'riepilogo', metodo: 'installa' };
    }],
    ['avanti from account, then concludi, after the first password was sent and the account forgotten', async () => {
      const ambiente = await suAccount();
      const { c, finto } = ambiente;
      for (let i = 0; i < 4; i++) await c.azione('avanti');
      ambiente.dimentica = true;
      await c.azione('concludi');
      assert.equal(paginaCorrente(c.stato), 'account');
      ambiente.dimentica = false;
      await c.cambia('password', 'digitata-una-volta');
      const invia = async () => {
        for (let i = 0; i < 4; i++) await c.azione('avanti');
        await c.azione('concludi');
      };
      return { c, finto, invia, campo: 'password', pagina: 'account', metodo: 'crea_account' };
    }],
  ];
  for (const [nome, prepara] of casi) {
    const { c, finto, invia, campo, pagina, metodo } = await prepara();
    const valore = 'digitata-una-volta';
    const prima = finto.chiamate.length;
    if (pagina !== 'riepilogo') assert.equal(c.puoAvanzare(), false, nome);
    await invia();
    assert.equal(paginaCorrente(c.stato), pagina, nome);
    assert.ok(!finto.metodiChiamati().slice(prima).includes(metodo), nome);

    // Typed again, the same password goes out.
    c.conferma(campo, valore);
    assert.equal(c.puoAvanzare(), true, nome);
    await invia();
    const inviata = finto.chiamate.slice(prima).find((x) => x.metodo === metodo);
    assert.ok(inviata, nome);
    assert.equal(inviata.parametri[campo], valore, nome);
  }
});

test('a page without a confirmation input asks for none', async () => {
  const { c } = await avviato();
  await c.azione('avanti');
  await c.azione('avanti');
  await c.cambia('disco', '/dev/sda');
  await c.cambia('cifratura', false);
  await c.cambia('cifratura', true);
  await c.cambia('password_cifratura', 'una-volta-basta');
  assert.equal(c.puoAvanzare(), true);
});

test('an emptied or removed password loses its strength rating', async () => {
  const { c } = await suDisco();
  assert.equal(c.stato.robustezza.password_cifratura, 'robusta');
  await c.cambia('password_cifratura', '');
  assert.equal(c.stato.robustezza.password_cifratura, undefined);
  await c.cambia('password_cifratura', 'di-nuovo-qui');
  assert.equal(c.stato.robustezza.password_cifratura, 'robusta');
  await c.cambia('cifratura', false);
  assert.equal(c.stato.robustezza.password_cifratura, undefined);

  const account = await suAccount();
  assert.equal(account.c.stato.robustezza.password, 'robusta');
  await account.c.cambia('password', '');
  assert.equal(account.c.stato.robustezza.password, undefined);
});

// ---- The same through the real render loop and page binding -----------------------------

const DISCO = `<h1>Disco</h1>
  <div data-lista="dischi"><template><button type="button" data-scelta="disco=percorso"><span data-voce="nome"></span></button></template></div>
  <button type="button" id="cifra" role="switch" data-campo="cifratura"></button>
  <div data-mostra-se="cifratura">
    <input id="password_cifratura" data-campo="password_cifratura">
    <p id="forza" data-robustezza="password_cifratura"></p>
    <input id="password_cifratura_conferma">
    <p id="errore" data-errore="password_cifratura"></p>
  </div>`;

const ACCOUNT = `<h1>Account</h1>
  <input id="nome_completo" data-campo="nome_completo"><input id="nome_utente" data-campo="nome_utente">
  <input id="password" data-campo="password"><input id="password_conferma">
  <p id="errore" data-errore="password"></p>`;

async function applicazione(info, pagine) {
  const { dom, doc, controller } = await avviataNellaShell({
    info,
    servizio: { valuta_password: () => ({ livello: 'debole' }) },
    testi: () => ({ 'password-debole': 'Password debole', 'errore-password_diverse': 'Le password non coincidono.' }),
    pagine,
  });
  const id = (x) => doc.getElementById(x);
  const primario = () => doc.querySelector('[data-primario]');
  const scrivi = async (el, testo) => {
    el.value = testo;
    el.dispatchEvent(new dom.window.Event('input', { bubbles: true }));
    await svuota(50);
  };
  const clicca = async (el) => { el.click(); await svuota(50); };
  const lascia = async (el) => { el.focus(); el.blur(); await svuota(50); };
  return { doc, controller, id, primario, scrivi, clicca, lascia };
}

test('disco: encryption off and on, a passphrase typed once: not confirmed, and no old rating', async () => {
  const { id, primario, scrivi, clicca, lascia, controller, doc } = await applicazione(
    { ...INFO_INSTALLER, pagine: ['disco', 'riepilogo', 'installazione', 'fine'] }, { disco: DISCO });
  await clicca(doc.querySelector('[data-scelta]'));
  assert.equal(controller.stato.dati.disco, '/dev/sda');
  await scrivi(id('password_cifratura'), 'vecchia-passphrase');
  assert.equal(id('forza').textContent, 'Password debole');

  await clicca(id('cifra'));
  assert.equal(id('cifra').getAttribute('aria-checked'), 'false');
  await clicca(id('cifra'));
  assert.equal(id('cifra').getAttribute('aria-checked'), 'true');
  assert.equal(id('password_cifratura').value, '');
  assert.equal(id('forza').textContent, '', 'an emptied field shows no rating');

  // While the confirmation is untouched it is missing, not wrong; once left, it is wrong.
  await scrivi(id('password_cifratura'), 'digitata-una-volta');
  assert.equal(id('errore').hidden, true);
  assert.equal(primario().disabled, true);
  await clicca(primario());
  assert.equal(paginaCorrente(controller.stato), 'disco');
  await lascia(id('password_cifratura_conferma'));
  assert.equal(id('errore').hidden, false);
  assert.equal(id('errore').textContent, 'Le password non coincidono.');
  assert.equal(id('password_cifratura_conferma').getAttribute('aria-invalid'), 'true');

  await scrivi(id('password_cifratura_conferma'), 'digitata-una-volta');
  assert.equal(id('errore').hidden, true);
  assert.equal(primario().disabled, false);
  await clicca(primario());
  assert.equal(paginaCorrente(controller.stato), 'riepilogo');
});

test('account: after a fresh start on the same page, a password typed once is not confirmed', async () => {
  const { id, primario, scrivi, lascia, controller } = await applicazione(
    { ...INFO_PRIMO_AVVIO, pagine: ['account', 'pronto'] }, { account: ACCOUNT });
  // The start again (as after the service was lost) gives a fresh state on the page shown.
  await controller.avvia();
  await svuota(50);
  assert.equal(paginaCorrente(controller.stato), 'account');
  await scrivi(id('nome_completo'), 'Ada');
  await scrivi(id('nome_utente'), 'ada');
  await scrivi(id('password'), 'digitata-una-volta');
  assert.equal(id('errore').hidden, true);
  assert.equal(primario().disabled, true);
  await lascia(id('password_conferma'));
  assert.equal(id('errore').hidden, false);
  assert.equal(id('errore').textContent, 'Le password non coincidono.');
  await scrivi(id('password_conferma'), 'digitata-una-volta');
  assert.equal(primario().disabled, false);
});
