// What the residents directory shows, as pure functions of the records: the search, the rows and
// the inline editor, the CSV template, and the invitation letter's texts and link. Every record
// value goes through escaparHtml; handlers in the markup receive the numeric id only.
import { escaparHtml } from '../core/escape.js';
import { emailVisible } from '../core/correo.js';

// The roles the board may give, in the order of both forms; `vecino` is the default.
export const ROLES = [
  { valor: 'vecino', etiqueta: 'Vecino estándar' },
  { valor: 'presidente', etiqueta: 'Presidente' },
  { valor: 'admin', etiqueta: 'Administrador' },
];

// The e-mail the resident really has: none when it is missing or the placeholder.
export function emailPropio(vecino, dominio) {
  return emailVisible(vecino.email, dominio);
}

// What the search looks in, lower-cased once per list: name, floor and e-mail, kept apart so a
// text never matches across two of them.
export function textosDeBusqueda(lista) {
  const texto = (valor) => (valor ? String(valor).toLowerCase() : '');
  return lista.map((v) => `${texto(v.nombre)}\u0000${texto(v.piso)}\u0000${texto(v.email)}`);
}

export function filtrarListaVecinos(lista, texto, textos = textosDeBusqueda(lista)) {
  const buscado = String(texto ?? '').toLowerCase().trim();
  if (!buscado) return lista;
  return lista.filter((_, i) => textos[i].includes(buscado));
}

export function fechaUltimoAcceso(iso) {
  if (!iso) return 'Nunca';
  const fecha = new Date(iso);
  return Number.isNaN(fecha.getTime()) ? 'Nunca' : fecha.toLocaleDateString();
}

// Each detail after a separator of its own; the row's clip hides the separator of whatever
// starts a line, so no wrapped line begins with "|".
const CON_SEPARADOR = 'relative pl-4 before:absolute before:left-1.5 before:text-gray-300 before:content-[\'|\']';

function htmlInsignias(v) {
  let html = '';
  if (v.rol === 'presidente') html += '<span class="text-[10px] font-bold px-2 py-0.5 rounded-md bg-amber-100 text-amber-700">Presidente</span>';
  else if (v.rol === 'admin') html += '<span class="text-[10px] font-bold px-2 py-0.5 rounded-md bg-purple-100 text-purple-700">Administrador</span>';
  if (v.registro_token) html += '<span class="text-[10px] font-bold px-2 py-0.5 rounded-md bg-amber-50 text-amber-600 border border-amber-200 inline-flex items-center gap-1"><i class="fa-regular fa-clock"></i> Pendiente QR</span>';
  return html;
}

function htmlDetalle(v, { esMancomunidad, dominio }) {
  const email = emailPropio(v, dominio);
  const partes = [email
    ? `<span class="inline-flex items-center gap-1 min-w-0"><i class="fa-regular fa-envelope"></i> <span class="truncate" title="${escaparHtml(email)}">${escaparHtml(email)}</span></span>`
    : '<span class="inline-flex items-center gap-1 font-bold text-amber-600"><i class="fa-solid fa-triangle-exclamation"></i> Auto-registro pendiente</span>'];
  if (v.telefono) partes.push(`<span class="inline-flex items-center gap-1"><i class="fa-solid fa-phone"></i> ${escaparHtml(v.telefono)}</span>`);
  if (esMancomunidad && v.bloque) partes.push(`<span class="inline-flex items-center gap-1"><i class="fa-solid fa-building"></i> Bloque: ${escaparHtml(v.bloque)}</span>`);
  partes.push(`<span class="min-w-0">${escaparHtml(v.nombre_contacto || 'Propietario')}</span>`);
  partes.push(v.push_subscription
    ? '<span class="inline-flex items-center gap-1 text-green-600 font-semibold" title="Notificaciones Push Activas"><i class="fa-solid fa-bell animate-pulse"></i> Push Activo</span>'
    : '<span class="inline-flex items-center gap-1 text-gray-400" title="Notificaciones Push Inactivas"><i class="fa-solid fa-bell-slash"></i> Push Inactivo</span>');
  return partes.map((parte) => `<span class="${CON_SEPARADOR} flex items-center min-w-0 max-w-full">${parte}</span>`).join('');
}

const BOTON_FILA = 'p-2 rounded-lg text-gray-400 transition';

export function htmlFilaVecino(v, { abierto, esMancomunidad, dominio }) {
  const id = Number(v.id);
  const resalte = abierto ? 'bg-brand-50 border-l-4 border-brand-600' : 'bg-white border-l-4 border-transparent hover:bg-gray-50';
  const bloque = esMancomunidad && v.bloque ? `<span class="text-[9px] text-gray-400 leading-none truncate max-w-full">${escaparHtml(v.bloque)}</span>` : '';
  const imprimir = v.registro_token
    ? `<button type="button" class="${BOTON_FILA} hover:text-brand-600 hover:bg-brand-50" title="Ver e Imprimir carta de invitación" onclick="event.stopPropagation(); generarInvitacionPDF(${id})"><i class="fa-solid fa-print"></i></button>`
    : '';
  const chevron = abierto ? 'rotate-180 text-brand-600' : '';
  return `<div class="flex items-center gap-4 px-4 sm:px-6 py-4 cursor-pointer transition ${resalte}" data-vecino-id="${id}" onclick="toggleEditarVecino(${id}, event)">
  <div class="w-20 h-14 shrink-0 rounded-xl bg-gray-100 text-gray-700 font-black flex flex-col items-center justify-center text-center px-1.5" title="${escaparHtml([esMancomunidad ? v.bloque : '', v.piso].filter(Boolean).join(' · '))}">${bloque}<span class="text-sm truncate max-w-full">${escaparHtml(v.piso || '??')}</span></div>
  <div class="flex-1 min-w-0">
    <div class="flex flex-wrap items-center gap-2"><span class="font-bold text-gray-900 truncate" title="${escaparHtml(v.nombre)}" data-campo="nombre">${escaparHtml(v.nombre)}</span>${htmlInsignias(v)}</div>
    <div class="overflow-hidden mt-1"><div class="-ml-4 flex flex-wrap items-center gap-y-1 text-xs text-gray-500">${htmlDetalle(v, { esMancomunidad, dominio })}</div></div>
  </div>
  <div class="hidden sm:block text-right shrink-0">
    <p class="text-[10px] font-bold uppercase tracking-wider text-gray-400">Último acceso</p>
    <p class="text-xs text-gray-600">${escaparHtml(fechaUltimoAcceso(v.ultimo_acceso))}</p>
  </div>
  <div class="flex items-center gap-1 shrink-0">${imprimir}
    <button type="button" class="${BOTON_FILA} hover:text-red-600 hover:bg-red-50" title="Revocar acceso y eliminar" onclick="event.stopPropagation(); eliminarVecino(${id})"><i class="fa-solid fa-user-slash"></i></button>
    <button type="button" class="${BOTON_FILA} hover:text-brand-600 hover:bg-brand-50" title="Editar" onclick="event.stopPropagation(); toggleEditarVecino(${id}, event)"><i class="fa-solid fa-chevron-down transition-transform ${chevron}"></i></button>
  </div>
</div>`;
}

const CLASE_CAMPO = 'w-full px-3 py-2 rounded-lg border border-gray-200 text-sm bg-white focus:outline-none focus:ring-2 focus:ring-brand-500';
const CLASE_ETIQUETA = 'block text-[11px] font-bold text-gray-500 mb-1';

function htmlCampo(etiqueta, id, valor, { tipo = 'text', placeholder = '' } = {}) {
  const ph = placeholder ? ` placeholder="${escaparHtml(placeholder)}"` : '';
  return `<div><label for="${id}" class="${CLASE_ETIQUETA}">${etiqueta}</label><input type="${tipo}" id="${id}" value="${escaparHtml(valor ?? '')}"${ph} class="${CLASE_CAMPO}"></div>`;
}

export function htmlOpcionesRol(seleccionado) {
  return ROLES.map(({ valor, etiqueta }) => `<option value="${valor}"${valor === seleccionado ? ' selected' : ''}>${etiqueta}</option>`).join('');
}

export function htmlEditorVecino(v, { esMancomunidad, dominio }) {
  const id = Number(v.id);
  const codigo = v.registro_token || 'Cuenta activa / Registrado';
  const verQr = v.registro_token
    ? `<button type="button" onclick="generarInvitacionPDF(${id})" class="inline-flex items-center gap-2 bg-brand-50 hover:bg-brand-100 text-brand-700 font-bold px-4 py-2 rounded-lg text-xs transition"><i class="fa-solid fa-qrcode"></i> Ver/Imprimir QR</button>`
    : '';
  return `<div class="bg-brand-50/40 border-t border-b border-brand-100 px-4 sm:px-6 py-5 cursor-default" data-editor-vecino="${id}" onclick="event.stopPropagation()">
  <div class="mb-4"><h4 class="font-black text-gray-900 text-sm">Modificar Datos de Vecino</h4><p class="text-[11px] text-gray-500">Los cambios se guardarán de forma permanente</p></div>
  <div class="grid grid-cols-1 sm:grid-cols-2 lg:grid-cols-3 gap-4">
    ${htmlCampo('Nombre', `edit-vecino-nombre-${id}`, v.nombre)}
    ${htmlCampo('Contacto', `edit-vecino-contacto-${id}`, v.nombre_contacto, { placeholder: 'Ej: Propietario / Inquilino' })}
    ${htmlCampo('Correo Electrónico', `edit-vecino-email-${id}`, emailPropio(v, dominio), { tipo: 'email', placeholder: 'Dejar vacío para auto-registro QR' })}
    ${htmlCampo('Teléfono', `edit-vecino-telefono-${id}`, v.telefono, { placeholder: 'Ej: 600 000 000 (Opcional)' })}
    ${esMancomunidad ? htmlCampo('Bloque', `edit-vecino-bloque-${id}`, v.bloque) : ''}
    ${htmlCampo('Piso / Puerta', `edit-vecino-piso-${id}`, v.piso)}
    <div><label for="edit-vecino-rol-${id}" class="${CLASE_ETIQUETA}">Rol en Comunidad</label><select id="edit-vecino-rol-${id}" class="${CLASE_CAMPO}">${htmlOpcionesRol(v.rol)}</select></div>
    <div class="sm:col-span-2"><label for="edit-vecino-codigo-${id}" class="${CLASE_ETIQUETA}">Código de Registro (UUID)</label><input type="text" id="edit-vecino-codigo-${id}" readonly value="${escaparHtml(codigo)}" title="Código UUID único de registro (Solo lectura)" onclick="this.select()" class="${CLASE_CAMPO} font-mono text-xs text-gray-600 bg-gray-50"></div>
  </div>
  <div class="flex flex-col sm:flex-row sm:items-center justify-between gap-3 mt-5">
    <div class="flex flex-wrap gap-2">
      <button type="button" onclick="eliminarVecino(${id})" class="inline-flex items-center gap-2 bg-red-50 hover:bg-red-100 text-red-600 font-bold px-4 py-2 rounded-lg text-xs transition"><i class="fa-solid fa-user-slash"></i> Eliminar Vecino</button>
      <button type="button" onclick="resetearVecinoQR(${id})" title="Genera un nuevo token QR y borra el email anterior para permitir auto-registro" class="inline-flex items-center gap-2 bg-amber-50 hover:bg-amber-100 text-amber-700 font-bold px-4 py-2 rounded-lg text-xs transition"><i class="fa-solid fa-rotate"></i> Generar nuevo QR</button>
      ${verQr}
    </div>
    <div class="flex gap-2 justify-end">
      <button type="button" onclick="toggleEditarVecino(${id}, event)" class="bg-gray-100 hover:bg-gray-200 text-gray-700 font-bold px-4 py-2 rounded-lg text-xs transition">Cancelar</button>
      <button type="button" onclick="guardarEdicionVecino(${id}, event)" class="inline-flex items-center gap-2 bg-brand-600 hover:bg-brand-700 text-white font-bold px-4 py-2 rounded-lg text-xs transition disabled:opacity-60"><i class="fa-solid fa-floppy-disk"></i> Guardar Cambios</button>
    </div>
  </div>
</div>`;
}

export const HTML_SIN_VECINOS = '<div class="flex flex-col items-center justify-center py-14 text-gray-400"><i class="fa-solid fa-users-slash text-3xl"></i><p class="text-sm mt-3">No hay vecinos registrados en esta comunidad.</p></div>';

export const HTML_CARGANDO_VECINOS = '<div class="flex flex-col items-center justify-center py-14 text-gray-400"><i class="fa-solid fa-circle-notch fa-spin text-2xl"></i><p class="text-sm mt-3">Cargando directorio de vecinos...</p></div>';

// One resident's entry of the directory: the row, and the editor below it when it is open.
export function htmlEntradaVecino(v, { editandoId, esMancomunidad, dominio }) {
  const abierto = v.id === editandoId;
  const fila = htmlFilaVecino(v, { abierto, esMancomunidad, dominio });
  return `<div class="border-b border-gray-100 last:border-b-0" data-entrada-vecino="${Number(v.id)}">${fila}${abierto ? htmlEditorVecino(v, { esMancomunidad, dominio }) : ''}</div>`;
}

export function htmlListaVecinos(lista, opciones) {
  if (!lista.length) return HTML_SIN_VECINOS;
  return lista.map((v) => htmlEntradaVecino(v, opciones)).join('');
}

// ---- CSV template ----

const PLANTILLAS = {
  unitaria: {
    nombre: 'plantilla_vecinos_unitaria.csv',
    lineas: [
      'nombre,email,piso,rol,nombre_contacto',
      'Juan Perez,juan.perez@ejemplo.com,1º A,vecino,Propietario',
      'Maria Lopez,maria.lopez@ejemplo.com,2º B,vecino,Inquilino',
    ],
  },
  mancomunidad: {
    nombre: 'plantilla_vecinos_mancomunidad.csv',
    lineas: [
      'nombre,email,bloque,piso,rol,nombre_contacto',
      'Juan Perez,juan.perez@ejemplo.com,Bloque 1,1º A,vecino,Propietario',
      'Maria Lopez,maria.lopez@ejemplo.com,Bloque 2,2º B,vecino,Inquilino',
    ],
  },
};

export const TIPO_PLANTILLA = 'text/csv;charset=utf-8;';

// The file name and text of the template: line feeds between lines, none after the last.
export function plantillaVecinos(esMancomunidad) {
  const p = esMancomunidad ? PLANTILLAS.mancomunidad : PLANTILLAS.unitaria;
  return { nombre: p.nombre, texto: p.lineas.join('\n') };
}

// ---- invitation letter ----

// The dwelling: "Bloque X • Piso Y" in the letter's fields, "Bloque X - Piso Y" in the mailbox line.
export function textoViviendaCarta(v, esMancomunidad, separador) {
  const bloque = v.bloque ? String(v.bloque) : '';
  const conBloque = bloque !== '' && (esMancomunidad || bloque.trim() !== '');
  return `${conBloque ? `Bloque ${bloque}${separador}` : ''}Piso ${v.piso ?? ''}`;
}

export function lineaBuzon(v, esMancomunidad) {
  const nombre = String(v.nombre ?? '').trim();
  const vivienda = textoViviendaCarta(v, esMancomunidad, ' - ');
  return nombre ? `${nombre} (${vivienda})` : vivienda;
}

// The page's own address without its query and fragment, then "?invite=" and the code as stored.
export function enlaceInvitacion(ubicacion, codigo) {
  const puerto = ubicacion.port ? `:${ubicacion.port}` : '';
  return `${ubicacion.protocol}//${ubicacion.hostname}${puerto}${ubicacion.pathname}?invite=${codigo}`;
}

export function fechaCarta(fecha = new Date()) {
  return fecha.toLocaleDateString('es-ES', { day: 'numeric', month: 'long', year: 'numeric' });
}
