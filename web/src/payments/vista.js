// The receipts page's pure side: counts, filter and search, pages of eight, and the markup of
// the summary card, the rows and the pagination. Record text goes through the escaping helper;
// handlers get numeric ids only.
import { escaparHtml } from '../core/escape.js';
import { formatearMoneda, contar } from '../core/format.js';
import { aNumero, calcularImportes, fechaCorta, tasaIva } from '../shared/facturas.js';

export const RECIBOS_POR_PAGINA = 8;

const lista = (valor) => (Array.isArray(valor) ? valor : []);
const pendientesDe = (facturas) => lista(facturas).filter((f) => f.estado === 'pendiente');
const sumaTotales = (facturas) => facturas.reduce((suma, f) => suma + aNumero(f.total), 0);
const idSeguro = (id) => (Number.isSafeInteger(id) ? id : 'null');

// What the pending-fee banner says for the invoices pending in the list.
export function textosBanner(facturas) {
  const pendientes = pendientesDe(facturas);
  if (pendientes.length === 0) return null;
  if (pendientes.length === 1) {
    const f = pendientes[0];
    return {
      factura: f,
      texto: `Tienes una cuota de servicio de Tavelo pendiente de pago (${f.numero_factura} por ${formatearMoneda(f.total)}).`,
      boton: 'Ver Recibo / Pagar',
      icono: 'fa-solid fa-credit-card',
    };
  }
  return {
    factura: null,
    texto: `Tienes ${pendientes.length} cuotas de servicio de Tavelo pendientes de pago por importe total de ${formatearMoneda(sumaTotales(pendientes))}.`,
    boton: 'Ver Recibos Tavelo',
    icono: 'fa-solid fa-list-check',
  };
}

export function contarRecibos(facturas) {
  const todas = lista(facturas);
  return {
    todos: todas.length,
    pendientes: todas.filter((f) => f.estado === 'pendiente').length,
    pagadas: todas.filter((f) => f.estado === 'pagada').length,
  };
}

export function filtrarRecibos(facturas, filtro, busqueda) {
  return lista(facturas).filter((f) => {
    if (filtro !== 'todos' && f.estado !== filtro) return false;
    if (!busqueda) return true;
    return String(f.numero_factura ?? '').toLowerCase().includes(busqueda)
      || String(f.concepto ?? '').toLowerCase().includes(busqueda);
  });
}

// The page actually shown (pulled back when past the last) and the slice of rows on it.
export function paginar(filas, pagina, porPagina = RECIBOS_POR_PAGINA) {
  const paginas = Math.max(1, Math.ceil(filas.length / porPagina));
  const actual = Math.min(Math.max(1, pagina), paginas);
  const desde = (actual - 1) * porPagina;
  return { pagina: actual, paginas, filas: filas.slice(desde, desde + porPagina), desde, total: filas.length };
}

export function textoPaginacion({ total, desde, filas }) {
  if (total === 0) return 'Mostrando 0 facturas';
  return `Mostrando ${desde + 1} a ${desde + filas.length} de ${contar(total, 'factura', 'facturas')}`;
}

const BOTON_PAGINA = 'w-8 h-8 rounded-lg text-xs font-bold flex items-center justify-center transition';

export function htmlPaginacion({ pagina, paginas }) {
  if (paginas <= 1) return '';
  const flecha = (destino, icono, activo) => (activo
    ? `<button type="button" class="${BOTON_PAGINA} bg-white border border-gray-200 text-gray-600 hover:bg-gray-50" onclick="cambiarPaginaRecibosSaaS(${destino})"><i class="fa-solid ${icono}"></i></button>`
    : `<button type="button" class="${BOTON_PAGINA} bg-white border border-gray-100 text-gray-300 cursor-not-allowed" disabled><i class="fa-solid ${icono}"></i></button>`);
  let html = flecha(pagina - 1, 'fa-chevron-left', pagina > 1);
  for (let n = 1; n <= paginas; n += 1) {
    html += n === pagina
      ? `<button type="button" class="${BOTON_PAGINA} bg-amber-500 text-white shadow-sm" aria-current="page">${n}</button>`
      : `<button type="button" class="${BOTON_PAGINA} bg-white border border-gray-200 text-gray-600 hover:bg-gray-50" onclick="cambiarPaginaRecibosSaaS(${n})">${n}</button>`;
  }
  return html + flecha(pagina + 1, 'fa-chevron-right', pagina < paginas);
}

export function htmlResumen(facturas) {
  const pendientes = pendientesDe(facturas);
  if (pendientes.length === 0) {
    return `<div class="con-acciones bg-emerald-50 border border-emerald-100 rounded-2xl p-5">
      <div class="con-acciones-cuerpo">
        <div class="w-12 h-12 rounded-xl bg-emerald-100 text-emerald-600 flex items-center justify-center text-xl shrink-0"><i class="fa-solid fa-shield-halved"></i></div>
        <div class="flex-1 min-w-0"><p class="font-black text-emerald-900">Comunidad al corriente de pago</p><p class="text-sm text-emerald-700">No existen cuotas ni recibos pendientes en tu suscripción de Tavelo.</p></div>
      </div>
      <div class="con-acciones-botones"><span class="text-[11px] font-bold uppercase tracking-wide bg-emerald-500 text-white px-3 py-1 rounded-full">Al día</span></div>
    </div>`;
  }
  const primera = pendientes[0];
  return `<div class="con-acciones bg-amber-50 border border-amber-200 rounded-2xl p-5">
    <div class="con-acciones-cuerpo">
      <div class="w-12 h-12 rounded-xl bg-amber-100 text-amber-600 flex items-center justify-center text-xl shrink-0"><i class="fa-solid fa-clock"></i></div>
      <div class="flex-1 min-w-0"><p class="font-black text-amber-900">Tienes ${pendientes.length} recibo(s) pendiente(s) de pago</p><p class="text-sm text-amber-800">Importe total adeudado a Tavelo: <strong>${escaparHtml(formatearMoneda(sumaTotales(pendientes)))}</strong></p></div>
    </div>
    <div class="con-acciones-botones">
      <button type="button" onclick="abrirReciboDesdeLista(${idSeguro(primera.id)})" class="inline-flex items-center justify-center gap-2 bg-amber-500 hover:bg-amber-600 text-white text-sm font-bold px-4 py-2.5 rounded-xl shadow-sm transition"><i class="fa-solid fa-credit-card"></i> Pagar con Tarjeta (${escaparHtml(primera.numero_factura)})</button>
    </div>
  </div>`;
}

const HTML_SIN_FILAS = '<tr><td colspan="9" class="px-4 py-12 text-center text-gray-400"><i class="fa-solid fa-receipt text-2xl block mb-2"></i>No se encontraron facturas con los filtros seleccionados.</td></tr>';

export function htmlFila(f) {
  const concepto = f.concepto || 'Cuota SaaS';
  const { iva } = calcularImportes(f.base_imponible, tasaIva(f.iva_porcentaje));
  const pendiente = f.estado === 'pendiente';
  const chip = pendiente ? 'bg-amber-100 text-amber-700' : 'bg-emerald-100 text-emerald-700';
  const id = idSeguro(f.id);
  return `<tr class="hover:bg-gray-50/60">
    <td class="px-2.5 py-3 font-mono font-bold text-gray-900 whitespace-nowrap">${escaparHtml(f.numero_factura ?? '')}</td>
    <td class="px-2.5 py-3"><span class="block max-w-[200px] truncate text-gray-700" title="${escaparHtml(f.concepto ?? '')}">${escaparHtml(concepto)}</span></td>
    <td class="px-2.5 py-3 text-gray-600 whitespace-nowrap">${escaparHtml(fechaCorta(f.fecha_emision) || '--')}</td>
    <td class="px-2.5 py-3 text-gray-600 whitespace-nowrap">${escaparHtml(fechaCorta(f.fecha_vencimiento) || '--')}</td>
    <td class="px-2.5 py-3 text-right whitespace-nowrap">${escaparHtml(formatearMoneda(f.base_imponible))}</td>
    <td class="px-2.5 py-3 text-right whitespace-nowrap">${escaparHtml(formatearMoneda(iva))}</td>
    <td class="px-2.5 py-3 text-right font-bold whitespace-nowrap">${escaparHtml(formatearMoneda(f.total))}</td>
    <td class="px-2.5 py-3 text-center"><span class="inline-block px-2.5 py-1 rounded-full text-[10px] font-black uppercase ${chip}">${escaparHtml(String(f.estado ?? '').toUpperCase())}</span></td>
    <td class="px-2.5 py-3 text-right"><div class="flex flex-wrap justify-end gap-1">
      <button type="button" onclick="abrirReciboDesdeLista(${id})" title="Ver e Imprimir Recibo" class="inline-flex items-center gap-1 px-2 py-1 rounded-lg bg-gray-100 hover:bg-gray-200 text-gray-700 text-xs font-bold"><i class="fa-solid fa-eye"></i> Ver</button>
      ${pendiente ? `<button type="button" onclick="abrirReciboDesdeLista(${id})" title="Pagar ahora con Tarjeta" class="inline-flex items-center gap-1 px-2 py-1 rounded-lg bg-amber-500 hover:bg-amber-600 text-white text-xs font-bold"><i class="fa-solid fa-credit-card"></i> Pagar</button>` : ''}
    </div></td>
  </tr>`;
}

export function htmlFilas(filas) {
  return filas.length ? filas.map(htmlFila).join('') : HTML_SIN_FILAS;
}

// The invoice to pay after a card return, read from the address only as text.
export function textoPagoCompletado(factura) {
  return `¡Pago completado con éxito! El recibo ${factura ?? ''} ha sido marcado como PAGADO.`;
}
