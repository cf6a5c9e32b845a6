// What the three views of the board share: the engine-locale dates.

// A date (or date and time) in the engine's own locale; empty when missing or unreadable.
export function fechaMotor(iso, conHora = false) {
  if (!iso) return '';
  const fecha = new Date(iso);
  if (Number.isNaN(fecha.getTime())) return '';
  return conHora ? fecha.toLocaleString() : fecha.toLocaleDateString();
}
