"""Between the wizard and the simulated service, for the failures that the simulated machine never
has: a Wi-Fi search that fails, a Wi-Fi password that is wrong, a network that does not answer in
time. Every line passes on unchanged in both directions, except a request whose method the test
has named in a file of the folder:

- `rifiuta-<metodo>`: the request is answered here, once, with the failure the file holds (a JSON
  object with `codice` and, when the service would give one, `dettaglio`), shaped as the service
  shapes its error replies; the file is then gone. It never reaches the service.
- `ritarda-<metodo>`: the request waits that many seconds (the file's text) before it goes on,
  as behind a slow command of the service; the file stays until the test removes it.

Arguments: <socket for the wizard> <socket of the service> <folder of the files>
Runs until it is ended by a signal. Prints nothing: what passes through may hold secrets.
"""

import json
import os
import socket
import sys
import threading
import time


def rifiuto(cartella, metodo):
    """The failure named for `metodo`, taken once, or None."""
    file = os.path.join(cartella, f'rifiuta-{metodo}')
    preso = file + '.preso'
    try:
        os.rename(file, preso)
    except OSError:
        return None
    try:
        with open(preso, encoding='utf-8') as f:
            errore = json.load(f)
    finally:
        os.unlink(preso)
    return errore


def ritardo(cartella, metodo):
    try:
        with open(os.path.join(cartella, f'ritarda-{metodo}'), encoding='utf-8') as f:
            return float(f.read().strip() or '0')
    except (OSError, ValueError):
        return 0.0


def collega(cliente, servizio_percorso, cartella):
    servizio = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        servizio.connect(servizio_percorso)
    except OSError:
        cliente.close()
        servizio.close()
        return
    scrittura = threading.Lock()

    def chiudi_entrambi():
        for s in (cliente, servizio):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def al_cliente(riga):
        with scrittura:
            cliente.sendall(riga)

    def dal_servizio():
        try:
            for riga in servizio.makefile('rb'):
                al_cliente(riga)
        except OSError:
            pass
        # The service went away: so does the wizard's connection, as it would without us.
        chiudi_entrambi()

    threading.Thread(target=dal_servizio, daemon=True).start()
    try:
        for riga in cliente.makefile('rb'):
            try:
                richiesta = json.loads(riga)
            except ValueError:
                richiesta = None
            metodo = richiesta.get('metodo') if isinstance(richiesta, dict) else None
            if isinstance(metodo, str) and metodo.isidentifier():
                attesa = ritardo(cartella, metodo)
                if attesa > 0:
                    time.sleep(attesa)
                errore = rifiuto(cartella, metodo)
                if errore is not None:
                    errore = dict(errore, messaggio=f'errore-{errore.get("codice")}')
                    risposta = {'errore': errore, 'id': richiesta.get('id')}
                    al_cliente(json.dumps(risposta, sort_keys=True, separators=(',', ':'), ensure_ascii=False)
                               .encode('utf-8') + b'\n')
                    continue
            servizio.sendall(riga)
    except OSError:
        pass
    chiudi_entrambi()
    for s in (cliente, servizio):
        s.close()


def main():
    if len(sys.argv) != 4:
        print('uso: intermediario.py <socket del wizard> <socket del servizio> <cartella>', file=sys.stderr)
        return 2
    ascolto_percorso, servizio_percorso, cartella = sys.argv[1:]
    if os.path.exists(ascolto_percorso):
        os.unlink(ascolto_percorso)
    ascolto = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    ascolto.bind(ascolto_percorso)
    ascolto.listen(32)
    while True:
        cliente, _ = ascolto.accept()
        threading.Thread(target=collega, args=(cliente, servizio_percorso, cartella), daemon=True).start()


if __name__ == '__main__':
    sys.exit(main())
