// The fee emissions' pure side: the classes of a line, the figures, the table's markup, the
// preview's texts, the mass-issue confirmation and the remittance CSV.
import { escaparHtml } from '../core/escape.js';
import { formatearMoneda, fechaHoyUTC } from '../core/format.js';
import { aNumero, fechaCorta } from '../shared/facturas.js';

// free, then in collection, then ready: the same order for the figures and the table.
export function claseEmision(l) {
  if (String(l.plan ?? '').toLowerCase() === 'gratuito' || aNumero(l.cuota_base) === 0) return 'gratuita';
  if (l.estado_emision === 'pendiente_cobro' || (l.factura_pendiente_id && l.ultima_factura_estado === 'pendiente')) return 'cobro';
  return 'lista';
}

export function resumenEmisiones(items) {
  const r = { listos: 0, total: 0, enCobro: 0, gratuitas: 0 };
  for (const l of items ?? []) {
    const clase = claseEmision(l);
    if (clase === 'gratuita') r.gratuitas += 1;
    else if (clase === 'cobro') r.enCobro += 1;
    else {
      r.listos += 1;
      r.total += aNumero(l.cuota_total);
    }
  }
  return r;
}

// Each line's searched text, lower-cased once (a line is never changed in place).
const textos = new WeakMap();
function textoBuscable(l) {
  let t = textos.get(l);
  if (t === undefined) {
    t = [l.nombre, l.cif, l.plan, l.contacto_nombre].map((v) => String(v ?? '').toLowerCase()).join('\u0000');
    textos.set(l, t);
  }
  return t;
}

export function filtrarEmisiones(items, texto) {
  const buscado = String(texto ?? '').toLowerCase().trim();
  if (!buscado) return items;
  return items.filter((l) => textoBuscable(l).includes(buscado));
}

export function ibanEnmascarado(iban) {
  const limpio = String(iban).replace(/\s/g, '');
  return `${limpio.slice(0, 4)} •••• ${limpio.slice(-4)}`;
}

const capitalizar = (t) => (t ? t.charAt(0).toUpperCase() + t.slice(1) : t);

function chipPlan(plan) {
  if (plan === 'Gratuito') return '<span class="px-2 py-0.5 rounded-md text-[11px] font-bold bg-slate-100 text-slate-600">Gratuito</span>';
  if (plan === 'Personalizado') return '<span class="px-2 py-0.5 rounded-md text-[11px] font-bold bg-purple-100 text-purple-700">Personalizado</span>';
  return '<span class="px-2 py-0.5 rounded-md text-[11px] font-bold bg-amber-100 text-amber-700">Estándar</span>';
}

function estadoYAcciones(l) {
  const id = Number(l.id);
  const clase = claseEmision(l);
  if (clase === 'gratuita') {
    return ['<span class="px-2.5 py-1 rounded-full text-[11px] font-bold whitespace-nowrap bg-slate-100 text-slate-600">⚪ Plan Gratuito (0 €)</span>',
      '<span class="text-xs italic whitespace-nowrap text-slate-400">Exento de cuota</span>'];
  }
  if (clase === 'cobro') {
    const factura = Number(l.factura_pendiente_id || l.ultima_factura_id) || 0;
    return ['<span class="inline-flex items-center gap-1 px-2.5 py-1 rounded-full text-[11px] font-bold whitespace-nowrap bg-rose-100 text-rose-700"><i class="fa-solid fa-triangle-exclamation"></i> Cobro en curso</span>',
      `<button type="button" onclick="verReciboMaster(${factura})" class="px-2.5 py-1.5 rounded-lg text-xs font-bold whitespace-nowrap bg-slate-100 text-slate-700 hover:bg-slate-200"><i class="fa-solid fa-file-invoice"></i> Ver Factura</button>`];
  }
  return ['<span class="inline-flex items-center gap-1 px-2.5 py-1 rounded-full text-[11px] font-bold whitespace-nowrap bg-amber-100 text-amber-700 animate-pulse"><i class="fa-solid fa-clock"></i> Listo para emitir</span>',
    `<div class="flex justify-end gap-1.5">
      <button type="button" onclick="abrirModalPreviaEmision(${id})" title="Previsualizar borrador de recibo antes de emitir" class="px-2.5 py-1.5 rounded-lg text-xs font-bold bg-slate-100 text-slate-700 hover:bg-slate-200"><i class="fa-solid fa-eye"></i> Previa</button>
      <button type="button" onclick="handleEmitirReciboIndividual(${id})" title="Emitir recibo directamente" class="px-2.5 py-1.5 rounded-lg text-xs font-bold bg-amber-600 text-white hover:bg-amber-700"><i class="fa-solid fa-bolt"></i> Emitir</button>
    </div>`];
}

function celdaNombre(l) {
  const cif = l.cif ? `<div class="text-[11px] text-slate-400">${escaparHtml(l.cif)}</div>` : '';
  return `<div class="text-sm font-bold text-slate-800">${escaparHtml(l.nombre)}</div>${cif}`;
}

function celdaCobro(l) {
  const iban = l.iban ? `<div class="text-[11px] font-mono text-slate-400">${escaparHtml(ibanEnmascarado(l.iban))}</div>` : '';
  return `<div class="text-xs text-slate-700">${escaparHtml(capitalizar(l.metodo_pago || 'transferencia'))}</div>${iban}`;
}

function celdaUltima(l) {
  if (!l.ultima_factura_numero) return '<span class="text-xs italic text-slate-400">Primer cobro</span>';
  const fecha = l.ultima_factura_fecha ? `<div class="text-[11px] text-slate-400">${escaparHtml(fechaCorta(l.ultima_factura_fecha))}</div>` : '';
  return `<div class="text-xs font-mono text-slate-700">${escaparHtml(l.ultima_factura_numero)}</div>${fecha}`;
}

const cajaVacia = (texto) => `<div class="flex flex-col items-center justify-center py-14 text-slate-400"><i class="fa-solid fa-building text-3xl"></i><p class="text-sm font-bold text-slate-600 mt-3">${texto}</p></div>`;

// What the table container shows: a box when there is nothing to list, else the lines to draw.
export function lineasAMostrar(emisiones, texto) {
  const items = Array.isArray(emisiones?.items) ? emisiones.items : [];
  if (!items.length) return { vacio: cajaVacia('No hay comunidades para gestionar'), lineas: [] };
  const lineas = filtrarEmisiones(items, texto);
  return { vacio: cajaVacia('No se encontraron comunidades con ese criterio'), lineas };
}

const filasHechas = new WeakMap();
export function htmlFilaEmision(l) {
  let html = filasHechas.get(l);
  if (html !== undefined) return html;
  const [estado, acciones] = estadoYAcciones(l);
  const tinte = l.estado_emision === 'listo' ? 'bg-amber-50/40' : '';
  html = `<tr class="border-b border-slate-100 ${tinte}" data-emision-id="${Number(l.id)}">
      <td class="celda-texto px-4 py-3">${celdaNombre(l)}</td>
      <td class="px-4 py-3">${chipPlan(l.plan)}</td>
      <td class="px-4 py-3 text-sm text-right whitespace-nowrap">${escaparHtml(formatearMoneda(l.cuota_base))}</td>
      <td class="px-4 py-3 text-sm text-right font-bold whitespace-nowrap">${escaparHtml(formatearMoneda(l.cuota_total))}</td>
      <td class="px-4 py-3">${celdaCobro(l)}</td>
      <td class="px-4 py-3">${celdaUltima(l)}</td>
      <td class="px-4 py-3">${estado}</td>
      <td class="px-4 py-3 text-right">${acciones}</td>
    </tr>`;
  filasHechas.set(l, html);
  return html;
}

export function htmlMarcoEmisiones(filas = '') {
  return `<div class="overflow-x-auto"><table class="w-full text-left">
    <thead class="bg-slate-50 text-[11px] uppercase tracking-wide text-slate-500">
      <tr><th class="px-4 py-3">Comunidad / Cliente</th><th class="px-4 py-3">Plan Contratado</th><th class="px-4 py-3 text-right">Cuota Base</th><th class="px-4 py-3 text-right">Total (+21% IVA)</th><th class="px-4 py-3">Cobro / IBAN</th><th class="px-4 py-3">Última Factura</th><th class="px-4 py-3">Estado Emisión</th><th class="px-4 py-3 text-right">Acciones</th></tr>
    </thead>
    <tbody data-filas>${filas}</tbody>
  </table></div>`;
}

export function htmlTablaEmisiones(emisiones, texto) {
  const { vacio, lineas } = lineasAMostrar(emisiones, texto);
  return lineas.length ? htmlMarcoEmisiones(lineas.map(htmlFilaEmision).join('')) : vacio;
}

export const HTML_CONSULTANDO = '<div class="flex flex-col items-center justify-center py-14 text-slate-400"><i class="fa-solid fa-circle-notch fa-spin text-2xl"></i><p class="text-sm mt-3">Consultando recibos por emitir...</p></div>';
export const HTML_CARGANDO_EMISIONES = '<div class="flex flex-col items-center justify-center py-14 text-slate-400"><i class="fa-solid fa-circle-notch fa-spin text-2xl"></i><p class="text-sm mt-3">Cargando recibos por emitir...</p></div>';
export const HTML_ERROR_EMISIONES = '<div class="flex flex-col items-center justify-center py-14 text-rose-500"><i class="fa-solid fa-circle-exclamation text-2xl"></i><p class="text-sm font-bold mt-3">Error al consultar los recibos por emitir. Inténtalo de nuevo.</p></div>';

// The preview's texts by element id (the concept goes into the field's value).
export function textosPrevia(l, hoy = new Date()) {
  const dentroDe15 = new Date(hoy.getTime());
  dentroDe15.setDate(dentroDe15.getDate() + 15);
  const local = (d) => d.toLocaleDateString('es-ES', { day: 'numeric', month: 'numeric', year: 'numeric' });
  let contacto = '';
  if (l.contacto_nombre) contacto = `Contacto: ${l.contacto_nombre}${l.contacto_telefono ? ` (${l.contacto_telefono})` : ''}`;
  return {
    'previa-fecha-emision': local(hoy),
    'previa-fecha-vencimiento': local(dentroDe15),
    'previa-cliente-nombre': l.nombre || '--',
    'previa-cliente-cif': l.cif ? `CIF: ${l.cif}` : 'No especificado',
    'previa-cliente-direccion': l.direccion || 'Dirección no especificada',
    'previa-cliente-contacto': contacto,
    'previa-metodo-pago': l.metodo_pago ? `Método: ${capitalizar(l.metodo_pago)}` : 'Transferencia',
    'previa-iban': `IBAN: ${l.iban || 'No registrado'}`,
    'previa-linea-plan': l.plan || 'Estándar',
    'previa-linea-base': formatearMoneda(l.cuota_base),
    'previa-total-base': formatearMoneda(l.cuota_base),
    'previa-linea-iva': formatearMoneda(l.iva_importe),
    'previa-total-iva': formatearMoneda(l.iva_importe),
    'previa-linea-total': formatearMoneda(l.cuota_total),
    'previa-total-final': formatearMoneda(l.cuota_total),
  };
}

export function conceptoPrevia(l) {
  return l.concepto_sugerido || `Cuota SaaS - ${l.nombre ?? ''}`;
}

export function textoConfirmacionMasiva(t) {
  return [
    `¿Deseas generar los ${t.count_listos} recibos listos para emisión?`,
    '',
    `• Base imponible: ${formatearMoneda(t.base_a_emitir)}`,
    `• IVA (21%): ${formatearMoneda(t.iva_a_emitir)}`,
    `• Total a cobrar: ${formatearMoneda(t.total_a_emitir)}`,
    '',
    'Se registrarán las facturas oficiales en estado pendiente de cobro.',
  ].join('\n');
}

// ---- remittance CSV ----

export const CABECERA_REMESA = 'Comunidad / Cliente;CIF;Plan;Ciclo;Cuota Base (€);IVA 21% (€);Total (€);Método Pago;IBAN;Estado Emisión;Última Factura';

// Every text cell is quoted with its quotes doubled, so a ";", a quote or a line break in a
// record cannot shift columns or add lines; one that a spreadsheet would read as a formula
// starts with an apostrophe instead.
export function celdaTexto(valor) {
  let t = String(valor ?? '');
  if (/^[=+\-@]/.test(t)) t = `'${t}`;
  return `"${t.replace(/"/g, '""')}"`;
}

const importeCsv = (v) => aNumero(v).toFixed(2);

export function csvRemesa(items) {
  const lineas = [CABECERA_REMESA];
  for (const l of items) {
    lineas.push([
      celdaTexto(l.nombre),
      celdaTexto(l.cif),
      celdaTexto(l.plan || 'Estándar'),
      celdaTexto(l.ciclo_facturacion || 'mensual'),
      importeCsv(l.cuota_base),
      importeCsv(l.iva_importe),
      importeCsv(l.cuota_total),
      celdaTexto(l.metodo_pago || 'transferencia'),
      celdaTexto(l.iban),
      celdaTexto(l.estado_emision),
      celdaTexto(l.ultima_factura_numero || 'Nunca'),
    ].join(';'));
  }
  return `\uFEFF${lineas.join('\r\n')}`;
}

export function nombreRemesa(ahora = new Date()) {
  return `Remesa_Tavelo_${fechaHoyUTC(ahora)}.csv`;
}
