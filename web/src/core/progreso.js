// Buttons that show progress while their request runs: disabled with a progress text, then back
// as they were. A request of a session that ended never comes back (api.js drops its reply), so
// a sign-out or a switch of community puts every such button back itself.
import { alDejarLaComunidad } from './limpieza.js';

const enCurso = new Map();

function restaurar(boton) {
  if (!enCurso.has(boton)) return;
  boton.innerHTML = enCurso.get(boton);
  boton.disabled = false;
  enCurso.delete(boton);
}

// Runs `tarea()` with `boton` (may be null) in progress; yields what the task yields.
export async function mientrasEnvia(boton, htmlProgreso, tarea) {
  if (boton && !enCurso.has(boton)) {
    enCurso.set(boton, boton.innerHTML);
    boton.innerHTML = htmlProgreso;
    boton.disabled = true;
  }
  try {
    return await tarea();
  } finally {
    if (boton) restaurar(boton);
  }
}

alDejarLaComunidad(() => [...enCurso.keys()].forEach(restaurar));
