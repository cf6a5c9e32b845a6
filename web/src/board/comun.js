// What the three views of the board share: the engine-locale dates and the red line.
import { escaparHtml } from '../core/escape.js';

// A date (or date and time) in the engine's own locale; empty when missing or unreadable.
export function fechaMotor(iso, conHora = false) {
  if (!iso) return '';
  const fecha = new Date(iso);
  if (Number.isNaN(fecha.getTime())) return '';
  return conHora ? fecha.toLocaleString() : fecha.toLocaleDateString();
}

export function htmlLineaRoja(texto) {
  return `<p class="col-span-full text-center text-red-500 font-medium py-10">${escaparHtml(texto)}</p>`;
}
