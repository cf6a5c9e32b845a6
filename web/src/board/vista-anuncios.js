// What the neighbours' board shows, as pure functions of the records: categories and their
// looks, the markup of an ad and who gets which buttons. Every record value goes through
// escaparHtml; the buttons hand over the numeric id only.
import { escaparHtml } from '../core/escape.js';
import { fechaMotor } from './comun.js';

// The keys are fixed; the texts differ between the filter bar, the dialog and the chip.
export const CATEGORIAS = {
  venta: { filtro: 'Compra / Venta', chip: 'Compra/Venta', colores: 'bg-green-100 text-green-700' },
  busqueda: { filtro: 'Búsquedas', chip: 'Búsqueda', colores: 'bg-blue-100 text-blue-700' },
  servicios: { filtro: 'Servicios', chip: 'Servicio', colores: 'bg-purple-100 text-purple-700' },
  mascotas: { filtro: 'Mascotas', chip: 'Mascotas', colores: 'bg-orange-100 text-orange-700' },
  otros: { filtro: 'Otros', chip: 'Otros', colores: 'bg-gray-100 text-gray-700' },
};

// A category the page does not know is shown as "Otros".
export function categoriaDe(clave) {
  return Object.hasOwn(CATEGORIAS, clave) ? CATEGORIAS[clave] : CATEGORIAS.otros;
}

// The query of a load: none for "todas".
export function consultaCategoria(categoria) {
  return categoria && categoria !== 'todas' ? { categoria } : undefined;
}

// Author: renew and delete. Anyone else: report; the board may also delete it.
export function accionesAnuncio(anuncio, { junta = false, usuarioId } = {}) {
  const propio = anuncio.usuario_id !== undefined && anuncio.usuario_id !== null && anuncio.usuario_id === usuarioId;
  return { renovar: propio, borrar: propio, reportar: !propio, borrarJunta: !propio && junta };
}

export const claseBotonCategoria = (seleccionado) => (seleccionado
  ? 'tab-anuncios-btn shrink-0 whitespace-nowrap px-4 py-2 rounded-full text-xs font-bold transition bg-brand-600 text-white shadow-md border border-brand-600'
  : 'tab-anuncios-btn shrink-0 whitespace-nowrap px-4 py-2 rounded-full text-xs font-bold transition bg-white text-gray-500 border border-gray-200 hover:bg-gray-50');

function htmlBanda(anuncio, urlBaseArchivos) {
  const cat = categoriaDe(anuncio.categoria);
  const chip = `<span class="absolute top-3 left-3 text-[10px] font-black uppercase tracking-wide px-2.5 py-1 rounded-md ${cat.colores}">${escaparHtml(cat.chip)}</span>`;
  if (anuncio.imagen_url) {
    return `<div class="relative h-48 overflow-hidden bg-gray-100 shrink-0">
    <img src="${escaparHtml(urlBaseArchivos + anuncio.imagen_url)}" alt="${escaparHtml(anuncio.titulo)}" loading="lazy" class="w-full h-full object-cover transition duration-500 group-hover:scale-110">
    ${chip}
  </div>`;
  }
  return `<div class="relative h-32 bg-gray-100 flex items-center justify-center shrink-0">
    <i class="fa-solid fa-bullhorn text-5xl text-gray-200"></i>
    ${chip}
  </div>`;
}

function htmlPie(anuncio, permisos) {
  const id = Number(anuncio.id);
  const a = accionesAnuncio(anuncio, permisos);
  const partes = [];
  if (a.renovar) partes.push(`<button type="button" onclick="renovarAnuncio(${id})" class="inline-flex items-center gap-1 text-brand-600 hover:text-brand-700 font-bold"><i class="fa-solid fa-rotate"></i> Renovar</button>`);
  if (a.borrar) partes.push(`<button type="button" onclick="eliminarAnuncio(${id})" class="inline-flex items-center gap-1 text-red-500 hover:text-red-700 font-bold"><i class="fa-solid fa-trash"></i> Borrar</button>`);
  if (a.reportar) partes.push(`<button type="button" onclick="abrirModalReportar(${id})" class="inline-flex items-center gap-1 text-gray-300 hover:text-red-500 font-bold transition"><i class="fa-solid fa-flag"></i> Reportar</button>`);
  if (a.borrarJunta) partes.push(`<button type="button" onclick="eliminarAnuncio(${id})" title="Eliminar" aria-label="Eliminar" class="ml-auto w-8 h-8 rounded-lg bg-red-50 text-red-500 hover:bg-red-100 flex items-center justify-center"><i class="fa-solid fa-trash text-xs"></i></button>`);
  return `<div class="flex items-center gap-4 pt-3 mt-3 border-t border-gray-100 text-xs">${partes.join('')}</div>`;
}

// `permisos`: { junta, usuarioId } of the signed-in user. Ad photos are paths on the back end's
// origin, always put after its base address.
export function htmlAnuncio(anuncio, permisos, urlBaseArchivos) {
  return `<article class="group bg-white rounded-2xl border border-gray-100 shadow-sm hover:shadow-xl hover:-translate-y-1 transition duration-300 overflow-hidden flex flex-col" data-anuncio-id="${Number(anuncio.id)}">
  ${htmlBanda(anuncio, urlBaseArchivos)}
  <div class="p-5 flex-1 flex flex-col">
    <h3 class="font-black text-gray-900 break-words">${escaparHtml(anuncio.titulo)}</h3>
    <p class="text-sm text-gray-500 mt-1 line-clamp-3 break-words">${escaparHtml(anuncio.descripcion)}</p>
    <div class="mt-3 flex items-start gap-2 bg-brand-50 text-brand-800 rounded-xl px-3 py-2 text-xs">
      <i class="fa-solid fa-address-card mt-0.5"></i><span class="break-words min-w-0">${escaparHtml(anuncio.datos_contacto)}</span>
    </div>
    <div class="mt-auto pt-3 flex items-center gap-2 text-[10px] uppercase tracking-wide text-gray-400">
      <i class="fa-solid fa-user"></i><span class="truncate">${escaparHtml(anuncio.autor)}</span>
      <span class="ml-auto shrink-0">${escaparHtml(fechaMotor(anuncio.fecha_creacion))}</span>
    </div>
    ${htmlPie(anuncio, permisos)}
  </div>
</article>`;
}

export const HTML_SIN_ANUNCIOS = `<div class="col-span-full bg-white rounded-2xl border-2 border-dashed border-gray-200 p-10 text-center">
  <i class="fa-solid fa-box-open text-4xl text-gray-300"></i>
  <p class="font-bold text-gray-600 mt-3">No hay anuncios en esta categoría</p>
  <p class="text-sm text-gray-400 mt-1">¡Sé el primero en publicar algo!</p>
</div>`;

export function htmlAnuncios(lista, permisos, urlBaseArchivos) {
  return lista.length ? lista.map((a) => htmlAnuncio(a, permisos, urlBaseArchivos)).join('') : HTML_SIN_ANUNCIOS;
}
