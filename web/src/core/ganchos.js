// Points where the composition root (src/app/) plugs the features into what happens in the
// core or in another feature. Whoever owns the moment calls `avisar`; it never imports the
// modules that listen, so dependencies keep pointing one way.
export function crearPunto() {
  const registrados = [];
  return {
    registrar(fn) {
      registrados.push(fn);
    },
    // Every listener at once, in the order of registration; the result settles when all of
    // theirs have (a listener whose steps depend on each other awaits them itself).
    avisar(...argumentos) {
      return Promise.all(registrados.map((fn) => fn(...argumentos)));
    },
  };
}

// A login or an activation has just shown the shell.
export const trasIniciarSesion = crearPunto();
// The page starts with a stored session the back end still accepts (gets the address's parameters).
export const alArrancarConSesion = crearPunto();
// The operator switched community and the page forgot the one left: load the new one.
export const trasCambiarDeComunidad = crearPunto();
// The header has just drawn an operator's chrome, with its community selector.
export const alMostrarSelectorDeOperador = crearPunto();
