// What the activity views show, as pure functions of the records: the kinds and their looks,
// the levels, the timeline, the summary and the residents table. Every record value goes
// through escaparHtml; a row's click hands over the numeric id only.
import { escaparHtml } from '../core/escape.js';
import { formatearTiempoRelativo } from '../core/format.js';
import { emailVisible } from '../core/correo.js';

// In the summary's order.
export const tiposActividad = {
  incidencia: { icono: 'fa-wrench', fondo: 'bg-orange-50', color: 'text-orange-500', etiqueta: 'Incidencia reportada', resumen: 'Incidencias' },
  sondeo: { icono: 'fa-chart-bar', fondo: 'bg-green-50', color: 'text-green-500', etiqueta: 'Participación en sondeo', resumen: 'Sondeos' },
  reserva: { icono: 'fa-calendar-check', fondo: 'bg-purple-50', color: 'text-purple-500', etiqueta: 'Reserva realizada', resumen: 'Reservas' },
  consulta: { icono: 'fa-comment-dots', fondo: 'bg-blue-50', color: 'text-blue-500', etiqueta: 'Consulta enviada', resumen: 'Consultas' },
  anuncio: { icono: 'fa-bullhorn', fondo: 'bg-pink-50', color: 'text-pink-500', etiqueta: 'Anuncio publicado', resumen: 'Anuncios' },
};

// A kind the table does not know is drawn as a query.
export function tipoDe(tipo) {
  return Object.hasOwn(tiposActividad, tipo) ? tiposActividad[tipo] : tiposActividad.consulta;
}

const NIVELES = {
  activo: { texto: 'Activo', clases: 'bg-green-50 text-green-700 border-green-200' },
  bajo: { texto: 'Poco activo', clases: 'bg-amber-50 text-amber-700 border-amber-200' },
  inactivo: { texto: 'Inactivo', clases: 'bg-gray-100 text-gray-500 border-gray-200' },
};

export function nivelDe(valor) {
  return Object.hasOwn(NIVELES, valor) ? NIVELES[valor] : NIVELES.inactivo;
}

export function tituloDe(entrada) {
  return entrada.titulo || entrada.instalacion || 'Sin título';
}

export const htmlLineaGris = (texto) => `<p class="text-sm text-gray-400 italic text-center">${escaparHtml(texto)}</p>`;
export const htmlLineaError = (texto) => `<p class="text-sm text-red-500 italic text-center">${escaparHtml(texto)}</p>`;

function htmlEntrada(entrada, ultima, ahora) {
  const tipo = tipoDe(entrada.tipo);
  const linea = ultima ? '' : '<div class="w-0.5 flex-1 bg-gray-100 mt-1"></div>';
  const estado = entrada.estado
    ? `<span class="px-2 py-0.5 rounded-full bg-gray-100 text-gray-600 text-[11px] font-bold">${escaparHtml(entrada.estado)}</span>`
    : '';
  return `<div class="flex gap-4">
  <div class="flex flex-col items-center">
    <div class="w-10 h-10 rounded-xl ${tipo.fondo} ${tipo.color} flex items-center justify-center shrink-0"><i class="fa-solid ${tipo.icono}"></i></div>
    ${linea}
  </div>
  <div class="min-w-0 flex-1 ${ultima ? '' : 'pb-6'}">
    <p class="text-[11px] font-bold uppercase tracking-wide text-gray-400">${escaparHtml(tipo.etiqueta)}</p>
    <p class="font-bold text-gray-900 break-words">${escaparHtml(tituloDe(entrada))}</p>
    <div class="flex flex-wrap items-center gap-2 mt-1">${estado}<span class="text-xs text-gray-400">${escaparHtml(formatearTiempoRelativo(entrada.fecha, ahora))}</span></div>
  </div>
</div>`;
}

export function htmlTimeline(lista, ahora = Date.now()) {
  if (!Array.isArray(lista) || lista.length === 0) return htmlLineaGris('No hay actividad registrada en este período.');
  return lista.map((entrada, i) => htmlEntrada(entrada || {}, i === lista.length - 1, ahora)).join('');
}

// Entries per kind of the table; other kinds count in no line.
export function contarPorTipo(lista) {
  const cuentas = Object.fromEntries(Object.keys(tiposActividad).map((t) => [t, 0]));
  for (const entrada of lista) {
    if (entrada && Object.hasOwn(cuentas, entrada.tipo)) cuentas[entrada.tipo] += 1;
  }
  return cuentas;
}

export function htmlResumen(lista) {
  const cuentas = contarPorTipo(lista);
  return Object.entries(tiposActividad)
    .map(([clave, tipo]) => {
      const n = cuentas[clave];
      return `<div class="flex items-center justify-between text-sm">
  <span class="flex items-center gap-2 text-gray-600"><i class="fa-solid ${tipo.icono} ${tipo.color} w-4 text-center"></i> ${tipo.resumen}</span>
  <span class="font-black ${n > 0 ? 'text-gray-900' : 'text-gray-300'}">${n}</span>
</div>`;
    })
    .join('');
}

const COLORES_CUENTA = ['text-orange-500', 'text-green-500', 'text-purple-500', 'text-blue-500'];

function htmlCuenta(valor, indice) {
  const positiva = parseInt(valor, 10) > 0;
  const clases = positiva ? `font-black ${COLORES_CUENTA[indice]}` : 'text-gray-300';
  return `<td class="px-3 py-3 text-center ${clases}">${escaparHtml(valor ?? 0)}</td>`;
}

export const htmlFilaUnica = (texto, clases = 'text-gray-400') =>
  `<tr><td colspan="8" class="px-4 py-10 text-center ${clases}">${escaparHtml(texto)}</td></tr>`;

export function htmlFilaVecino(v, ahora = Date.now()) {
  const id = Number.parseInt(v.id, 10);
  const nivel = nivelDe(v.nivel_actividad);
  const cuentas = [v.incidencias, v.sondeos, v.reservas, v.consultas].map(htmlCuenta).join('');
  return `<tr class="hover:bg-gray-50 cursor-pointer transition" onclick="verDetalleVecino(${Number.isFinite(id) ? id : 0})">
  <td class="celda-texto px-4 py-3">
    <p class="font-bold text-gray-900">${escaparHtml(v.nombre || '--')}</p>
    <p class="text-xs text-gray-400">${escaparHtml([v.piso, emailVisible(v.email)].filter(Boolean).join(' · '))}</p>
  </td>
  ${cuentas}
  <td class="px-3 py-3 text-gray-500 whitespace-nowrap">${escaparHtml(formatearTiempoRelativo(v.ultima_actividad, ahora))}</td>
  <td class="px-3 py-3 text-center"><span class="inline-block px-2.5 py-1 rounded-full border text-[11px] font-bold ${nivel.clases}">${nivel.texto}</span></td>
  <td class="px-3 py-3 text-right"><span class="inline-block px-3 py-1.5 rounded-lg bg-gray-100 text-gray-600 text-xs font-bold whitespace-nowrap">Ver detalle →</span></td>
</tr>`;
}

export function htmlTablaVecinos(lista, ahora = Date.now()) {
  if (lista.length === 0) return htmlFilaUnica('No hay vecinos registrados.');
  return lista.map((v) => htmlFilaVecino(v || {}, ahora)).join('');
}
