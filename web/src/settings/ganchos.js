// Hooks between this feature and the rest of the page.
import { alCerrarSesion } from '../core/session.js';

// Operations of views that arrive later (pending fees, the WhatsApp strip, the notice dialog)
// are called only once their module has set them on window.
export function llamarSiExiste(nombre, ...argumentos) {
  const funcion = window[nombre];
  return typeof funcion === 'function' ? funcion(...argumentos) : undefined;
}

// The session module imports the feature modules, so it is not ready while they are evaluated:
// each loader registers its clean-up on first use instead (nothing to clean before a load).
const registradas = new Set();

export function limpiarAlCerrarSesion(limpiar) {
  if (registradas.has(limpiar)) return;
  registradas.add(limpiar);
  alCerrarSesion(limpiar);
}
