// The back office's invoices, pure side: the table's filter, its markup and the new invoice's
// body. Record text goes into markup only through the escaping helper.
import { escaparHtml } from '../core/escape.js';
import { formatearMoneda, fechaHoyUTC } from '../core/format.js';
import { fechaCorta, tasaIva } from '../shared/facturas.js';

// The arithmetic and the receipt are shared with the community's own receipts page.
export { IVA_POR_DEFECTO, aNumero, tasaIva, calcularImportes, fechaCorta, textosRecibo } from '../shared/facturas.js';

// "Cuota SaaS Tavelo (Estándar) - Mayo de 2026"
export function conceptoCuota(plan, ahora = new Date()) {
  const mes = ahora.toLocaleDateString('es-ES', { month: 'long', year: 'numeric' });
  return `Cuota SaaS Tavelo (${plan || 'Estándar'}) - ${mes.charAt(0).toUpperCase()}${mes.slice(1)}`;
}

export function sumarDiasUTC(fechaIso, dias) {
  const d = new Date(`${fechaIso}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + dias);
  return d.toISOString().slice(0, 10);
}

// Each invoice's searched text, lower-cased once: a key then costs a scan of short strings.
// (Number, community and concept never change in place; the state does, and is not searched.)
const textos = new WeakMap();
function textoBuscable(f) {
  let t = textos.get(f);
  if (t === undefined) {
    t = [f.numero_factura, f.comunidad_nombre, f.concepto].map((v) => String(v ?? '').toLowerCase()).join('\u0000');
    textos.set(f, t);
  }
  return t;
}

export function filtrarFacturas(lista, filtro, texto) {
  const buscado = String(texto ?? '').toLowerCase().trim();
  return (Array.isArray(lista) ? lista : []).filter((f) => {
    if (filtro !== 'todas' && f.estado !== filtro) return false;
    return !buscado || textoBuscable(f).includes(buscado);
  });
}

function chipEstado(estado) {
  if (estado === 'pagada') return '<span class="inline-flex items-center px-2.5 py-1 rounded-full text-[11px] font-bold bg-emerald-100 text-emerald-700">Pagada</span>';
  if (estado === 'anulada') return '<span class="inline-flex items-center px-2.5 py-1 rounded-full text-[11px] font-bold bg-slate-100 text-slate-600">Anulada</span>';
  return '<span class="inline-flex items-center px-2.5 py-1 rounded-full text-[11px] font-bold bg-amber-100 text-amber-700">Pendiente</span>';
}

function accionesFactura(f) {
  const id = Number(f.id);
  const cambio = f.estado === 'pendiente'
    ? `<button type="button" onclick="handleCambiarEstadoFactura(${id}, 'pagada')" title="Marcar como cobrada" class="px-2.5 py-1.5 rounded-lg text-xs font-bold whitespace-nowrap bg-emerald-50 text-emerald-700 hover:bg-emerald-100"><i class="fa-solid fa-check"></i> Cobrada</button>`
    : `<button type="button" onclick="handleCambiarEstadoFactura(${id}, 'pendiente')" title="Marcar como pendiente" class="px-2.5 py-1.5 rounded-lg text-xs font-bold whitespace-nowrap bg-amber-50 text-amber-700 hover:bg-amber-100"><i class="fa-solid fa-rotate-left"></i> Pendiente</button>`;
  return `<div class="flex flex-wrap items-center justify-end gap-1.5">
    <button type="button" onclick="verReciboMaster(${id})" title="Ver / Imprimir Recibo" class="px-2.5 py-1.5 rounded-lg text-xs font-bold whitespace-nowrap bg-slate-100 text-slate-700 hover:bg-slate-200"><i class="fa-solid fa-receipt"></i> Recibo</button>
    ${cambio}
    <button type="button" onclick="handleEliminarFactura(${id})" title="Eliminar factura" aria-label="Eliminar factura" class="px-2.5 py-1.5 rounded-lg text-xs text-rose-600 hover:bg-rose-50"><i class="fa-solid fa-trash-can"></i></button>
  </div>`;
}

export const HTML_SIN_FACTURAS = `<div class="flex flex-col items-center justify-center py-14 text-slate-400">
      <i class="fa-solid fa-file-invoice text-3xl"></i>
      <p class="text-sm font-bold text-slate-600 mt-3">No hay facturas registradas</p>
      <p class="text-xs mt-1">Puedes emitir una nueva factura usando el botón superior.</p>
    </div>`;

// The table around its rows; the view draws them into the body marked data-filas.
export function htmlMarcoFacturas(filas = '') {
  return `<div class="overflow-x-auto"><table class="w-full text-left">
    <thead class="bg-slate-50 text-[11px] uppercase tracking-wide text-slate-500">
      <tr><th class="px-4 py-3">Nº Factura</th><th class="px-4 py-3">Comunidad / Cliente</th><th class="px-4 py-3">Concepto</th><th class="px-4 py-3 text-right">Base</th><th class="px-4 py-3 text-right">Total</th><th class="px-4 py-3">Emisión</th><th class="px-4 py-3">Estado</th><th class="px-4 py-3 text-right">Acciones</th></tr>
    </thead>
    <tbody data-filas>${filas}</tbody>
  </table></div>`;
}

// One row, made once per invoice and state (a state change in place makes it again).
const filasHechas = new WeakMap();
export function htmlFilaFactura(f) {
  const hecha = filasHechas.get(f);
  if (hecha?.estado === f.estado) return hecha.html;
  const html = `<tr class="border-b border-slate-100 hover:bg-slate-50" data-factura-id="${Number(f.id)}">
      <td class="px-4 py-3 font-mono text-xs font-bold text-slate-800 whitespace-nowrap">${escaparHtml(f.numero_factura)}</td>
      <td class="celda-texto px-4 py-3 text-sm font-semibold text-slate-800">${escaparHtml(f.comunidad_nombre)}</td>
      <td class="px-4 py-3 text-xs text-slate-600 max-w-[14rem] truncate" title="${escaparHtml(f.concepto)}">${escaparHtml(f.concepto)}</td>
      <td class="px-4 py-3 text-sm text-right whitespace-nowrap">${escaparHtml(formatearMoneda(f.base_imponible))}</td>
      <td class="px-4 py-3 text-sm text-right font-bold whitespace-nowrap">${escaparHtml(formatearMoneda(f.total))}</td>
      <td class="px-4 py-3 text-xs text-slate-500 whitespace-nowrap">${escaparHtml(fechaCorta(f.fecha_emision) || '--')}</td>
      <td class="px-4 py-3">${chipEstado(f.estado)}</td>
      <td class="px-4 py-3">${accionesFactura(f)}</td>
    </tr>`;
  filasHechas.set(f, { estado: f.estado, html });
  return html;
}

export function htmlTablaFacturas(lista) {
  return lista.length ? htmlMarcoFacturas(lista.map(htmlFilaFactura).join('')) : HTML_SIN_FACTURAS;
}

export const HTML_CARGANDO_FACTURAS = '<div class="flex flex-col items-center justify-center py-14 text-slate-400"><i class="fa-solid fa-circle-notch fa-spin text-2xl"></i><p class="text-sm mt-3">Cargando facturas y recibos...</p></div>';

const nuloSiVacio = (v) => (String(v ?? '').trim() === '' ? null : String(v).trim());

// The POST body from the form's field values (texts as the fields hold them).
export function cuerpoNuevaFactura(v) {
  const base = parseFloat(v.base);
  return {
    comunidad_id: parseInt(v.comunidad, 10),
    numero_factura: nuloSiVacio(v.numero),
    concepto: String(v.concepto ?? '').trim(),
    base_imponible: Number.isFinite(base) ? base : 0,
    iva_porcentaje: tasaIva(v.iva),
    fecha_emision: v.fechaEmision || null,
    fecha_vencimiento: v.fechaVencimiento || null,
    estado: v.estado,
    metodo_pago: v.metodo,
    notas: nuloSiVacio(v.notas),
  };
}

// Due no earlier than issued, as the back end checks it (without an issue date the invoice is
// issued today, UTC); null when the dates are fine.
export function errorFechasFactura(cuerpo, hoy = fechaHoyUTC()) {
  const vencimiento = cuerpo.fecha_vencimiento;
  if (vencimiento && vencimiento < (cuerpo.fecha_emision ?? hoy)) {
    return 'La fecha de vencimiento no puede ser anterior a la de emisión';
  }
  return null;
}
