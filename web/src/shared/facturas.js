// Invoices as both the back office and the community's receipts page show them: totals in
// cents, the short date, and the receipt's texts. Record text goes into markup only through
// the escaping helper; the receipt is written with textContent.
import { formatearMoneda, formatearFecha } from '../core/format.js';

export const IVA_POR_DEFECTO = 21;

export function aNumero(valor) {
  const n = typeof valor === 'number' ? valor : parseFloat(valor);
  return Number.isFinite(n) ? n : 0;
}

// A rate of 0 cannot be entered: empty, unreadable or 0 all mean 21.
export function tasaIva(valor) {
  const n = typeof valor === 'number' ? valor : parseFloat(valor);
  return Number.isFinite(n) && n !== 0 ? n : IVA_POR_DEFECTO;
}

// VAT and total to the cent, rounded as the back end does (half a cent away from zero).
export function calcularImportes(base, tasa) {
  const baseCentimos = Math.round(aNumero(base) * 100);
  const ivaCentimos = Math.sign(baseCentimos) * Math.round(Math.abs(baseCentimos * tasa) / 100);
  return { base: baseCentimos / 100, iva: ivaCentimos / 100, total: (baseCentimos + ivaCentimos) / 100 };
}

// es-ES numeric date (day and month without leading zeros). A bare yyyy-mm-dd is a calendar
// date: read in local time it would show the day before west of UTC.
export function fechaCorta(iso) {
  if (!iso) return '';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso));
  if (m) return `${Number(m[3])}/${Number(m[2])}/${m[1]}`;
  return formatearFecha(iso, { day: 'numeric', month: 'numeric', year: 'numeric' });
}

// The receipt's texts by element id, and its badge colour. The total is the stored one.
export function textosRecibo(f) {
  const base = aNumero(f.base_imponible);
  const tasa = f.iva_porcentaje === null || f.iva_porcentaje === undefined || f.iva_porcentaje === '' ? IVA_POR_DEFECTO : tasaIva(f.iva_porcentaje);
  const iva = Math.round(base * tasa) / 100;
  const total = aNumero(f.total);
  const emision = fechaCorta(f.fecha_emision);
  const vence = fechaCorta(f.fecha_vencimiento);
  const pago = fechaCorta(f.fecha_pago);
  return {
    pagada: f.estado === 'pagada',
    textos: {
      'recibo-numero': f.numero_factura ?? '',
      'recibo-fecha-emision': emision ? `Fecha Emisión: ${emision}` : '--',
      'recibo-badge-estado': String(f.estado || 'pendiente').toUpperCase(),
      'recibo-cliente-nombre': f.comunidad_nombre ?? '',
      'recibo-cliente-cif': f.comunidad_cif ? `CIF: ${f.comunidad_cif}` : 'No especificado',
      'recibo-cliente-direccion': f.comunidad_direccion ?? '',
      'recibo-metodo': f.metodo_pago ? `Método: ${String(f.metodo_pago).toUpperCase()}` : 'TRANSFERENCIA',
      'recibo-fecha-vencimiento': vence ? `Vencimiento: ${vence}` : '--',
      'recibo-fecha-pago': pago ? `Fecha Pago: ${pago}` : 'Pendiente',
      'recibo-linea-concepto': f.concepto ?? '',
      'recibo-linea-base': formatearMoneda(base),
      'recibo-total-base': formatearMoneda(base),
      'recibo-linea-iva': `${tasa}%`,
      'recibo-linea-total': formatearMoneda(total),
      'recibo-total-final': formatearMoneda(total),
      'recibo-total-iva-label': `IVA (${tasa}%):`,
      'recibo-total-iva-amount': formatearMoneda(iva),
    },
  };
}

