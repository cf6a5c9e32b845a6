// Buttons that show progress while their request runs: disabled with a progress text, then back
// as they were. A request of a session that ended never comes back (api.js drops its reply), so
// the button is registered as work in flight: a sign-out or a switch of community puts it back.
import { enCurso } from './encurso.js';

// Buttons busy now, with how each is put back.
const ocupados = new Map();

// `boton` (may be null) disabled, showing `htmlProgreso` (null keeps its content); yields the
// function that puts it back. A button already busy stays as it is and is put back by its first
// holder.
export function ocuparBoton(boton, htmlProgreso) {
  if (!boton || ocupados.has(boton)) return () => {};
  const anterior = boton.innerHTML;
  if (htmlProgreso !== null) boton.innerHTML = htmlProgreso;
  const puesto = boton.innerHTML;
  let soltar = () => {};
  const restaurar = () => {
    if (ocupados.get(boton) !== restaurar) return;
    ocupados.delete(boton);
    soltar();
    // A label the feature wrote meanwhile (a dialog reopened for another purpose) stays.
    if (htmlProgreso !== null && boton.innerHTML === puesto) boton.innerHTML = anterior;
    boton.disabled = false;
    boton.removeAttribute('aria-busy');
  };
  soltar = enCurso(restaurar);
  ocupados.set(boton, restaurar);
  boton.disabled = true;
  boton.setAttribute('aria-busy', 'true');
  return restaurar;
}

// Runs `tarea()` with `boton` in progress; yields what the task yields.
export async function mientrasEnvia(boton, htmlProgreso, tarea) {
  const restaurar = ocuparBoton(boton, htmlProgreso);
  try {
    return await tarea();
  } finally {
    restaurar();
  }
}
