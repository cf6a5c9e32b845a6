// What the bookings view and the facility editor show, as pure functions of the records: the
// facility cards, the user's bookings, the slot grid, the editor's list, weekly schedule and
// usage rows. Every record value goes through escaparHtml; handlers receive positions and ids,
// never names.
import { escaparHtml } from '../core/escape.js';

// ---- shared ----

export const DIAS_SEMANA = ['lunes', 'martes', 'miercoles', 'jueves', 'viernes', 'sabado', 'domingo'];

// A new facility's week, and a new slice: open from 08:00 to 22:00.
export const nuevoTramo = () => ({ inicio: '08:00', fin: '22:00' });
export const horariosPorDefecto = () => DIAS_SEMANA.map((dia) => ({ dia, activo: true, tramos: [nuevoTramo()] }));

// A booking date as a local calendar day (a bare yyyy-mm-dd would be read as UTC midnight,
// which is the day before west of Greenwich).
export function fechaDia(fecha) {
  const texto = String(fecha ?? '').slice(0, 10);
  const d = new Date(`${texto}T00:00:00`);
  return Number.isNaN(d.getTime()) ? null : d;
}

const hora5 = (h) => String(h ?? '').slice(0, 5);

// The name of an entry: a plain name string, or the record's `nombre`.
export const nombreDe = (entrada) => (typeof entrada === 'string' ? entrada : entrada?.nombre ?? '');

// ---- bookings view ----

export function textoLimite(entrada) {
  if (typeof entrada === 'string' || !entrada) return 'Límite: 1 por dia';
  const limite = Number(entrada.limite_reservas ?? entrada.limite) || 1;
  const periodo = entrada.periodo_limite || entrada.periodo || 'dia';
  return `Límite: ${limite} por ${periodo}`;
}

function htmlTarjeta(entrada, indice) {
  const normas = typeof entrada === 'object' && entrada?.normas;
  return `<div class="border border-gray-100 rounded-2xl p-5 flex flex-col hover:shadow-md transition">
  <div class="flex items-center justify-between">
    <span class="w-10 h-10 rounded-xl bg-brand-50 text-brand-600 flex items-center justify-center"><i class="fa-solid fa-calendar-days"></i></span>
    <span class="text-[10px] font-bold uppercase tracking-wide px-2.5 py-1 rounded-md bg-green-50 text-green-700 border border-green-200">Disponible</span>
  </div>
  <h4 class="font-bold text-gray-900 mt-3 break-words">${escaparHtml(nombreDe(entrada))}</h4>
  <p class="text-xs font-medium text-brand-600 mt-1">${escaparHtml(textoLimite(entrada))}</p>
  <p class="text-xs text-gray-500 mt-2 line-clamp-2${normas ? '' : ' italic'}">${normas ? escaparHtml(normas) : 'Sin normas específicas.'}</p>
  <button type="button" onclick="abrirTarjetaReserva(${indice})" class="mt-4 w-full bg-brand-600 hover:bg-brand-700 text-white text-sm font-bold px-4 py-2.5 rounded-xl transition">Reservar ahora</button>
</div>`;
}

export function htmlTarjetasReserva(lista) {
  if (!lista.length) {
    return '<div class="col-span-full border-2 border-dashed border-gray-200 rounded-2xl p-10 text-center text-sm text-gray-400">No hay instalaciones disponibles para reservar.</div>';
  }
  return lista.map(htmlTarjeta).join('');
}

export function htmlMisReservas(lista) {
  if (!lista.length) return '<p class="text-sm text-gray-400 text-center py-6">No tienes reservas activas</p>';
  return lista.map((r) => {
    const dia = fechaDia(r.fecha);
    const fecha = dia ? dia.toLocaleDateString() : String(r.fecha ?? '');
    return `<div class="group flex items-center gap-3 bg-gray-50 rounded-xl p-3">
  <div class="min-w-0 flex-1">
    <p class="text-sm font-bold text-gray-800 truncate">${escaparHtml(r.instalacion)}</p>
    <p class="text-xs text-gray-500">${escaparHtml(fecha)} • ${escaparHtml(hora5(r.hora_inicio))} - ${escaparHtml(hora5(r.hora_fin))}</p>
  </div>
  <button type="button" onclick="cancelarReserva(${Number(r.id)})" title="Cancelar reserva" aria-label="Cancelar reserva" class="opacity-0 group-hover:opacity-100 focus:opacity-100 text-red-500 hover:text-red-700 transition"><i class="fa-regular fa-circle-xmark text-lg"></i></button>
</div>`;
  }).join('');
}

export const HTML_BUSCANDO_HUECOS = '<div class="col-span-full flex flex-col items-center py-8 text-gray-400"><i class="fa-solid fa-circle-notch fa-spin text-xl"></i><p class="text-xs mt-2">Buscando huecos libres...</p></div>';

export const HTML_ERROR_HUECOS = '<p class="col-span-full text-center text-sm text-red-500 font-medium py-6">Error al cargar huecos.</p>';

export const HTML_CERRADO = `<div class="col-span-full flex flex-col items-center text-center py-8 text-gray-400">
  <i class="fa-solid fa-door-closed text-3xl"></i>
  <p class="text-sm font-bold text-gray-600 mt-2">Cerrado este día</p>
  <p class="text-xs mt-1">No hay tramos configurados o activos para este día de la semana.</p>
</div>`;

export function htmlLimiteSuperado(mensaje) {
  return `<div class="col-span-full flex flex-col items-center text-center py-8">
  <i class="fa-solid fa-circle-exclamation text-3xl text-red-500 animate-pulse"></i>
  <p class="text-sm font-bold text-red-600 mt-2">Límite de Reservas Superado</p>
  <p class="text-xs text-gray-500 mt-1">${escaparHtml(mensaje)}</p>
</div>`;
}

export const CLASES_SLOT_LIBRE = ['bg-white', 'text-gray-700', 'border-gray-200', 'hover:border-indigo-400', 'hover:text-indigo-600'];
export const CLASES_SLOT_ELEGIDO = ['bg-indigo-600', 'text-white', 'border-transparent'];

export function htmlSlots(slots) {
  return slots.map(({ inicio, fin, ocupado }) => {
    const horas = `${escaparHtml(inicio)} - ${escaparHtml(fin)}`;
    if (ocupado) {
      return `<div class="rounded-xl border border-gray-200 bg-gray-100 text-gray-400 px-2 py-2 text-center cursor-not-allowed">
  <p class="text-xs font-bold line-through">${horas}</p><p class="text-[10px] font-bold text-red-500">Ocupado</p>
</div>`;
    }
    return `<button type="button" class="slot-reserva-btn rounded-xl border px-2 py-2 text-center transition ${CLASES_SLOT_LIBRE.join(' ')}" onclick="seleccionarSlotReserva(this, '${escaparHtml(inicio)}', '${escaparHtml(fin)}')">
  <p class="text-xs font-bold">${horas}</p><p class="text-[10px] font-bold text-green-600">Disponible</p>
</button>`;
  }).join('');
}

// ---- facility editor ----

export function htmlListaAdmin(lista, idAbierta) {
  if (!lista.length) {
    return '<div class="text-center py-8 text-gray-400"><i class="fa-solid fa-person-swimming text-3xl text-gray-300"></i><p class="text-sm mt-2">No hay instalaciones creadas.</p></div>';
  }
  return lista.map((inst) => {
    const abierta = idAbierta !== null && idAbierta !== undefined && inst.id === idAbierta;
    const aspecto = abierta ? 'bg-brand-50 border-brand-500 text-brand-800' : 'bg-white border-gray-100 text-gray-700 hover:bg-gray-50';
    const icono = abierta ? 'text-brand-600' : 'text-gray-400';
    return `<button type="button" onclick="seleccionarInstalacionAdmin(${Number(inst.id)})" class="w-full flex items-center gap-3 px-4 py-3 rounded-xl border text-left text-sm font-bold transition ${aspecto}"><i class="fa-solid fa-person-swimming ${icono}"></i><span class="truncate">${escaparHtml(inst.nombre)}</span></button>`;
  }).join('');
}

// "lunes" → "Lunes": the keys carry no accents, so neither do the names.
export const nombreDia = (clave) => {
  const texto = String(clave ?? '');
  return texto.charAt(0).toUpperCase() + texto.slice(1);
};

function htmlTramo(tramo, d, t) {
  return `<div class="flex items-center gap-2 text-xs text-gray-500">
  <span>Ini:</span><input type="time" value="${escaparHtml(tramo.inicio)}" onchange="actualizarTramoValor(${d}, ${t}, 'inicio', this.value)" class="px-2 py-1 rounded-lg border border-gray-200 text-xs text-gray-800">
  <span>Fin:</span><input type="time" value="${escaparHtml(tramo.fin)}" onchange="actualizarTramoValor(${d}, ${t}, 'fin', this.value)" class="px-2 py-1 rounded-lg border border-gray-200 text-xs text-gray-800">
  <button type="button" onclick="eliminarTramoHorario(${d}, ${t})" class="p-1 text-gray-400 hover:text-red-600" aria-label="Quitar tramo"><i class="fa-solid fa-xmark"></i></button>
</div>`;
}

export function htmlHorarios(horarios) {
  return horarios.map((dia, d) => {
    const tramos = Array.isArray(dia.tramos) ? dia.tramos : [];
    let cuerpo;
    if (!dia.activo) {
      cuerpo = '<p class="text-xs font-bold text-gray-400">Cerrado</p>';
    } else {
      const lista = tramos.length
        ? tramos.map((tramo, t) => htmlTramo(tramo, d, t)).join('')
        : '<p class="text-xs text-amber-600">No hay tramos configurados. La instalación estará cerrada.</p>';
      cuerpo = `<div class="space-y-2">${lista}</div>
  <button type="button" onclick="agregarTramoHorario(${d})" class="mt-2 inline-flex items-center gap-1 text-xs font-bold text-brand-600 hover:text-brand-800"><i class="fa-solid fa-plus"></i> Añadir Tramo</button>`;
    }
    return `<div class="flex flex-col sm:flex-row sm:items-start gap-3 border border-gray-100 rounded-xl p-3">
  <label class="flex items-center gap-3 sm:w-40 shrink-0">
    <span class="relative inline-block w-12 h-6 shrink-0 select-none"><input type="checkbox" ${dia.activo ? 'checked' : ''} onchange="toggleDiaHorario(${d})" class="toggle-checkbox absolute top-0 block w-6 h-6 rounded-full bg-white border-4 appearance-none cursor-pointer"><span class="toggle-label block cursor-pointer"></span></span>
    <span class="text-sm font-bold text-gray-800">${escaparHtml(nombreDia(dia.dia))}</span>
  </label>
  <div class="flex-1 min-w-0">${cuerpo}</div>
</div>`;
  }).join('');
}

// The first slice of an active day whose times are missing or out of order stops the save.
// Texts compare like times because the inputs give zero-padded HH:MM.
export function errorDeTramos(horarios) {
  for (const dia of horarios) {
    if (!dia.activo) continue;
    for (const tramo of dia.tramos || []) {
      if (!tramo.inicio || !tramo.fin) return `Error en ${dia.dia}: Indica la hora de inicio y de fin de cada tramo`;
      if (!(tramo.inicio < tramo.fin)) return `Error en ${dia.dia}: La hora de fin debe ser posterior a la de inicio`;
    }
  }
  return null;
}

// Lower case of the Latin letters only (ASCII, Á, Ñ, Ç, Ÿ, Ł...), as the back end folds names.
const minusculasLatinas = (texto) => texto.replace(/[A-Z\u00C0-\u00DE\u0100-\u017F]/g, (c) => c.toLowerCase());

// The name as typed, trimmed, must be there and be no other facility's in another letter case.
export function errorDeNombreInstalacion(nombre, instalaciones, idPropio) {
  const clave = minusculasLatinas(String(nombre ?? '').trim());
  if (!clave) return 'El nombre de la instalación es obligatorio';
  const repetido = (instalaciones ?? []).some((i) => String(i.id) !== String(idPropio ?? '')
    && minusculasLatinas(String(i.nombre ?? '').trim()) === clave);
  return repetido ? 'Ya existe una instalación con ese nombre' : null;
}

// Up to two initials of the name's words, upper-cased; "V" for a resident without a name.
export function inicialesVecino(nombre) {
  const palabras = String(nombre ?? '').split(' ').filter(Boolean);
  if (!palabras.length) return 'V';
  return palabras.slice(0, 2).map((p) => Array.from(p)[0].toUpperCase()).join('');
}

export const HTML_CARGANDO_USO = '<div class="flex flex-col items-center py-10 text-gray-400"><i class="fa-solid fa-circle-notch fa-spin text-xl"></i><p class="text-xs mt-2">Cargando registro de uso...</p></div>';

export const htmlErrorUso = (texto) => `<p class="text-center text-sm text-red-500 font-medium py-8">${escaparHtml(texto)}</p>`;

export function htmlUso(lista, hoy) {
  if (!lista.length) {
    return `<div class="flex flex-col items-center text-center py-10 text-gray-400">
  <i class="fa-solid fa-calendar-xmark text-3xl text-gray-300"></i>
  <p class="text-sm font-bold text-gray-600 mt-2">Sin reservas registradas</p>
  <p class="text-xs mt-1">No se encontraron reservas para esta instalación en los últimos 3 meses.</p>
</div>`;
  }
  return lista.map((r) => {
    const creada = new Date(r.fecha_creacion || `${String(r.fecha ?? '').slice(0, 10)}T00:00:00`);
    const textoCreada = Number.isNaN(creada.getTime()) ? '' : creada.toLocaleDateString();
    const dia = fechaDia(r.fecha);
    const pasada = String(r.fecha ?? '').slice(0, 10) < hoy;
    const chip = pasada ? 'bg-gray-100 text-gray-500 border-gray-200' : 'bg-green-50 text-green-700 border-green-200';
    return `<div class="flex items-center gap-3 border border-gray-100 rounded-xl p-3">
  <span class="w-9 h-9 rounded-full bg-brand-100 text-brand-700 text-xs font-bold flex items-center justify-center shrink-0">${escaparHtml(inicialesVecino(r.usuario_nombre))}</span>
  <div class="min-w-0 flex-1">
    <p class="text-sm font-bold text-gray-800 truncate">${escaparHtml(r.usuario_nombre || 'Vecino')}</p>
    <p class="text-xs text-gray-500">Vivienda ${escaparHtml(r.piso || '--')} · <span class="whitespace-nowrap">Reservado el ${escaparHtml(textoCreada)}</span></p>
  </div>
  <div class="text-right shrink-0">
    <p class="text-xs font-bold text-gray-700">${escaparHtml(dia ? dia.toLocaleDateString('es-ES') : '')}</p>
    <span class="inline-block mt-1 text-[10px] font-bold px-2 py-0.5 rounded-md border ${chip}">${escaparHtml(hora5(r.hora_inicio))} - ${escaparHtml(hora5(r.hora_fin))}</span>
  </div>
</div>`;
  }).join('');
}
