// The home wall's feed of recent community events: its kinds and the markup of a row.
// Record text is escaped; "Ver detalle" opens a view named by this table, never by the record.
import { escaparHtml } from '../core/escape.js';
import { formatearTiempoRelativo } from '../core/format.js';

export const MAX_ENTRADAS_MURO = 6;

const TIPOS = {
  incidencia: {
    icono: 'fa-wrench', tesela: 'bg-orange-100 text-orange-600', insignia: 'bg-orange-50 text-orange-700 border-orange-200',
    vista: 'incidencias', etiqueta: 'Incidencia', frase: (actor) => `${actor} reportó una avería o incidencia.`,
  },
  documento: {
    icono: 'fa-file-pdf', tesela: 'bg-blue-100 text-blue-600', insignia: 'bg-blue-50 text-blue-700 border-blue-200',
    vista: 'documentos', etiqueta: 'Documento', frase: (actor) => `${actor} subió un nuevo documento al archivo.`,
  },
  aviso: {
    icono: 'fa-bullhorn', tesela: 'bg-emerald-100 text-emerald-600', insignia: 'bg-emerald-50 text-emerald-700 border-emerald-200',
    vista: 'avisos', etiqueta: 'Aviso Oficial', frase: (actor) => `${actor} publicó un aviso oficial para los vecinos.`,
  },
  votacion: {
    icono: 'fa-check-to-slot', tesela: 'bg-purple-100 text-purple-600', insignia: 'bg-purple-50 text-purple-700 border-purple-200',
    vista: 'votaciones', etiqueta: 'Votación / Sondeo', frase: () => 'Nuevo sondeo o votación comunitaria en curso.',
  },
  reserva: {
    icono: 'fa-calendar-check', tesela: 'bg-indigo-100 text-indigo-600', insignia: 'bg-indigo-50 text-indigo-700 border-indigo-200',
    vista: 'reservas', etiqueta: 'Reserva', frase: (actor, e) => `${actor} ha reservado ${e.titulo || 'una instalación'}.`,
  },
};

const OTRO = {
  icono: 'fa-circle-dot', tesela: 'bg-slate-100 text-slate-600', insignia: 'bg-slate-50 text-slate-700 border-slate-200',
  vista: 'dashboard', etiqueta: 'Actividad', frase: (actor) => `${actor} realizó una acción comunitaria.`,
};

export function tipoActividad(tipo) {
  return Object.hasOwn(TIPOS, tipo) ? TIPOS[tipo] : OTRO;
}

export function actorDe(entrada) {
  if (!entrada.usuario_nombre) return 'Comunidad';
  return entrada.usuario_piso ? `${entrada.usuario_nombre} (${entrada.usuario_piso})` : entrada.usuario_nombre;
}

// "en_proceso" reads "EN PROCESO"; without a state the kind's label stands in.
export function textoInsignia(entrada, tipo) {
  if (!entrada.estado) return tipo.etiqueta;
  return String(entrada.estado).toUpperCase().replace('_', ' ');
}

export function fraseDe(entrada) {
  return tipoActividad(entrada.tipo).frase(actorDe(entrada), entrada);
}

export function htmlEntrada(entrada, ahora = Date.now()) {
  const tipo = tipoActividad(entrada.tipo);
  const titulo = entrada.titulo || 'Sin título';
  return `<div class="flex items-start gap-3 py-3">
  <div class="w-10 h-10 rounded-xl flex items-center justify-center shrink-0 ${tipo.tesela}"><i class="fa-solid ${tipo.icono}"></i></div>
  <div class="flex-1 min-w-0">
    <div class="flex items-baseline gap-2">
      <p class="font-bold text-sm text-gray-900 truncate flex-1" title="${escaparHtml(titulo)}">${escaparHtml(titulo)}</p>
      <span class="text-[11px] text-gray-400 shrink-0">${escaparHtml(formatearTiempoRelativo(entrada.fecha, ahora))}</span>
    </div>
    <p class="text-xs text-gray-500 truncate">${escaparHtml(fraseDe(entrada))}</p>
    <div class="flex items-center gap-2 mt-2">
      <span class="text-[10px] font-bold px-2 py-0.5 rounded-full border ${tipo.insignia}">${escaparHtml(textoInsignia(entrada, tipo))}</span>
      <button type="button" onclick="switchTab('${tipo.vista}')" class="ml-auto text-[11px] font-bold text-brand-600 hover:text-brand-700 inline-flex items-center gap-1">Ver detalle <i class="fa-solid fa-chevron-right text-[9px]"></i></button>
    </div>
  </div>
</div>`;
}

export function htmlActividad(datos, ahora = Date.now()) {
  if (!Array.isArray(datos) || datos.length === 0) {
    return '<div class="text-center text-gray-400 py-8"><i class="fa-solid fa-clock-rotate-left text-2xl"></i><p class="text-sm mt-2">No hay actividad reciente en tu comunidad.</p></div>';
  }
  return datos.slice(0, MAX_ENTRADAS_MURO).map((e) => htmlEntrada(e && typeof e === 'object' ? e : {}, ahora)).join('');
}
