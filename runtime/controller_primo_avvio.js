// The conclusion of the first boot: the account, the preferences, the conclusion and the reboot,
// in this order. The account is created once, also when a later step fails and the user tries
// again; once concluded, trying again repeats only the reboot.

import { accountDaDati, preferenzeDaDati, puoAvanzare } from './motore.js';
import { paginaCheChiede } from './pagine.js';

const PAGINA_ACCOUNT = paginaCheChiede('nome_utente');

export function creaPrimoAvvio(c, campi) {
  // `crea_account` has succeeded once: the account is never created again.
  let accountCreato = false;
  // The step under way, which tells a failure of the account from a later one.
  let passo = null;

  function accountPronto() {
    return puoAvanzare({ ...c.stato, pagina: PAGINA_ACCOUNT }, campi.verdettiCorrenti());
  }

  async function concludi() {
    passo = 'concludi';
    c.stato = { ...c.stato, inCorso: true };
    c.disegna();
    if (!c.stato.completato) {
      if (!accountCreato) {
        passo = 'crea_account';
        await c.inviaSegreto('crea_account', accountDaDati(c.stato.dati), 'password');
        accountCreato = true;
      }
      passo = 'applica_preferenze';
      await c.ponte.chiama('applica_preferenze', preferenzeDaDati(c.stato.dati));
      passo = 'concludi';
      await c.ponte.chiama('concludi');
      c.stato = { ...c.stato, completato: true };
    }
    passo = 'riavvia';
    await c.chiediRiavvio();
  }

  // The service forgot the account (it restarted): it is created again from the page that asks
  // for it, where the password, gone with the first request, is typed anew.
  function concludiFallita(codice) {
    if (codice !== 'account_mancante' || (passo !== 'applica_preferenze' && passo !== 'concludi')) return false;
    accountCreato = false;
    c.vaiA(PAGINA_ACCOUNT, { inCorso: false, avviso: `errore-${codice}` });
    c.stato = { ...c.stato, validazioni: { ...c.stato.validazioni, password: false } };
    return true;
  }

  const azioni = {
    concludi: { pronta: () => accountCreato || accountPronto(), esegui: concludi, fallita: concludiFallita },
  };

  return { azioni };
}
