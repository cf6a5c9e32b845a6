// Money and date formatting shared by every view.

function aNumero(valor) {
  const n = typeof valor === 'number' ? valor : parseFloat(valor);
  return Number.isFinite(n) ? n : 0;
}

// es-ES with at least two decimals (a third one when the amount has it) and " €".
// `exacto` gives exactly two, as the balance card and the back office's figures show.
export function formatearMoneda(valor, { exacto = false } = {}) {
  const texto = aNumero(valor).toLocaleString('es-ES', {
    minimumFractionDigits: 2,
    maximumFractionDigits: exacto ? 2 : 3,
  });
  return `${texto} €`;
}

// es-ES date of an ISO text; empty text when there is none or it is unreadable.
export function formatearFecha(iso, opciones = { day: '2-digit', month: '2-digit', year: 'numeric' }) {
  if (!iso) return '';
  const fecha = new Date(iso);
  return Number.isNaN(fecha.getTime()) ? '' : fecha.toLocaleDateString('es-ES', opciones);
}

// Date fields filled by default take today as a UTC calendar date (yyyy-mm-dd).
export function fechaHoyUTC(ahora = new Date()) {
  return ahora.toISOString().slice(0, 10);
}

// A count with its noun, singular for exactly one: "1 día", "3 días", "0 vencidos".
export function contar(n, singular, plural) {
  return `${n} ${Number(n) === 1 ? singular : plural}`;
}

// "Sin fecha" without a date; "--" for one that cannot be read (never the engine's "Invalid Date").
export function formatearTiempoRelativo(fecha, ahora = Date.now()) {
  if (!fecha) return 'Sin fecha';
  const momento = new Date(fecha);
  if (Number.isNaN(momento.getTime())) return '--';
  const segundos = Math.floor((ahora - momento.getTime()) / 1000);
  if (segundos < 60) return 'Hace un momento';
  if (segundos < 3600) return `Hace ${Math.floor(segundos / 60)} min`;
  if (segundos < 86400) return `Hace ${Math.floor(segundos / 3600)} h`;
  if (segundos < 2592000) return `Hace ${contar(Math.floor(segundos / 86400), 'día', 'días')}`;
  return momento.toLocaleDateString('es-ES', { day: 'numeric', month: 'short', year: 'numeric' });
}
