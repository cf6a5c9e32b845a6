// Cutting a facility's day into bookable slots: pure functions of the facility record, the date
// and that day's bookings, so the grid can be checked without a page.

// Weekday keys of a schedule, indexed by the calendar's day number (Sunday = 0).
export const DIAS_POR_NUMERO = ['domingo', 'lunes', 'martes', 'miercoles', 'jueves', 'viernes', 'sabado'];

// "HH:MM" (seconds, when present, are ignored) to minutes since midnight.
export function aMinutos(hora) {
  const [h, m] = String(hora).split(':');
  return Number(h) * 60 + Number(m);
}

export function aHora(minutos) {
  const h = Math.floor(minutos / 60);
  const m = minutos % 60;
  return `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}`;
}

// The weekday key of a yyyy-mm-dd date, read as a local calendar date.
export function claveDia(fecha) {
  return DIAS_POR_NUMERO[new Date(`${fecha}T00:00:00`).getDay()];
}

// Today as the local calendar date, yyyy-mm-dd: the day the resident is living, which is also
// the day the server's "past" check uses.
export function fechaHoyLocal(ahora = new Date()) {
  const mes = String(ahora.getMonth() + 1).padStart(2, '0');
  const dia = String(ahora.getDate()).padStart(2, '0');
  return `${ahora.getFullYear()}-${mes}-${dia}`;
}

// The day's slots in schedule order: each slice is cut from its start in steps of the slot
// length; a slot is taken when a booking starts before it ends and ends after it starts.
// Today, a slot that has already begun is not free either: the server refuses it.
// A facility without a weekly schedule cannot be cut: that is an error, not a closed day.
export function generarSlotsReserva(instalacion, fecha, reservasDia = [], ahora = new Date()) {
  if (!Array.isArray(instalacion?.horarios)) throw new Error('La instalación no tiene horario semanal');
  const clave = claveDia(fecha);
  const dia = instalacion.horarios.find((h) => h && h.dia === clave);
  if (!dia || !dia.activo || !Array.isArray(dia.tramos) || dia.tramos.length === 0) return [];
  const duracion = Number(instalacion.duracion_minutos) || 60;
  const ocupadas = (reservasDia || []).map((r) => [
    aMinutos(String(r.hora_inicio).slice(0, 5)),
    aMinutos(String(r.hora_fin).slice(0, 5)),
  ]);
  const empezadoHasta = fecha === fechaHoyLocal(ahora) ? ahora.getHours() * 60 + ahora.getMinutes() : -1;
  const slots = [];
  for (const tramo of dia.tramos) {
    let s = aMinutos(tramo.inicio);
    const e = aMinutos(tramo.fin);
    while (s + duracion <= e) {
      const fin = s + duracion;
      const ocupado = s <= empezadoHasta || ocupadas.some(([a, b]) => a < fin && b > s);
      slots.push({ inicio: aHora(s), fin: aHora(fin), ocupado });
      s = fin;
    }
  }
  return slots;
}
