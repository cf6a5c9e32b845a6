// What the incident list shows, as pure functions of the records: states and their looks,
// counters, the filter, and the markup of chips and cards. Every record value goes through
// escaparHtml; a card's click hands over the numeric id only.
import { escaparHtml } from '../core/escape.js';
import { atributosActivable } from '../core/activable.js';
import { esSolucionada } from '../shared/incidencias.js';

// The three states a user can choose, in the order of the chips and the select.
export const ESTADOS_ELEGIBLES = ['pendiente', 'en_proceso', 'solucionado'];

export const FILTROS = [
  { clave: 'todas', etiqueta: 'Todas' },
  { clave: 'pendiente', etiqueta: '🔴 Pendientes' },
  { clave: 'en_proceso', etiqueta: '🟡 En Proceso' },
  { clave: 'solucionado', etiqueta: '🟢 Solucionadas' },
];

// Card and detail looks. Anything that is neither pending nor in progress is drawn as solved.
const ASPECTO = {
  pendiente: {
    tarjeta: 'bg-red-100 text-red-700 border-red-200',
    detalle: 'bg-red-50 text-red-700 border-red-200',
    icono: '<span class="w-1.5 h-1.5 rounded-full bg-red-500 animate-pulse"></span>',
    textoTarjeta: 'Pendiente',
    textoDetalle: 'Pendiente de Revisión',
  },
  en_proceso: {
    tarjeta: 'bg-yellow-100 text-yellow-700 border-yellow-200',
    detalle: 'bg-yellow-50 text-yellow-700 border-yellow-200',
    icono: '<span class="w-1.5 h-1.5 rounded-full bg-yellow-500"></span>',
    textoTarjeta: 'En Proceso',
    textoDetalle: 'En Proceso / Técnico Avisado',
  },
  solucionado: {
    tarjeta: 'bg-green-100 text-green-700 border-green-200',
    detalle: 'bg-green-50 text-green-700 border-green-200',
    icono: '<i class="fa-solid fa-check"></i>',
    textoTarjeta: 'Solucionado',
    textoDetalle: 'Solucionado',
  },
};

export function aspectoEstado(estado) {
  return ASPECTO[estado === 'pendiente' || estado === 'en_proceso' ? estado : 'solucionado'];
}

export const CLASE_BASE_INSIGNIA_DETALLE = 'text-[10px] font-bold px-2.5 py-1 rounded-md border uppercase tracking-wide flex items-center gap-1.5';

export function contarIncidencias(lista) {
  const conteos = { todas: lista.length, pendiente: 0, en_proceso: 0, solucionado: 0 };
  for (const inc of lista) {
    if (inc.estado === 'pendiente') conteos.pendiente += 1;
    else if (inc.estado === 'en_proceso') conteos.en_proceso += 1;
    else if (esSolucionada(inc.estado)) conteos.solucionado += 1;
  }
  return conteos;
}

export function filtrarIncidencias(lista, filtro) {
  if (filtro === 'todas') return lista;
  if (filtro === 'solucionado') return lista.filter((inc) => esSolucionada(inc.estado));
  return lista.filter((inc) => inc.estado === filtro);
}

export function htmlFiltros(conteos, filtroActual) {
  return FILTROS.map(({ clave, etiqueta }) => {
    const aspecto = clave === filtroActual
      ? 'bg-gray-800 text-white font-bold shadow-md border border-gray-800'
      : 'bg-white text-gray-600 font-medium border border-gray-200 hover:bg-gray-50';
    return `<button type="button" class="shrink-0 whitespace-nowrap px-4 py-2 rounded-full text-xs transition ${aspecto}" onclick="cambiarFiltroIncidencias('${clave}')">${etiqueta} (${conteos[clave]})</button>`;
  }).join('');
}

// The reporter's initial for the round avatar: the first character of the name, else "U".
export function inicialAutor(autor) {
  return autor ? Array.from(String(autor))[0] : 'U';
}

export function textoVivienda(puerta) {
  return `Vivienda ${puerta || '??'}`;
}

// The date in the engine's own locale, as the list and the detail show it.
export function fechaLocal(iso) {
  if (!iso) return '';
  const fecha = new Date(iso);
  return Number.isNaN(fecha.getTime()) ? '' : fecha.toLocaleDateString();
}

function htmlFoto(inc) {
  if (inc.foto_url) {
    return `<img src="${escaparHtml(inc.foto_url)}" alt="${escaparHtml(inc.titulo)}" loading="lazy" class="w-full h-full object-cover">`;
  }
  return '<div class="w-full h-full flex flex-col items-center justify-center text-gray-300"><i class="fa-solid fa-image text-3xl"></i><span class="text-xs font-medium mt-1">Sin foto</span></div>';
}

export function htmlTarjeta(inc) {
  const aspecto = aspectoEstado(inc.estado);
  const atenuada = aspecto === ASPECTO.solucionado ? ' opacity-80 grayscale-[20%]' : '';
  const id = Number(inc.id);
  return `<article class="group bg-white rounded-2xl border border-gray-100 shadow-sm hover:shadow-md transition cursor-pointer overflow-hidden flex flex-col${atenuada}" ${atributosActivable()} onclick="abrirModalDetalleIncidencia(${id})">
  <div class="relative h-40 bg-gray-100 shrink-0">${htmlFoto(inc)}
    <span class="absolute top-3 right-3 text-[10px] font-bold px-2.5 py-1 rounded-md border uppercase tracking-wide flex items-center gap-1.5 ${aspecto.tarjeta}">${aspecto.icono} ${aspecto.textoTarjeta}</span>
  </div>
  <div class="p-4 flex-1 flex flex-col">
    <h3 class="font-bold text-gray-900 truncate">${escaparHtml(inc.titulo)}</h3>
    <p class="text-sm text-gray-500 mt-1 line-clamp-2">${escaparHtml(inc.descripcion)}</p>
    <div class="mt-auto pt-4 flex items-center gap-2 text-xs text-gray-500">
      <span class="w-7 h-7 rounded-full bg-brand-100 text-brand-700 font-bold flex items-center justify-center shrink-0">${escaparHtml(inicialAutor(inc.autor))}</span>
      <span class="truncate">${escaparHtml(textoVivienda(inc.puerta))}</span>
      <span class="ml-auto shrink-0">${escaparHtml(fechaLocal(inc.fecha_creacion))}</span>
      <i class="fa-solid fa-arrow-right text-brand-600 opacity-0 group-hover:opacity-100 transition"></i>
    </div>
  </div>
</article>`;
}

export const HTML_SIN_INCIDENCIAS = `<div class="col-span-full bg-white rounded-2xl border border-dashed border-gray-200 p-10 text-center">
  <i class="fa-solid fa-clipboard-check text-4xl text-gray-300"></i>
  <h3 class="font-bold text-gray-700 mt-3">No hay averías</h3>
  <p class="text-sm text-gray-400 mt-1">No hay incidencias registradas en este estado.</p>
</div>`;

export const HTML_CARGANDO = '<div class="col-span-full flex flex-col items-center justify-center py-16 text-gray-400"><i class="fa-solid fa-circle-notch fa-spin text-2xl"></i><p class="text-sm mt-3">Cargando incidencias...</p></div>';

export function htmlListado(lista) {
  return lista.length ? lista.map(htmlTarjeta).join('') : HTML_SIN_INCIDENCIAS;
}
