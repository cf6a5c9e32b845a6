// What the polls view shows, as pure functions of the records: the two sections, the cards
// with their result bars or vote buttons, and the comment area. Every record value goes
// through escaparHtml; actions receive the poll's id and, for a vote, the option's position,
// never the option's text.
import { escaparHtml } from '../core/escape.js';
import { entradasEnOrden } from '../core/json-ordenado.js';

export const MAX_COMENTARIO = 280;
// Above this many characters the counter turns amber.
export const AVISO_COMENTARIO = 260;

export const esActiva = (v) => v?.estado === 'activa';

// Open polls first section, every other state the history; each keeps the reply's order.
export function dividirVotaciones(lista) {
  const activas = [];
  const finalizadas = [];
  for (const v of lista) (esActiva(v) ? activas : finalizadas).push(v);
  return { activas, finalizadas };
}

// The options in the reply's key order (read with parsearJsonOrdenado, so "10" stays before
// "5"), with their counts as numbers.
export function opcionesDe(v) {
  return entradasEnOrden(v?.opciones).map(([texto, votos]) => [texto, Number(votos) || 0]);
}

export function totalVotos(v) {
  return opcionesDe(v).reduce((suma, [, votos]) => suma + votos, 0);
}

// Whole percent, halves up; 0 when nobody voted. The rows of one poll need not add up to 100.
export function porcentaje(votos, total) {
  return total > 0 ? Math.round((votos / total) * 100) : 0;
}

// A plain yyyy-mm-dd is a calendar day: read as UTC midnight it would show the day before
// anywhere west of Greenwich, so it is read as a local date.
function fechaDeTexto(texto) {
  const dia = /^(\d{4})-(\d{2})-(\d{2})$/.exec(texto);
  return dia ? new Date(Number(dia[1]), Number(dia[2]) - 1, Number(dia[3])) : new Date(texto);
}

// The date in the engine's own locale, or "Sin fecha".
export function textoFecha(texto, sinFecha = 'Sin fecha') {
  if (!texto) return sinFecha;
  const fecha = fechaDeTexto(String(texto));
  return Number.isNaN(fecha.getTime()) ? sinFecha : fecha.toLocaleDateString();
}

// The value the editor's date field takes: the text before "T", or nothing.
export function fechaParaCampo(fechaFin) {
  return fechaFin ? String(fechaFin).split('T')[0] : '';
}

// The options area, one per line: trimmed, blank lines dropped, order kept.
export function lineasOpciones(texto) {
  return String(texto ?? '').split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
}

function htmlFoto(v, urlBaseArchivos) {
  if (!v.imagen_url) return '';
  return `<div class="h-44 overflow-hidden bg-gray-100"><img src="${escaparHtml(urlBaseArchivos + v.imagen_url)}" alt="" loading="lazy" class="w-full h-full object-cover transition duration-500 group-hover:scale-105"></div>`;
}

function htmlBotonesJunta(id) {
  return `<div class="absolute top-3 right-3 z-10 flex gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100 transition">
      <button type="button" title="Editar" aria-label="Editar" onclick="editarVotacion(${id})" class="w-8 h-8 rounded-lg bg-white/90 shadow text-gray-600 hover:text-brand-600"><i class="fa-solid fa-pen"></i></button>
      <button type="button" title="Eliminar" aria-label="Eliminar" onclick="borrarVotacion(${id})" class="w-8 h-8 rounded-lg bg-white/90 shadow text-gray-600 hover:text-red-600"><i class="fa-solid fa-trash"></i></button>
    </div>`;
}

function htmlEtiqueta(v) {
  if (!esActiva(v)) return '';
  return v.ya_votado
    ? '<span class="shrink-0 text-[10px] font-bold px-2 py-1 rounded-md bg-green-100 text-green-700">VOTO EMITIDO</span>'
    : '<span class="shrink-0 text-[10px] font-bold px-2 py-1 rounded-md bg-blue-100 text-blue-700">PENDIENTE</span>';
}

function htmlResultados(v, destacada) {
  const total = totalVotos(v);
  return opcionesDe(v).map(([texto, votos]) => {
    const pct = porcentaje(votos, total);
    return `<div class="${destacada ? 'py-1.5' : 'py-1'}" data-opcion>
        <div class="flex justify-between gap-3 text-sm"><span class="font-medium text-gray-700 break-words min-w-0">${escaparHtml(texto)}</span><span class="shrink-0 font-bold text-gray-900" data-resultado>${pct}% (${votos})</span></div>
        <div class="mt-1 h-1.5 rounded-full bg-gray-100 overflow-hidden"><div class="h-full rounded-full bg-brand-600" style="width: ${pct}%"></div></div>
      </div>`;
  }).join('');
}

function htmlBotonesVoto(v, destacada) {
  const id = Number(v.id);
  return opcionesDe(v).map(([texto], indice) => `<button type="button" onclick="votarOpcion(${id}, ${indice})" class="group/opcion w-full text-left flex items-center justify-between gap-3 px-4 ${destacada ? 'py-3' : 'py-2.5'} rounded-xl border border-gray-200 text-sm font-medium text-gray-700 hover:border-brand-500 hover:bg-brand-50 transition">
        <span class="break-words min-w-0">${escaparHtml(texto)}</span><i class="fa-solid fa-chevron-right text-brand-600 opacity-0 group-hover/opcion:opacity-100 transition"></i>
      </button>`).join('');
}

// The fold-out comment area of one card: the list, then the field or the closed note.
export function htmlAreaComentarios(id, finalizada) {
  const pie = finalizada
    ? '<p class="mt-3 bg-gray-100 rounded-lg px-3 py-2 text-[10px] font-bold uppercase tracking-wider text-gray-500 text-center">El sondeo ha finalizado. No se admiten nuevos comentarios.</p>'
    : `<div class="mt-3">
        <textarea id="input-comm-${id}" maxlength="${MAX_COMENTARIO}" rows="2" placeholder="Escribe un comentario anónimo..." oninput="updateCharCounter(${id})" class="w-full px-3 py-2 rounded-xl border border-gray-200 text-sm focus:outline-none focus:ring-2 focus:ring-brand-500 focus:border-transparent"></textarea>
        <div class="flex items-center justify-between mt-1">
          <span id="counter-comm-${id}" class="text-[11px] text-gray-400">0 / ${MAX_COMENTARIO}</span>
          <button type="button" id="btn-comm-${id}" onclick="postComentario(${id})" class="bg-brand-600 hover:bg-brand-700 disabled:opacity-50 text-white text-xs font-bold px-4 py-2 rounded-lg transition">Enviar</button>
        </div>
      </div>`;
  return `<button type="button" onclick="toggleComentarios(${id})" class="mt-4 w-full flex items-center justify-center gap-2 text-xs font-bold text-gray-500 hover:text-brand-600 border-t border-gray-100 pt-3"><i class="fa-regular fa-comments"></i> Comentarios de vecinos <i class="fa-solid fa-chevron-down text-[10px]"></i></button>
    <div id="comentarios-box-${id}" class="hidden mt-3">
      <div id="comentarios-lista-${id}" class="max-h-60 overflow-y-auto divide-y divide-gray-100"></div>
      ${pie}
      <button type="button" onclick="toggleComentarios(${id})" class="mt-3 w-full flex items-center justify-center gap-2 text-xs font-bold text-gray-400 hover:text-gray-600"><i class="fa-solid fa-chevron-up text-[10px]"></i> Contraer comentarios</button>
    </div>`;
}

export function htmlTarjeta(v, { junta = false, destacada = false, urlBaseArchivos = '' } = {}) {
  const id = Number(v.id);
  const finalizada = !esActiva(v);
  const resultados = finalizada || Boolean(v.ya_votado);
  const total = totalVotos(v);
  const borde = destacada ? 'border-2 border-brand-100' : 'border border-gray-100';
  return `<article id="votacion-${id}" class="group relative bg-white rounded-2xl ${borde} shadow-sm overflow-hidden">
  ${htmlFoto(v, urlBaseArchivos)}${junta ? htmlBotonesJunta(id) : ''}
  <div class="${destacada ? 'p-6' : 'p-5'}">
    <div class="flex items-start justify-between gap-3${junta && !v.imagen_url ? ' pr-16' : ''}">
      <div class="min-w-0">
        <h4 class="${destacada ? 'text-xl' : 'text-base'} font-black text-gray-900 break-words">${escaparHtml(v.titulo)}</h4>
        <p class="mt-1 flex flex-wrap items-center gap-2 text-[10px] font-bold uppercase tracking-wider text-gray-400"><span>Finaliza: ${escaparHtml(textoFecha(v.fecha_fin))}</span>${finalizada ? '<span class="px-1.5 py-0.5 rounded bg-gray-200 text-gray-600">FINALIZADA</span>' : ''}</p>
      </div>
      ${htmlEtiqueta(v)}
    </div>
    ${v.descripcion ? `<p class="mt-3 text-sm text-gray-600 whitespace-pre-line break-words">${escaparHtml(v.descripcion)}</p>` : ''}
    <div class="mt-4 ${destacada ? 'space-y-3' : 'space-y-2'}">${resultados ? htmlResultados(v, destacada) : htmlBotonesVoto(v, destacada)}</div>
    <div class="mt-4 flex justify-between text-[10px] font-bold uppercase tracking-wider text-gray-400"><span>Participación</span><span data-participacion>${total} vecinos</span></div>
    ${htmlAreaComentarios(id, finalizada)}
  </div>
</article>`;
}

export const HTML_SIN_ACTIVAS = '<div class="border-2 border-dashed border-gray-200 rounded-2xl p-10 text-center text-gray-400"><i class="fa-solid fa-hourglass-half text-3xl text-gray-200"></i><p class="mt-3 text-sm">No hay consultas activas en este momento.</p></div>';
export const HTML_SIN_PASADAS = '<p class="text-sm text-gray-400 italic">No hay historial de consultas anteriores.</p>';

// The cards of each section (a run of it when drawn in batches), or its empty text.
export function htmlActivas(parte, opciones) {
  return parte.length ? parte.map((v) => htmlTarjeta(v, { ...opciones, destacada: true })).join('') : HTML_SIN_ACTIVAS;
}

export function htmlPasadas(parte, opciones) {
  return parte.length ? parte.map((v) => `<div class="opacity-75">${htmlTarjeta(v, opciones)}</div>`).join('') : HTML_SIN_PASADAS;
}

// ---- comments ----

export const HTML_CARGANDO_COMENTARIOS = '<div class="py-4 text-center text-gray-400"><i class="fa-solid fa-circle-notch fa-spin"></i></div>';
export const HTML_ERROR_COMENTARIOS = '<p class="py-3 text-center text-xs text-red-500">Error al cargar comentarios</p>';

export function htmlComentarios(votacionId, lista, { junta = false } = {}) {
  if (!lista.length) return '<p class="py-4 text-center text-xs text-gray-400 italic">No hay comentarios todavía. ¡Sé el primero!</p>';
  const id = Number(votacionId);
  return lista.map((c) => `<div class="group/comentario py-3">
      <div class="flex items-center justify-between gap-2 text-[10px] font-bold uppercase tracking-wider text-gray-400">
        <span>Vecino de la comunidad • ${escaparHtml(textoFecha(c.fecha_creacion, ''))}</span>
        ${junta ? `<button type="button" title="Eliminar" aria-label="Eliminar" onclick="eliminarComentario(${id}, ${Number(c.id)})" class="text-gray-300 hover:text-red-500 opacity-0 group-hover/comentario:opacity-100 focus:opacity-100 transition"><i class="fa-solid fa-trash"></i></button>` : ''}
      </div>
      <p class="mt-1 text-sm text-gray-700 whitespace-pre-line break-words">${escaparHtml(c.contenido)}</p>
    </div>`).join('');
}
