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

// Containers drawn whole from a community's records carry the attribute data-limpiar-al-salir;
// what shows only once the user's records say so (a prompt on the wall) carries
// data-ocultar-al-salir and waits, hidden, for the next user's records.
function vaciarContenedores() {
  if (typeof document === 'undefined') return;
  document.querySelectorAll('[data-limpiar-al-salir]').forEach((el) => el.replaceChildren());
  document.querySelectorAll('[data-ocultar-al-salir]').forEach((el) => el.classList.add('hidden'));
}

// The login form keeps what the sign-in remembers (the e-mail); every other form goes back to
// the values of its markup, typed passwords included.
const FORMULARIO_CONSERVADO = 'login-form';

function valorInicial(campo) {
  if (campo instanceof HTMLSelectElement) {
    let alguna = false;
    for (const opcion of campo.options) {
      opcion.selected = opcion.defaultSelected;
      alguna ||= opcion.defaultSelected;
    }
    if (!alguna && !campo.multiple && campo.options.length) campo.selectedIndex = 0;
  } else if (campo.type === 'checkbox' || campo.type === 'radio') {
    campo.checked = campo.defaultChecked;
  } else if (campo.type === 'file') {
    campo.value = '';
  } else {
    campo.value = campo.defaultValue;
  }
}

// Every form but the login's, and every field outside a form (filters, period choices), as a
// fresh page has them: nothing one user typed or chose stays for the next user or community.
function reiniciarCampos() {
  if (typeof document === 'undefined') return;
  for (const formulario of document.querySelectorAll('form')) {
    if (formulario.id !== FORMULARIO_CONSERVADO) formulario.reset();
  }
  document.querySelectorAll('input, select, textarea').forEach((campo) => {
    if (!campo.form) valorInicial(campo);
  });
}

// A switch of community: the store and every view forget the community left; the caller then
// loads the new one.
export function dejarLaComunidad() {
  reiniciarEstadoDeComunidad();
  vaciarContenedores();
  reiniciarCampos();
  ejecutar(deLaComunidad);
}

// A sign-out: all of the above, and what belonged to the user who left.
export function limpiarAlCerrarSesion() {
  reiniciarEstado();
  vaciarContenedores();
  reiniciarCampos();
  ejecutar(deLaComunidad);
  ejecutar(deLaSesion);
}
