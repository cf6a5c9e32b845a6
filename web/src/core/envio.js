// One request at a time per form: every submit of the page (a form, or a button that posts) goes
// through `sinEnvioDoble`, so a double click or a second Enter while the first request is on its
// way sends nothing, and the answer the user reads is the first request's. Buttons keep the look
// their feature gives them (some stay enabled on purpose).
import { enCurso as registrarEnCurso } from './encurso.js';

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

// `manejador` wrapped: while a call with the same key has not settled, another does nothing.
// `clave` (the call's arguments -> a text) groups calls that count as the same form.
// `eleccion`: the handler applies a choice among several (a community in a selector), where the
// last choice wins: only a repeat of the latest choice is a double submit, and going back to an
// earlier one while it is still on its way is a new choice.
export function sinEnvioDoble(manejador, { clave = clavePorDefecto, eleccion = false } = {}) {
  return function enviar(...argumentos) {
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
    // A request of a session that ended never settles for its caller (api.js drops its reply):
    // the submit is work of its session, so a sign-out or a switch frees the form again.
    const liberar = () => {
      const actuales = enCurso.get(manejador);
      if (actuales?.get(k) === marca) actuales.delete(k);
    };
    const olvidar = registrarEnCurso(liberar);
    const soltar = () => {
      olvidar();
      liberar();
    };
    let resultado;
    try {
      resultado = manejador.apply(this, argumentos);
    } catch (error) {
      soltar();
      throw error;
    }
    Promise.resolve(resultado).then(soltar, soltar);
    return resultado;
  };
}

// The same for a table of handlers (what a feature puts on window).
export function sinEnviosDobles(manejadores) {
  return Object.fromEntries(Object.entries(manejadores).map(([nombre, fn]) => [nombre, sinEnvioDoble(fn)]));
}
