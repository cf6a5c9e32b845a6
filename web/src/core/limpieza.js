// What each feature must wipe when the user signs out (counters, fields filled in place).
// Kept apart from the session module, which imports the features: this way a feature can
// register its clean-up while its module loads.
const limpiezas = [];

export function alCerrarSesion(limpiar) {
  limpiezas.push(limpiar);
}

export function ejecutarLimpiezas() {
  for (const limpiar of limpiezas) {
    try {
      limpiar();
    } catch (error) {
      console.error('Error al limpiar la vista:', error);
    }
  }
}
