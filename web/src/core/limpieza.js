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

// Whatever the views fill from records (a list, a counter, a dialog's fields, a banner's text)
// carries the attribute data-limpiar-al-salir and goes back to its markup: its content and its
// attributes as the page had them when it started (a list's loading state, a counter's dash), so
// the next user or community sees that state until its own records arrive, and nothing of the
// previous one stays, shown or hidden. What shows only once the user's records say so (a prompt
// on the wall) carries data-ocultar-al-salir and waits, hidden, for the next user's records.
const marcado = new WeakMap();

// The markup of every marked element, taken once while the page starts, before any record.
export function guardarMarcado(raiz = typeof document === 'undefined' ? null : document) {
  raiz?.querySelectorAll('[data-limpiar-al-salir]').forEach((el) => {
    if (marcado.has(el)) return;
    marcado.set(el, {
      hijos: [...el.childNodes].map((n) => n.cloneNode(true)),
      atributos: [...el.attributes].map(({ name, value }) => [name, value]),
    });
  });
}

function volverAlMarcado(el) {
  const original = marcado.get(el);
  if (!original) {
    el.replaceChildren();
    return;
  }
  for (const { name } of [...el.attributes]) if (!original.atributos.some(([n]) => n === name)) el.removeAttribute(name);
  for (const [name, value] of original.atributos) if (el.getAttribute(name) !== value) el.setAttribute(name, value);
  el.replaceChildren(...original.hijos.map((n) => n.cloneNode(true)));
}

function vaciarContenedores() {
  if (typeof document === 'undefined') return;
  guardarMarcado();
  document.querySelectorAll('[data-limpiar-al-salir]').forEach(volverAlMarcado);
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
// The features' clean-ups run before the markup comes back, so a list one of them draws again
// from the emptied store ("no records") never stands in for the loading state.
export function dejarLaComunidad() {
  reiniciarEstadoDeComunidad();
  ejecutar(deLaComunidad);
  vaciarContenedores();
  reiniciarCampos();
}

// A sign-out: all of the above, and what belonged to the user who left.
export function limpiarAlCerrarSesion() {
  reiniciarEstado();
  ejecutar(deLaComunidad);
  ejecutar(deLaSesion);
  vaciarContenedores();
  reiniciarCampos();
}
