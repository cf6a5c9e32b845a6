// Modal dialogs: the house style of SweetAlert2 dialogs, the confirmation and information
// dialogs, and the open/close convention of the feature dialogs ("modal-..." overlays).
// A feature dialog closes only by its own buttons (its cross, "Cancelar", a successful action):
// no key and no click on the overlay closes it, so a stray Escape never loses what the user typed.
// The confirmation dialogs are the library's, and keep its Escape and click outside (a "no").
// A dialog belongs to the session that asked: one asked before a sign-out or a switch is never
// shown, and one on screen then is closed, its answer a "no".
import { alDejarLaComunidad } from './limpieza.js';
import { enCurso, marcaDeSesion } from './encurso.js';
import { importarConReintento } from './trozos.js';
import { avisarFalloDeCarga } from './router.js';

// The dialog library (script and style sheet) loads with the first dialog, so it stays off the
// path to the first paint of the login screen. A load that failed is forgotten, so that the next
// dialog fetches it again (under fresh addresses where the engine keeps the failure).
let biblioteca = null;

function cargarBiblioteca() {
  biblioteca ??= importarConReintento('swal', () => import('./swal.js')).then(
    (m) => m.default,
    (error) => {
      biblioteca = null;
      throw error;
    },
  );
  return biblioteca;
}

// What a dialog of an ended session yields: the library's own answer to a dialog closed unanswered.
const SIN_RESPUESTA = Object.freeze({ isConfirmed: false, isDenied: false, isDismissed: true });

// A dialog whose library did not arrive is told to the user and answered as closed unanswered: a
// question never counts as a "yes" it could not ask.
export async function abrirDialogo(opciones) {
  const vigente = marcaDeSesion();
  let Swal;
  try {
    Swal = await cargarBiblioteca();
  } catch (error) {
    if (vigente()) avisarFalloDeCarga(error);
    return SIN_RESPUESTA;
  }
  if (!vigente()) return SIN_RESPUESTA;
  let terminado = false;
  const soltar = enCurso(() => {
    terminado = true;
    Swal.close();
  });
  try {
    const resultado = await Swal.fire(opciones);
    return terminado ? SIN_RESPUESTA : resultado;
  } finally {
    soltar();
  }
}

const BOTON_CONFIRMAR = 'bg-brand-600 hover:bg-brand-700 text-white font-bold px-6 py-2.5 rounded-xl text-xs transition focus:ring-0';
const BOTON_CANCELAR = 'bg-gray-100 hover:bg-gray-200 text-gray-700 font-bold px-6 py-2.5 rounded-xl text-xs transition focus:ring-0';

// Options shared by every dialog of the page (pass them to `abrirDialogo`). Record text goes in `text`/`title`, which
// SweetAlert2 sets as text; only fixed markup of our own may go in `html`.
export function estiloDialogo({ conCancelar = false, popup = 'rounded-3xl p-6 font-sans', confirmar = BOTON_CONFIRMAR } = {}) {
  const opciones = {
    buttonsStyling: false,
    confirmButtonColor: '#2563eb',
    customClass: {
      popup,
      title: 'text-lg font-black text-gray-900 tracking-tight',
      htmlContainer: 'text-xs text-gray-500 leading-normal mt-2',
      confirmButton: conCancelar ? `${confirmar} mr-2` : confirmar,
      cancelButton: BOTON_CANCELAR,
    },
  };
  if (conCancelar) opciones.cancelButtonColor = '#6b7280';
  return opciones;
}

export async function mostrarConfirmacion(titulo, texto = '') {
  const resultado = await abrirDialogo({
    ...estiloDialogo({ conCancelar: true }),
    title: titulo,
    text: texto,
    icon: 'warning',
    showCancelButton: true,
    confirmButtonText: 'Sí, confirmar',
    cancelButtonText: 'Cancelar',
  });
  return resultado.isConfirmed === true;
}

export async function mostrarAlerta(titulo, texto = '', icono = 'info') {
  await abrirDialogo({ ...estiloDialogo(), title: titulo, text: texto, icon: icono, confirmButtonText: 'Entendido' });
}

// Animated dialogs: the overlay shows, then 10 ms later its card grows from 95 %; closing
// shrinks the card and hides the overlay after `retardo` ms (300 or 200, per dialog).
// Each overlay keeps its one pending step: opening cancels a close still under way (a dialog
// reopened within its closing delay stays open) and closing cancels a grow not yet made.
const pasosPendientes = new Map();
// Overlays open, with the way each one is hidden at once (animated ones shrink their card too).
const abiertos = new Map();

function programar(idModal, paso, retardo) {
  clearTimeout(pasosPendientes.get(idModal));
  pasosPendientes.set(idModal, setTimeout(() => {
    pasosPendientes.delete(idModal);
    paso();
  }, retardo));
}

function cancelarPaso(idModal) {
  clearTimeout(pasosPendientes.get(idModal));
  pasosPendientes.delete(idModal);
}

export function abrirModal(idModal, idTarjeta = `${idModal}-content`) {
  const modal = document.getElementById(idModal);
  const tarjeta = document.getElementById(idTarjeta);
  if (!modal) return;
  modal.classList.remove('hidden');
  abiertos.set(idModal, { animado: true, idTarjeta });
  programar(idModal, () => tarjeta && tarjeta.classList.remove('scale-95'), 10);
}

export function cerrarModal(idModal, retardo = 300, idTarjeta = `${idModal}-content`) {
  const modal = document.getElementById(idModal);
  const tarjeta = document.getElementById(idTarjeta);
  if (!modal) return;
  if (tarjeta) tarjeta.classList.add('scale-95');
  abiertos.delete(idModal);
  programar(idModal, () => modal.classList.add('hidden'), retardo);
}

// Plain dialogs (residents, back office, receipts): the overlay's "hidden" alone.
export function mostrarModal(idModal) {
  const modal = document.getElementById(idModal);
  if (!modal) return;
  cancelarPaso(idModal);
  modal.classList.remove('hidden');
  abiertos.set(idModal, { animado: false });
}

export function ocultarModal(idModal) {
  cancelarPaso(idModal);
  abiertos.delete(idModal);
  document.getElementById(idModal)?.classList.add('hidden');
}

// Leaving a community (sign-out or switch): every overlay hidden at once, nothing left pending.
function cerrarTodosLosModales() {
  // A dialog still shrinking is hidden now: its pending step goes with the others.
  for (const [id, paso] of pasosPendientes) {
    clearTimeout(paso);
    document.getElementById(id)?.classList.add('hidden');
  }
  pasosPendientes.clear();
  for (const [id, abierto] of abiertos) {
    document.getElementById(id)?.classList.add('hidden');
    if (abierto.animado) document.getElementById(abierto.idTarjeta)?.classList.add('scale-95');
  }
  abiertos.clear();
}

alDejarLaComunidad(cerrarTodosLosModales);
