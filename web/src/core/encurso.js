// Work in flight belongs to the session that started it. Whatever outlives a click (a submit
// waiting for its reply, a busy button, an upload, a dialog waiting for its answer) is registered
// here with what ends it; a sign-out or a switch of community ends them all at once, so none of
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
