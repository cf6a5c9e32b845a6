// What the notice board shows, as pure functions of the records: the order of the cards, the
// banner's choice and the markup of a card. Every record value goes through escaparHtml; the
// card's buttons hand over the numeric id only.
import { escaparHtml } from '../core/escape.js';
import { formatearFecha } from '../core/format.js';

const instante = (aviso) => {
  const t = Date.parse(aviso?.fecha_creacion);
  return Number.isNaN(t) ? -Infinity : t;
};

// Pinned before unpinned; later before earlier within each group; ties keep the reply's order.
export function ordenarAvisos(lista) {
  return [...lista].sort((a, b) => (Boolean(b.es_destacado) - Boolean(a.es_destacado)) || (instante(b) - instante(a)));
}

// The home wall's banner: the first pinned urgent notice in the reply's order, else the first
// pinned one of any kind; null hides it. An urgent notice that is not pinned never shows there.
export function elegirAlerta(lista) {
  const fijados = lista.filter((a) => a && a.es_destacado);
  return fijados.find((a) => a.tipo === 'urgente') ?? fijados[0] ?? null;
}

function htmlControles(aviso) {
  const id = Number(aviso.id);
  const fijado = Boolean(aviso.es_destacado);
  const pin = fijado ? 'text-yellow-500 hover:bg-yellow-100' : 'text-gray-400 hover:text-yellow-600 hover:bg-yellow-50';
  const consejo = fijado ? 'Quitar destacado' : 'Destacar';
  return `<div class="ml-auto flex items-center gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100 transition">
      <button type="button" onclick="toggleDestacado(${id}, ${!fijado})" title="${consejo}" aria-label="${consejo}" class="w-8 h-8 rounded-lg flex items-center justify-center transition ${pin}"><i class="fa-solid fa-thumbtack"></i></button>
      <button type="button" onclick="abrirModalAviso(${id})" title="Editar" aria-label="Editar" class="w-8 h-8 rounded-lg flex items-center justify-center text-gray-400 hover:text-brand-600 hover:bg-brand-50 transition"><i class="fa-solid fa-pen"></i></button>
      <button type="button" onclick="eliminarAviso(${id})" title="Eliminar" aria-label="Eliminar" class="w-8 h-8 rounded-lg flex items-center justify-center text-gray-400 hover:text-red-600 hover:bg-red-50 transition"><i class="fa-solid fa-trash"></i></button>
    </div>`;
}

export function htmlAviso(aviso, conControles) {
  const fijado = Boolean(aviso.es_destacado);
  const urgente = aviso.tipo === 'urgente';
  const franja = fijado ? 'bg-yellow-400' : urgente ? 'bg-red-500' : 'bg-brand-500';
  const cabecera = fijado ? 'bg-yellow-50 border-yellow-100' : 'bg-gray-50 border-gray-100';
  const marco = fijado ? 'border-yellow-200 ring-1 ring-yellow-200' : 'border-gray-100';
  return `<article class="group relative bg-white rounded-2xl border ${marco} shadow-sm hover:shadow-md transition overflow-hidden" data-aviso-id="${Number(aviso.id)}">
  <div class="absolute inset-y-0 left-0 w-1.5 ${franja}"></div>
  <div class="flex items-center gap-2 pl-6 pr-3 py-2 border-b ${cabecera}">
    ${fijado ? '<i class="fa-solid fa-thumbtack text-yellow-500 text-xs" title="Destacado"></i>' : ''}
    <span class="text-xs font-bold text-gray-500">${escaparHtml(formatearFecha(aviso.fecha_creacion))}</span>
    ${conControles ? htmlControles(aviso) : ''}
  </div>
  <div class="pl-6 pr-5 py-4">
    <h3 class="text-lg font-black text-gray-900 break-words">${escaparHtml(aviso.titulo)}</h3>
    <p class="text-sm text-gray-600 mt-2 whitespace-pre-wrap break-words">${escaparHtml(aviso.contenido)}</p>
    <div class="flex items-center gap-2 mt-4">
      <span class="w-6 h-6 rounded-full bg-gray-100 text-gray-400 flex items-center justify-center text-[10px]"><i class="fa-solid fa-user"></i></span>
      <span class="text-xs font-medium text-gray-500 truncate">${escaparHtml(aviso.autor || 'Admin')}</span>
      ${urgente ? '<span class="ml-auto text-[10px] font-black px-2 py-0.5 rounded-full bg-red-100 text-red-600">URGENTE</span>' : ''}
    </div>
  </div>
</article>`;
}

export const HTML_SIN_AVISOS = `<div class="bg-white rounded-2xl border border-dashed border-gray-200 p-10 text-center text-gray-400">
  <i class="fa-solid fa-wind text-4xl text-gray-300"></i>
  <p class="text-sm mt-3">No hay avisos publicados en este momento.</p>
</div>`;

export const HTML_CARGANDO_AVISOS = '<div class="flex flex-col items-center justify-center py-16 text-gray-400"><i class="fa-solid fa-circle-notch fa-spin text-2xl"></i><p class="text-sm mt-3">Cargando avisos...</p></div>';

export function htmlAvisos(lista, conControles) {
  if (!lista.length) return HTML_SIN_AVISOS;
  return ordenarAvisos(lista).map((a) => htmlAviso(a, conControles)).join('');
}
