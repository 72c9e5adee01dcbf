// Entry point of the page shell: start the runtime, or say plainly that it could not start.

import { avviaApplicazione } from './bootstrap.js';

try {
  await avviaApplicazione();
} catch {
  const stato = document.getElementById('stato-runtime');
  if (stato) {
    stato.textContent = 'Impossibile avviare Lumora. Riprova.';
    stato.hidden = false;
  }
}
