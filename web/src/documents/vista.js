// What the document archive shows, as pure functions of the records: the category table,
// file icons and sizes, the category bar and the cards. Every record value goes through
// escaparHtml; the card's buttons hand over the document's id only.
import { escaparHtml } from '../core/escape.js';

// In the order of the category bar.
export const CATEGORIAS_DOCUMENTO = [
  { clave: 'todas', nombre: 'Todos los Archivos', icono: 'fa-folder-open', color: '', iconoElegido: '', chip: '' },
  { clave: 'actas', nombre: 'Actas de Juntas', icono: 'fa-file-signature', color: 'text-blue-600', iconoElegido: 'text-white md:text-blue-600', chip: 'bg-blue-100 text-blue-600' },
  { clave: 'cuentas', nombre: 'Cuentas y Presup.', icono: 'fa-file-invoice-dollar', color: 'text-green-600', iconoElegido: 'text-white md:text-green-600', chip: 'bg-green-100 text-green-600' },
  { clave: 'contratos', nombre: 'Contratos y Seguros', icono: 'fa-file-contract', color: 'text-purple-600', iconoElegido: 'text-white md:text-purple-600', chip: 'bg-purple-100 text-purple-600' },
  { clave: 'normativa', nombre: 'Normativa Interna', icono: 'fa-scale-balanced', color: 'text-orange-600', iconoElegido: 'text-white md:text-orange-600', chip: 'bg-orange-100 text-orange-600' },
  { clave: 'otros', nombre: 'Otros Documentos', icono: 'fa-file-lines', color: 'text-gray-500', iconoElegido: 'text-white md:text-gray-500', chip: 'bg-gray-100 text-gray-500' },
];
export const categoriasDocumento = Object.fromEntries(CATEGORIAS_DOCUMENTO.map((c) => [c.clave, c]));

// A category the table does not know is shown by its own key on a neutral chip.
export function categoriaDe(clave) {
  if (clave !== 'todas' && Object.hasOwn(categoriasDocumento, clave)) return categoriasDocumento[clave];
  return { clave, nombre: String(clave ?? ''), chip: 'bg-gray-100 text-gray-500' };
}

export function iconoArchivo(nombreArchivo) {
  const nombre = String(nombreArchivo ?? '');
  const punto = nombre.lastIndexOf('.');
  const extension = punto >= 0 ? nombre.slice(punto + 1).toLowerCase() : '';
  if (extension === 'pdf') return 'fa-file-pdf text-red-500';
  if (['xlsx', 'xls', 'csv'].includes(extension)) return 'fa-file-excel text-green-600';
  if (['doc', 'docx'].includes(extension)) return 'fa-file-word text-blue-500';
  return 'fa-file-lines text-gray-400';
}

const MB = 1024 * 1024;

export function textoTamano(bytes) {
  const n = Number(bytes) || 0;
  return n > MB ? `${(n / MB).toFixed(1)} MB` : `${Math.round(n / 1024)} KB`;
}

export function filtrarDocumentos(lista, filtro) {
  return filtro === 'todas' ? lista : lista.filter((d) => d.categoria === filtro);
}

export function contarDocumentos(lista) {
  const conteos = { todas: lista.length };
  for (const d of lista) conteos[d.categoria] = (conteos[d.categoria] || 0) + 1;
  return conteos;
}

const BOTON_ELEGIDO = 'bg-brand-600 text-white shadow-md shadow-brand-100 md:bg-white md:border md:border-brand-200 md:text-brand-700 md:font-bold md:shadow-sm';
const BOTON_OTRO = 'bg-gray-100 text-gray-600 md:bg-transparent hover:bg-gray-200 md:hover:bg-gray-100';
const PILDORA_ELEGIDA = 'bg-white/20 text-white md:bg-brand-100 md:text-brand-700';
const PILDORA_OTRA = 'bg-gray-200 text-gray-600';

export function htmlFiltros(lista, filtro) {
  const conteos = contarDocumentos(lista);
  return CATEGORIAS_DOCUMENTO.map((c) => {
    const elegido = c.clave === filtro;
    const cuenta = conteos[c.clave] || 0;
    // The "todas" icon takes the button's own text colour.
    let icono = 'text-gray-400';
    if (c.clave === 'todas') icono = '';
    else if (elegido) icono = c.iconoElegido;
    const pildora = c.clave === 'todas' || cuenta > 0
      ? `<span class="ml-auto text-[10px] font-bold px-2 py-0.5 rounded-full ${elegido ? PILDORA_ELEGIDA : PILDORA_OTRA}">${cuenta}</span>`
      : '';
    return `<button type="button" data-categoria="${c.clave}" onclick="cambiarFiltroDocs('${c.clave}')" class="shrink-0 whitespace-nowrap flex items-center gap-2 px-4 py-2 rounded-full md:rounded-xl text-sm transition ${elegido ? BOTON_ELEGIDO : BOTON_OTRO}"><i class="fa-solid ${c.icono} ${icono}"></i> ${c.nombre} ${pildora}</button>`;
  }).join('');
}

export function fechaLocal(iso) {
  if (!iso) return '';
  const fecha = new Date(iso);
  return Number.isNaN(fecha.getTime()) ? '' : fecha.toLocaleDateString();
}

// The card sizes itself by the list it sits in (a container), not by the window: beside the
// category list on a medium screen it is narrower than on a phone.
export function htmlTarjeta(d, { junta = false } = {}) {
  const id = Number(d.id);
  const categoria = categoriaDe(d.categoria);
  const autor = d.autor || 'Admin';
  return `<article class="group con-acciones bg-white rounded-2xl border border-gray-100 shadow-sm hover:shadow-md transition p-3 @xs:p-4" data-documento="${id}">
  <div class="con-acciones-cuerpo gap-3 @xs:gap-4">
    <div class="w-10 h-10 @xs:w-12 @xs:h-12 rounded-xl bg-gray-50 flex items-center justify-center shrink-0"><i class="fa-solid ${iconoArchivo(d.nombre_archivo)} text-2xl"></i></div>
    <div class="flex-1 min-w-0">
      <div class="flex flex-wrap items-center gap-x-2 gap-y-1">
        <h4 class="min-w-0 font-bold text-gray-900 line-clamp-2 wrap-anywhere" title="${escaparHtml(d.titulo)}">${escaparHtml(d.titulo)}</h4>
        <span class="max-w-full text-[10px] font-bold uppercase tracking-wide px-2 py-0.5 rounded-md ${categoria.chip}">${escaparHtml(categoria.nombre)}</span>
      </div>
      <p class="text-xs text-gray-500 mt-0.5">${escaparHtml(textoTamano(d.peso_bytes))} • ${escaparHtml(fechaLocal(d.fecha_subida))}</p>
      <p class="text-[11px] text-gray-400 mt-2 pt-2 border-t border-gray-100 truncate" title="${escaparHtml(autor)}">Subido por: <span class="font-medium text-gray-600">${escaparHtml(autor)}</span></p>
    </div>
  </div>
  <div class="con-acciones-botones">
    ${junta ? `<button type="button" title="Eliminar" aria-label="Eliminar" onclick="eliminarDocumento(${id})" class="w-9 h-9 rounded-lg text-gray-400 hover:text-red-600 hover:bg-red-50 sm:opacity-0 sm:group-hover:opacity-100 focus:opacity-100 transition"><i class="fa-solid fa-trash"></i></button>` : ''}
    <button type="button" onclick="descargarArchivo(${id})" class="inline-flex items-center gap-2 whitespace-nowrap bg-brand-50 hover:bg-brand-100 text-brand-700 text-xs font-bold px-3 py-2 rounded-lg transition"><i class="fa-solid fa-download"></i> Descargar</button>
  </div>
</article>`;
}

export const HTML_CARPETA_VACIA = `<div class="bg-white rounded-2xl border border-dashed border-gray-200 p-10 text-center">
  <i class="fa-solid fa-folder-open text-4xl text-gray-300"></i>
  <h4 class="font-bold text-gray-700 mt-3">Carpeta vacía</h4>
  <p class="text-sm text-gray-400 mt-1">No hay documentos subidos en esta categoría.</p>
</div>`;

export function htmlListado(lista, opciones) {
  return lista.length ? lista.map((d) => htmlTarjeta(d, opciones)).join('') : HTML_CARPETA_VACIA;
}
