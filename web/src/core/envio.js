// One request at a time per form: every submit of the page (a form, or a button that posts) goes
// through `sinEnvioDoble`, so a double click or a second Enter while the first request is on its
// way sends nothing, and the answer the user reads is the first request's.
// A form's submit is held by the form itself, whatever its handler's arguments: while it is on its
// way the form's submit buttons show it (busy and disabled, unless the feature shows its own
// progress), a second submit is refused with a word, and what the feature does after a success
// to the dialog (close it, empty it) waits on `siSigueIgual`: a dialog reopened or edited since
// holds another text, which the first request's end must not take away.
import { enCurso as registrarEnCurso } from './encurso.js';
import { ocuparBoton } from './progreso.js';
import { mostrarMensaje } from './toast.js';

export const HTML_ENVIANDO = '<i class="fa-solid fa-circle-notch fa-spin"></i> Enviando...';
export const TEXTO_ENVIO_EN_CURSO = 'Espera: aún se está enviando el formulario anterior';

// Per handler, the keys of the submits in flight, each with its own mark.
const enCurso = new Map();
// Per handler of a choice, the key of its latest call.
const ultimas = new Map();

// By default a submit is told apart by its plain arguments (a record's id): deleting one record
// does not hold back the deletion of another. Events and elements are not part of the key.
function clavePorDefecto(...argumentos) {
  return JSON.stringify(argumentos.filter((a) => a === null || (typeof a !== 'object' && typeof a !== 'function')));
}

// A dropped submit event must not fall back to the browser's own form submission.
export function retenerEnvio(argumentos) {
  for (const a of argumentos) {
    if (a && a.type === 'submit' && typeof a.preventDefault === 'function') a.preventDefault();
  }
}

// The form a submit event is for, or null when the call is not a form's submit.
function formularioDe(argumentos) {
  for (const a of argumentos) {
    if (a && a.type === 'submit' && a.target?.tagName === 'FORM') return a.target;
  }
  return null;
}

// The form's submit buttons, inside it or tied to it by their `form` attribute.
function botonesDeEnvio(formulario) {
  return [...formulario.elements].filter((el) => el.type === 'submit');
}

// Runs `manejador` as a submit in flight until what it yields settles; `liberar` then frees its
// place. A request of a session that ended never settles for its caller (api.js drops its
// reply): the submit is work of its session, so a sign-out or a switch frees it too.
// `trasElPrimerPaso` runs once the handler's synchronous part has.
function enVuelo(liberar, manejador, esto, argumentos, trasElPrimerPaso) {
  const olvidar = registrarEnCurso(liberar);
  const soltar = () => {
    olvidar();
    liberar();
  };
  let resultado;
  try {
    resultado = manejador.apply(esto, argumentos);
  } catch (error) {
    soltar();
    throw error;
  }
  trasElPrimerPaso?.();
  Promise.resolve(resultado).then(soltar, soltar);
  return resultado;
}

// Per form in flight, its end; per submit event, whether its form has been edited or reset since.
const formulariosEnCurso = new WeakMap();
const envios = new WeakMap();
const CAMBIOS = ['input', 'change', 'reset'];

function enviarFormulario(formulario, manejador, esto, argumentos) {
  if (formulariosEnCurso.has(formulario)) {
    retenerEnvio(argumentos);
    mostrarMensaje(TEXTO_ENVIO_EN_CURSO, 'error');
    return undefined;
  }
  const envio = { cambiado: false };
  const marcarCambio = () => { envio.cambiado = true; };
  envios.set(argumentos.find((a) => a?.target === formulario), envio);
  for (const s of CAMBIOS) formulario.addEventListener(s, marcarCambio, true);
  let restaurar = [];
  const liberar = () => {
    if (formulariosEnCurso.get(formulario) !== liberar) return;
    formulariosEnCurso.delete(formulario);
    for (const s of CAMBIOS) formulario.removeEventListener(s, marcarCambio, true);
    for (const r of restaurar) r();
  };
  formulariosEnCurso.set(formulario, liberar);
  // The buttons are taken after the handler's first step, so a feature's own progress text stays.
  return enVuelo(liberar, manejador, esto, argumentos, () => {
    // (A session ended by the handler's first step has freed the form already.)
    if (formulariosEnCurso.get(formulario) !== liberar) return;
    restaurar = botonesDeEnvio(formulario).map((boton) => ocuparBoton(boton, HTML_ENVIANDO));
  });
}

// `paso` (what a success does to the form's dialog: close it, empty it) as a function that runs
// only while the form still holds what `evento` sent: not after the user edited it or reopened
// its dialog (which resets it). A call outside a form's submit always runs.
export function siSigueIgual(evento, paso) {
  return (...argumentos) => {
    if (envios.get(evento)?.cambiado) return undefined;
    return paso(...argumentos);
  };
}

// `manejador` wrapped: while a call with the same key has not settled, another does nothing.
// A form's submit is keyed by its form (above); other calls by `clave` (the call's arguments ->
// a text), which groups calls that count as the same action.
// `eleccion`: the handler applies a choice among several (a community in a selector), where the
// last choice wins: only a repeat of the latest choice is a double submit, and going back to an
// earlier one while it is still on its way is a new choice.
export function sinEnvioDoble(manejador, { clave = clavePorDefecto, eleccion = false } = {}) {
  return function enviar(...argumentos) {
    const formulario = formularioDe(argumentos);
    if (formulario) return enviarFormulario(formulario, manejador, this, argumentos);
    const k = String(clave(...argumentos));
    let propios = enCurso.get(manejador);
    const repetida = eleccion ? ultimas.get(manejador) === k : true;
    if (eleccion) ultimas.set(manejador, k);
    if (repetida && propios?.has(k)) {
      retenerEnvio(argumentos);
      return undefined;
    }
    if (!propios) {
      propios = new Map();
      enCurso.set(manejador, propios);
    }
    const marca = {};
    propios.set(k, marca);
    const liberar = () => {
      const actuales = enCurso.get(manejador);
      if (actuales?.get(k) === marca) actuales.delete(k);
    };
    return enVuelo(liberar, manejador, this, argumentos);
  };
}

// The same for a table of handlers (what a feature puts on window).
export function sinEnviosDobles(manejadores) {
  return Object.fromEntries(Object.entries(manejadores).map(([nombre, fn]) => [nombre, sinEnvioDoble(fn)]));
}
