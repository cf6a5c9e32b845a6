// What the page wipes when it stops showing a community: at sign-out, and when the operator
// switches to another community. The core's own modules register here as they load; the
// features' clean-ups are registered by the composition root (src/app/ganchos.js).
import { reiniciarEstado, reiniciarEstadoDeComunidad } from './store.js';

const deLaComunidad = [];
const deLaSesion = [];

// Whatever shows or holds one community's records (panels, counters, badges, filters, dialogs,
// requests in flight): run at sign-out and at every switch of community.
export function alDejarLaComunidad(limpiar) {
  deLaComunidad.push(limpiar);
}

// What belongs to the signed-in user whatever community he works in (the operator's back office
// and switcher): a switch keeps it, a sign-out wipes it.
export function alCerrarSesion(limpiar) {
  deLaSesion.push(limpiar);
}

function ejecutar(limpiezas) {
  for (const limpiar of limpiezas) {
    try {
      limpiar();
    } catch (error) {
      console.error('Error al limpiar la vista:', error);
    }
  }
}

// Containers drawn whole from a community's records carry the attribute data-limpiar-al-salir.
function vaciarContenedores() {
  if (typeof document === 'undefined') return;
  document.querySelectorAll('[data-limpiar-al-salir]').forEach((el) => el.replaceChildren());
}

// A switch of community: the store and every view forget the community left; the caller then
// loads the new one.
export function dejarLaComunidad() {
  reiniciarEstadoDeComunidad();
  vaciarContenedores();
  ejecutar(deLaComunidad);
}

// A sign-out: all of the above, and what belonged to the user who left.
export function limpiarAlCerrarSesion() {
  reiniciarEstado();
  vaciarContenedores();
  ejecutar(deLaComunidad);
  ejecutar(deLaSesion);
}
