// Work in flight belongs to the session that started it. Whatever outlives a click (a submit
// waiting for its reply, a busy button, an upload, a dialog waiting for its answer, a step set for
// later, a step waiting for an outside library) is registered here with what ends it; a sign-out or a switch of community ends them all at once, so none of
// it reaches the next user or the next community. No feature keeps its own list.
import { alDejarLaComunidad } from './limpieza.js';
import { sesionActual, esSesionActual } from './store.js';

const vivos = new Set();

// Registers work of the current session; `terminar` undoes what it shows or holds (a button back
// as it was, a request aborted, a dialog answered "no"). Yields `soltar()`, which the work calls
// when it ends by itself; after that `terminar` never runs.
export function enCurso(terminar) {
  const entrada = { terminar };
  vivos.add(entrada);
  return () => {
    vivos.delete(entrada);
  };
}

// Whether the session that `marca` (from `marcaDeSesion()`) was taken in is still the current one:
// for work that resumes after an await outside the call helper (a module or a library arriving).
export function marcaDeSesion() {
  const marca = sesionActual();
  return () => esSesionActual(marca);
}

// What an await of an ended session gets: a promise that never settles, so the code after it
// never runs (nothing is rendered, sent or told), as for a reply of an ended session (api.js).
export const NUNCA = () => new Promise(() => {});

// `promesa` as it settles while `vigente()` holds; once it does not, it never settles.
export function mientrasValga(vigente, promesa) {
  return Promise.resolve(promesa).then(
    (valor) => (vigente() ? valor : NUNCA()),
    (error) => (vigente() ? Promise.reject(error) : NUNCA()),
  );
}

// For a step that resumes after an outside answer (a library, the browser, a feature's code):
// `const seguir = enLaSesion(); … await seguir(promesa)` resumes only while the session that
// called `enLaSesion()` holds. Its failure too is dropped with it: no one is told.
export function enLaSesion() {
  const vigente = marcaDeSesion();
  return (promesa) => mientrasValga(vigente, promesa);
}

// `paso` after `ms` ms (a timer) as work of the current session: a sign-out or a switch of
// community before then cancels it, and runs `siAcaba` instead when given (a step that undoes
// what the session showed, as a highlight taken off, must still happen). Yields the function
// that cancels it. Features set no timer of their own (the lint says so).
export function trasUnRato(paso, ms, siAcaba) {
  let id;
  const soltar = enCurso(() => {
    clearTimeout(id);
    siAcaba?.();
  });
  id = setTimeout(() => {
    soltar();
    paso();
  }, ms);
  return () => {
    soltar();
    clearTimeout(id);
  };
}

function terminarTodo() {
  const todos = [...vivos];
  vivos.clear();
  for (const { terminar } of todos) {
    try {
      terminar();
    } catch (error) {
      console.error('Error al terminar una tarea en curso:', error);
    }
  }
}

alDejarLaComunidad(terminarTodo);
