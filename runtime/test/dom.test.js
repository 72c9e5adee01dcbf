import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rendiPagina, aggiornaPagina } from '../dom.js';
import { attributoAmmesso, elementoAmmesso, testoSicuro } from '../sanifica.js';
import { rimandato, INFO_INSTALLER } from './finti.js';
import { documento, gestoriRegistrati as registrati, statiSu } from './scenari.js';

const statoDi = statiSu(INFO_INSTALLER.pagine, { lingua: 'it_IT' });

// Translations that show their arguments, so that a test sees what the page asked for.
const gestoriRegistrati = () => registrati(async (k, a) => `${k}(${JSON.stringify(a)})`);

test('URL attributes: disguised and outside forms are refused', () => {
  const rifiutati = [
    'https://esempio.it/x.png', '//host/x.png', 'risorse\\logo.png', ' risorse/logo.png', 'risorse/\nlogo.png',
    'java%73cript:alert(1)', 'javascript&#58;alert(1)', '&#106;avascript:alert(1)', 'data:image/png;base64,AAAA',
    'lumora://altro/x.png', 'javascript:alert(1)', 'JaVaScRiPt:alert(1)', '../fuori.png', 'lumora://tema/../x',
    '', 'a\tb', 'x\u0000y', 'x\u007fy',
  ];
  for (const valore of rifiutati) {
    for (const nome of ['href', 'src', 'action', 'poster', 'background', 'HREF']) {
      assert.equal(attributoAmmesso(nome, valore), false, `${nome}=${JSON.stringify(valore)}`);
    }
  }
  for (const valore of ['#a', 'lumora://tema/risorse/logo.png', 'risorse/logo.png', '/risorse/logo.png']) {
    assert.equal(attributoAmmesso('href', valore), true, valore);
  }
  for (const nome of ['onclick', 'ONERROR', 'style', 'srcdoc', 'formaction', 'srcset', 'ping', 'target', 'autofocus', 'contenteditable', 'is', 'xmlns', 'xlink:href', 'xml:base']) {
    assert.equal(attributoAmmesso(nome, 'x'), false, nome);
  }
  for (const nome of ['class', 'id', 'data-campo', 'aria-label', 'type', 'alt']) assert.equal(attributoAmmesso(nome, 'x'), true, nome);
  for (const nome of ['SCRIPT', 'portal', 'foreignObject', 'math', 'use', 'noscript', 'svg:script']) assert.equal(elementoAmmesso(nome), false, nome);
  for (const nome of ['DIV', 'svg', 'linearGradient', 'template', 'h6']) assert.equal(elementoAmmesso(nome), true, nome);
  assert.deepEqual([testoSicuro(null), testoSicuro(undefined), testoSicuro(0), testoSicuro(false), testoSicuro('<b>')], ['', '', '0', 'false', '<b>']);
});

test('a hostile page comes out inert, with theme resources pointed at lumora://tema/', async () => {
  const { doc, pagina } = documento();
  const ostile = `
    <h1 onclick="x()">Titolo</h1>
    <script>window.rotto = 1</script>
    <iframe src="https://esempio.it"></iframe>
    <img id="rotta" src="x" onerror="window.rotto = 2">
    <img id="locale" src="risorse/logo.png" srcset="https://esempio.it/a.png 2x">
    <img id="tema" src="lumora://tema/risorse/logo.png">
    <img id="assoluta" src="/risorse/logo.png">
    <svg><foreignObject><img src="//host/x.png"></foreignObject><a id="xl" xlink:href="javascript:alert(1)">x</a><set attributeName="href" to="javascript:alert(1)"/></svg>
    <math><mtext><img src="x" onerror="alert(1)"></mtext></math>
    <template id="mod"><script>alert(1)</script><img id="fuori" src="https://esempio.it/x.png"><img id="rel" src="risorse/a.png"></template>
    <form action="https://esempio.it"><input name="q"></form>
    <form id="buono"><input name="r"></form>
    <button id="b" onclick="alert(1)" style="color:red" formaction="https://x">Premi</button>
    <a id="link" href="javascript:alert(1)">uno</a>
    <a id="link2" href="&#106;avascript:alert(1)">due</a>
    <div xml:base="https://esempio.it/" id="base">b</div>
    <portal src="https://esempio.it"></portal>
    <style>body{display:none}</style><link rel="stylesheet" href="https://x"><meta http-equiv="refresh" content="0;url=https://x"><base href="https://x">
    <p id="entita">&lt;img src=x onerror=alert(1)&gt;</p>`;
  const { gestori } = gestoriRegistrati();
  await rendiPagina(pagina, ostile, {}, statoDi(), gestori);
  for (const sel of ['script', 'iframe', 'foreignObject', 'math', 'portal', 'style', 'link', 'meta', 'base', 'set', 'form[action]']) {
    assert.equal(pagina.querySelector(sel), null, sel);
  }
  assert.ok(pagina.querySelector('#buono'));
  const tutti = [...pagina.querySelectorAll('*'), ...[...pagina.querySelectorAll('template')].flatMap((t) => [...t.content.querySelectorAll('*')])];
  for (const el of tutti) {
    for (const a of el.attributes) {
      assert.ok(!/^on/i.test(a.name) && !['style', 'srcset', 'formaction'].includes(a.name) && !a.name.includes(':'), `${el.localName} ${a.name}`);
    }
  }
  assert.equal(pagina.querySelector('#rotta').getAttribute('src'), 'lumora://tema/x');
  assert.equal(pagina.querySelector('#locale').getAttribute('src'), 'lumora://tema/risorse/logo.png');
  assert.equal(pagina.querySelector('#tema').getAttribute('src'), 'lumora://tema/risorse/logo.png');
  assert.equal(pagina.querySelector('#assoluta').getAttribute('src'), 'lumora://tema/risorse/logo.png');
  const modello = pagina.querySelector('#mod').content;
  assert.equal(modello.querySelector('script'), null);
  assert.equal(modello.querySelector('#fuori').hasAttribute('src'), false);
  assert.equal(modello.querySelector('#rel').getAttribute('src'), 'lumora://tema/risorse/a.png');
  assert.equal(pagina.querySelector('#link').hasAttribute('href'), false);
  assert.equal(pagina.querySelector('#link2').hasAttribute('href'), false);
  assert.equal(pagina.querySelector('#base').hasAttribute('xml:base'), false);
  assert.equal(pagina.querySelector('#entita').textContent, '<img src=x onerror=alert(1)>');
  assert.equal(pagina.querySelector('#entita').children.length, 0);
  assert.equal(doc.defaultView.rotto, undefined);
  assert.equal(doc.activeElement, pagina.querySelector('h1'));
});

const PAGINA_DISCO = `
  <h1 data-testo="disco-titolo"></h1>
  <p id="nome" data-campo="nome_completo"></p>
  <div data-lista="dischi"><template><button data-scelta="disco=percorso"><span data-voce="nome"></span> <span data-voce="dimensione_gib"></span><span class="w" data-mostra-se="contiene_windows">W</span><span data-voce="segreto"></span></button></template></div>
  <button id="cifra" role="switch" data-campo="cifratura"></button>
  <input id="pw" data-campo="password_cifratura"><input id="password_cifratura_conferma">
  <p id="segreto" data-campo="password_cifratura">vecchio</p>
  <p id="err" data-errore="password_cifratura"></p>
  <p id="arg" data-testo="saluto" data-arg-chi="nome_completo"></p>
  <span id="forza" data-robustezza="password_cifratura"></span>
  <a id="vai" href="#altrove">vai</a>
  <button id="inst" data-azione="installa">Installa</button>
  <button id="avanti" data-azione="avanti">Avanti</button>`;

test('bindings show values as text, pick disks from rows and refresh in place', async () => {
  const { doc, finestra, pagina } = documento();
  const { gestori, registro } = gestoriRegistrati();
  const dischi = [
    { percorso: '/dev/sda', nome: '<img src=x onerror=alert(1)>', dimensione: 42949672960, contiene_windows: true, segreto: 'no' },
    { percorso: '/dev/vdb', nome: 'vdb', dimensione: 'tanta' },
  ];
  const copia = structuredClone(dischi);
  const s1 = statoDi({ indice: 3, liste: { dischi }, dati: { nome_completo: '<b>Ada</b>', cifratura: true, password_cifratura: 'segretissima' }, conferme: { password_cifratura: 'altra' }, robustezza: { password_cifratura: 'media' } });
  const testi = { 'disco-titolo': 'Disco', 'errore-password_diverse': 'Le password non coincidono', 'password-media': 'Media' };
  await rendiPagina(pagina, PAGINA_DISCO, testi, s1, gestori);
  assert.deepEqual(dischi, copia, 'the rows in the state stay as they were');
  assert.equal(pagina.querySelector('h1').textContent, 'Disco');
  assert.equal(pagina.querySelector('#nome').textContent, '<b>Ada</b>');
  assert.equal(pagina.querySelector('#nome b'), null);
  assert.equal(pagina.querySelector('#arg').textContent, 'saluto({"chi":"<b>Ada</b>"})');
  const righe = [...pagina.querySelectorAll('[data-lista] button')];
  assert.deepEqual(righe.map((r) => r.getAttribute('data-scelta')), ['disco=/dev/sda', 'disco=/dev/vdb']);
  assert.equal(righe[0].querySelector('[data-voce="nome"]').textContent, '<img src=x onerror=alert(1)>');
  assert.equal(pagina.querySelector('[data-lista] img'), null);
  assert.deepEqual(righe.map((r) => r.querySelector('[data-voce="dimensione_gib"]').textContent), ['40 GiB', '0 GiB']);
  assert.deepEqual(righe.map((r) => r.querySelector('[data-voce="segreto"]').textContent), ['', '']);
  assert.deepEqual(righe.map((r) => r.querySelector('.w').hidden), [false, true]);
  assert.equal(righe[1].querySelector('.w').hasAttribute('data-visibilita-voce'), false);
  assert.equal(pagina.querySelector('#cifra').getAttribute('aria-checked'), 'true');
  const pw = pagina.querySelector('#pw');
  assert.equal(pw.type, 'password');
  assert.equal(pw.value, 'segretissima');
  assert.equal(pagina.querySelector('#segreto').textContent, '');
  assert.equal(pagina.querySelector('#password_cifratura_conferma').value, 'altra');
  assert.equal(pagina.querySelector('#err').textContent, 'Le password non coincidono');
  assert.equal(pagina.querySelector('#err').hidden, false);
  assert.equal(pagina.querySelector('#forza').getAttribute('data-livello'), 'media');
  assert.equal(pagina.querySelector('#forza').textContent, 'Media');
  assert.equal(pagina.querySelector('#inst').disabled, true, 'installa is not allowed on disco');

  // Clicks: a disk row, the switch, a link, a disabled action.
  righe[0].querySelector('span').click();
  pagina.querySelector('#cifra').click();
  const clic = new finestra.MouseEvent('click', { bubbles: true, cancelable: true });
  pagina.querySelector('#vai').dispatchEvent(clic);
  assert.equal(clic.defaultPrevented, true);
  pagina.querySelector('#inst').click();
  pagina.querySelector('#avanti').click();
  assert.deepEqual(registro, [['cambia', 'disco', '/dev/sda'], ['cambia', 'cifratura', false], ['azione', 'avanti']]);

  // Typing reaches the handlers; a refresh keeps the very same elements, focus and caret.
  pw.focus();
  pw.value = 'segretissima2';
  pw.setSelectionRange(3, 3);
  pw.dispatchEvent(new finestra.Event('input', { bubbles: true }));
  assert.deepEqual(registro.at(-1), ['cambia', 'password_cifratura', 'segretissima2']);
  const s2 = { ...s1, dati: { ...s1.dati, disco: '/dev/sda', password_cifratura: 'segretissima2' }, conferme: { password_cifratura: 'segretissima2' } };
  const bottone = pagina.querySelector('[data-lista] button');
  await aggiornaPagina(pagina, testi, s2, gestori);
  assert.equal(pagina.querySelector('#pw'), pw);
  assert.equal(pagina.querySelector('[data-lista] button'), bottone);
  assert.equal(doc.activeElement, pw);
  assert.equal(pw.selectionStart, 3);
  assert.equal(bottone.getAttribute('aria-pressed'), 'true');
  assert.equal(pagina.querySelector('#err').hidden, true);
});

test('lists: plain rows, option values, check texts, empty lists and the log tail', async () => {
  const { pagina } = documento();
  const { gestori } = gestoriRegistrati();
  const html = `
    <select data-campo="tastiera" data-lista="tastiere"><template><option data-voce="nome"></option></template></select>
    <ul data-lista="controlli"><template><li data-voce="id"></li></template></ul>
    <div data-lista="reti"><template><p data-voce="ssid"></p></template></div>
    <pre data-lista="coda_log"><template><span data-voce="riga"></span></template></pre>
    <div data-lista="sconosciuta"><template><p>x</p></template></div>`;
  const s = statoDi({
    pagina: 'errore',
    dati: { tastiera: 'us' },
    liste: { tastiere: ['it', 'us'], controlli: [{ id: 'ram', esito: 'avviso' }], reti: [] },
    errore: { codice: 'archinstall', coda_log: ['uno', '<b>due</b>'] },
  });
  await rendiPagina(pagina, html, { 'controllo-ram-avviso': 'Poca memoria', 'reti-vuote': 'Nessuna rete' }, s, gestori);
  const opzioni = [...pagina.querySelectorAll('select option')];
  assert.deepEqual(opzioni.map((o) => [o.value, o.textContent, o.selected]), [['it', 'it', false], ['us', 'us', true]]);
  assert.equal(pagina.querySelector('[data-lista="controlli"] li').textContent, 'Poca memoria');
  const vuoto = pagina.querySelector('[data-lista="reti"] p[role="status"]');
  assert.equal(vuoto.textContent, 'Nessuna rete');
  assert.equal(pagina.querySelector('pre').textContent, 'uno\n<b>due</b>\n');
  assert.ok(pagina.querySelector('[data-lista="sconosciuta"] template'));
});

test('the error page, progress, step dots and a secret bound to a plain element', async () => {
  const { pagina } = documento();
  const { gestori } = gestoriRegistrati();
  const html = `
    <p id="esito" data-errore="esito"></p><p id="msg" data-testo="errore-messaggio"></p>
    <p id="pw" data-campo="password">da togliere</p>
    <progress data-avanzamento></progress><p id="fase" data-testo="installazione-stato"></p>
    <nav data-puntini></nav>`;
  const s = statoDi({ indice: 3, pagina: 'errore', errore: { codice: 'bios' }, avanzamento: 42, fase: 'pacchetti', dati: { password: 'segreta' } });
  await rendiPagina(pagina, html, { 'errore-bios': 'Serve UEFI', 'fase-pacchetti': 'Pacchetti', 'lingua-titolo': 'Lingua' }, s, gestori);
  assert.equal(pagina.querySelector('#esito').textContent, 'Serve UEFI');
  assert.equal(pagina.querySelector('#esito').hidden, false);
  assert.equal(pagina.querySelector('#msg').textContent, 'Serve UEFI');
  assert.equal(pagina.querySelector('#pw').textContent, '');
  assert.equal(pagina.querySelector('progress').value, 42);
  assert.equal(pagina.querySelector('progress').getAttribute('aria-valuenow'), '42');
  assert.equal(pagina.querySelector('#fase').textContent, 'Pacchetti');
  const puntini = [...pagina.querySelectorAll('nav span')];
  assert.deepEqual(puntini.map((p) => p.getAttribute('aria-label')), ['benvenuto', 'Lingua', 'rete', 'disco', 'riepilogo']);
  assert.ok(puntini.every((p) => !p.hasAttribute('aria-current')), 'the error page is not a step');
});

test('connetti waits for a chosen network, whatever its name, and has nothing to do once on it', async () => {
  const reti = [{ ssid: 'Casa', protetta: true, attiva: false }, { ssid: 'Ufficio', protetta: true, attiva: true }];
  const casi = [
    [undefined, true],
    ['', true],
    ['Casa', false],
    ['0', false],
    ['false', false],
    ['Ufficio', true],
  ];
  for (const [ssid, spento] of casi) {
    const { pagina } = documento();
    const { gestori } = gestoriRegistrati();
    const s = statoDi({ indice: 2, dati: ssid === undefined ? {} : { ssid }, liste: { reti } });
    await rendiPagina(pagina, '<h1>Rete</h1><button id="c" data-azione="connetti">Connetti</button>', {}, s, gestori);
    const bottone = pagina.querySelector('#c');
    assert.equal(bottone.disabled, spento, JSON.stringify(ssid));
    assert.equal(bottone.getAttribute('aria-disabled'), String(spento), JSON.stringify(ssid));
  }
});

test('a translation that arrives after a newer refresh asked for its own never replaces the newer text', async () => {
  // A text and a field's error, each taking an argument; the older refresh's answers come last.
  const html = `<h1>Rete</h1><p id="testo" data-testo="rete-connessione" data-arg-ssid="ssid"></p>
    <input data-campo="nome_utente"><p id="errore" data-errore="nome_utente" data-arg-caratteri="nome_utente_caratteri"></p>`;
  const risposte = [];
  const traduci = (chiave, argomenti) => {
    const risposta = rimandato();
    risposte.push(() => risposta.risolvi(`${chiave}:${Object.values(argomenti)}`));
    return risposta.promessa;
  };
  const stato = (nome_utente, ssid) => statoDi({ indice: 2, dati: { ssid, nome_utente }, errori: { nome_utente: 'nome_utente_non_valido' } });
  const { pagina } = documento();
  const vecchio = rendiPagina(pagina, html, {}, stato('Ada!', 'Vecchia'), { traduci });
  const nuovo = aggiornaPagina(pagina, {}, stato('Ada?', 'Nuova'), { traduci });
  for (const risolvi of risposte.reverse()) risolvi();
  await Promise.all([vecchio, nuovo]);
  assert.equal(pagina.querySelector('#testo').textContent, 'rete-connessione:Nuova');
  assert.equal(pagina.querySelector('#errore').textContent, 'errore-nome_utente_caratteri:?');
});
