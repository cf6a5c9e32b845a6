// What the queries view shows, as pure functions of the records: the two filters (tab and
// search) and the markup of a card. Every record value goes through escaparHtml; the card's
// buttons hand over the numeric id only, and the answer dialog reads the text from the store.
import { escaparHtml } from '../core/escape.js';
import { fechaMotor } from './comun.js';

// Lower-cased text a search looks into, worked out once per record: a keystroke over
// thousands of questions then costs one substring test each.
const textoBusqueda = new WeakMap();

function textoDe(consulta) {
  let texto = textoBusqueda.get(consulta);
  if (texto === undefined) {
    texto = [consulta.titulo, consulta.mensaje, consulta.autor, consulta.respuesta]
      .filter((v) => v !== undefined && v !== null)
      .map((v) => String(v).toLowerCase())
      .join('\u0000');
    textoBusqueda.set(consulta, texto);
  }
  return texto;
}

// `busqueda` comes lower-cased: a plain substring test, blind to case but not to accents.
export function filtrarConsultas(lista, { filtro = 'todas', busqueda = '', usuarioId } = {}) {
  let salida = Array.isArray(lista) ? lista.filter((c) => c && typeof c === 'object') : [];
  if (filtro === 'mias') salida = salida.filter((c) => c.usuario_id === usuarioId);
  if (busqueda) salida = salida.filter((c) => textoDe(c).includes(busqueda));
  return salida;
}

// The author, then the dwelling in parentheses; an author without one (the operator) gets none.
export function lineaAutor(consulta) {
  const partes = [consulta.bloque, consulta.piso].map((p) => String(p ?? '').trim()).filter(Boolean);
  const autor = String(consulta.autor ?? '');
  return partes.length ? `${autor} (${partes.join(' - ')})` : autor;
}

export const esRespondida = (consulta) => consulta.estado === 'respondida';

function htmlEstado(consulta) {
  const texto = escaparHtml(String(consulta.estado ?? '').toUpperCase());
  return esRespondida(consulta)
    ? `<span class="shrink-0 inline-flex items-center gap-1 text-[10px] font-bold px-2.5 py-1 rounded-full bg-green-100 text-green-700"><i class="fa-solid fa-check"></i> ${texto}</span>`
    : `<span class="shrink-0 inline-flex items-center gap-1 text-[10px] font-bold px-2.5 py-1 rounded-full bg-amber-100 text-amber-700"><i class="fa-solid fa-clock"></i> ${texto}</span>`;
}

function htmlRespuesta(consulta) {
  return `<div class="relative mt-4 border-l-4 border-brand-500 bg-brand-50/60 rounded-r-xl px-4 pt-4 pb-2">
      <span class="absolute -top-2 left-3 bg-brand-600 text-white text-[9px] font-black px-2 py-0.5 rounded">RESPUESTA OFICIAL</span>
      <p class="text-sm text-gray-700 italic whitespace-pre-wrap break-words" data-respuesta>"${escaparHtml(consulta.respuesta)}"</p>
      <p class="text-[10px] font-bold text-gray-400 text-right mt-2">RESPONDIDO EL ${escaparHtml(fechaMotor(consulta.fecha_respuesta))}</p>
    </div>`;
}

// `permisos`: { junta, usuarioId } of the signed-in user.
export function htmlConsulta(consulta, { junta = false, usuarioId } = {}) {
  const id = Number(consulta.id);
  const publica = consulta.es_publica
    ? '<span class="text-[9px] font-black px-1.5 py-0.5 rounded bg-blue-100 text-blue-700">PÚBLICA</span>'
    : '<span class="text-[9px] font-black px-1.5 py-0.5 rounded bg-gray-100 text-gray-500">PRIVADA</span>';
  const responder = !esRespondida(consulta) && junta
    ? `<div class="flex justify-end mt-4"><button type="button" onclick="abrirModalResponder(${id})" class="inline-flex items-center gap-2 bg-gray-900 hover:bg-black text-white text-xs font-bold px-4 py-2 rounded-xl transition"><i class="fa-solid fa-reply"></i> Responder ahora</button></div>`
    : '';
  const puedeBorrar = junta || (consulta.usuario_id !== undefined && consulta.usuario_id === usuarioId);
  const borrar = puedeBorrar
    ? `<button type="button" onclick="eliminarConsulta(${id})" class="inline-flex items-center gap-1 text-red-500 hover:text-red-700 font-bold"><i class="fa-solid fa-trash"></i> Eliminar</button>`
    : '';
  // Cards off screen skip their layout and paint until they come near it: a keystroke in the
  // search then lays out only what the user sees.
  return `<article class="group bg-white rounded-2xl border border-gray-100 shadow-sm hover:shadow-md transition overflow-hidden [content-visibility:auto] [contain-intrinsic-size:auto_220px]" data-consulta-id="${id}">
  <div class="p-5">
    <div class="flex items-start gap-3">
      <div class="w-10 h-10 rounded-xl bg-gray-100 text-gray-400 flex items-center justify-center shrink-0"><i class="fa-solid fa-question"></i></div>
      <div class="flex-1 min-w-0">
        <h3 class="font-bold text-gray-900 break-words">${escaparHtml(consulta.titulo)}</h3>
        <div class="flex flex-wrap items-center gap-2 mt-0.5">
          <span class="text-[10px] font-bold uppercase tracking-wide text-gray-400">${escaparHtml(lineaAutor(consulta))}</span>
          ${publica}
        </div>
      </div>
      ${htmlEstado(consulta)}
    </div>
    <p class="text-sm text-gray-600 mt-3 whitespace-pre-wrap break-words">${escaparHtml(consulta.mensaje)}</p>
    ${esRespondida(consulta) ? htmlRespuesta(consulta) : ''}
    ${responder}
  </div>
  <div class="flex items-center justify-between gap-2 px-5 py-2 bg-gray-50 border-t border-gray-100 text-[11px] text-gray-400 opacity-0 group-hover:opacity-100 focus-within:opacity-100 transition">
    <span>${escaparHtml(fechaMotor(consulta.fecha_creacion, true))}</span>
    ${borrar}
  </div>
</article>`;
}

export const HTML_SIN_CONSULTAS = `<div class="bg-white rounded-2xl border border-dashed border-gray-200 p-10 text-center text-gray-400">
  <i class="fa-solid fa-comments text-4xl text-gray-300"></i>
  <p class="text-sm mt-3">No hay consultas registradas en esta categoría.</p>
</div>`;

export const claseTabConsultas = (seleccionada) => (seleccionada
  ? 'tab-cons-btn pb-3 px-1 text-sm font-bold border-b-2 border-brand-600 text-brand-600 transition'
  : 'tab-cons-btn pb-3 px-1 text-sm font-bold border-b-2 border-transparent text-gray-400 hover:text-gray-600 transition');
