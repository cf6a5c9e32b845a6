import { describe, expect, it } from 'vitest';
import {
  contarRecibos, filtrarRecibos, htmlFila, htmlPaginacion, htmlResumen, paginar, textoPagoCompletado,
  textoPaginacion, textosBanner,
} from '../src/payments/vista.js';

const factura = (id, extra = {}) => ({
  id, numero_factura: `FAC-2026-${String(id).padStart(3, '0')}`, concepto: `Cuota ${id}`, base_imponible: 45,
  iva_porcentaje: 21, total: 54.45, fecha_emision: '2026-03-05', fecha_vencimiento: '2026-03-20', estado: 'pagada', ...extra,
});

describe('pending-fee banner', () => {
  it('names the single pending invoice, or counts and sums several', () => {
    const una = textosBanner([factura(1), factura(2, { estado: 'pendiente', total: 45 })]);
    expect(una.texto).toBe('Tienes una cuota de servicio de Tavelo pendiente de pago (FAC-2026-002 por 45,00 €).');
    expect(una.boton).toBe('Ver Recibo / Pagar');
    expect(una.icono).toBe('fa-solid fa-credit-card');
    expect(una.factura.id).toBe(2);

    const dos = textosBanner([factura(1, { estado: 'pendiente', total: 45 }), factura(2, { estado: 'pendiente', total: '54.45' })]);
    expect(dos.texto).toBe('Tienes 2 cuotas de servicio de Tavelo pendientes de pago por importe total de 99,45 €.');
    expect(dos.boton).toBe('Ver Recibos Tavelo');
    expect(dos.icono).toBe('fa-solid fa-list-check');
    expect(dos.factura).toBeNull();

    expect(textosBanner([factura(1), factura(2, { estado: 'anulada' })])).toBeNull();
  });
});

describe('receipts page', () => {
  const diecisiete = Array.from({ length: 17 }, (_, i) => factura(i + 1, { estado: i % 3 ? 'pagada' : 'pendiente' }));

  it('pages of eight, pulled back past the last page', () => {
    const p3 = paginar(diecisiete, 3);
    expect(p3.filas.map((f) => f.id)).toEqual([17]);
    expect(textoPaginacion(p3)).toBe('Mostrando 17 a 17 de 17 facturas');
    expect(htmlPaginacion(p3)).toMatch(/disabled><i class="fa-solid fa-chevron-right/);
    expect(paginar(diecisiete.slice(0, 5), 3).pagina).toBe(1);
    expect(textoPaginacion(paginar([], 1))).toBe('Mostrando 0 facturas');
    expect(htmlPaginacion(paginar(diecisiete.slice(0, 8), 1))).toBe('');
  });

  it('counts ignore the filter; filter and search combine over number and concept', () => {
    const lista = [...diecisiete, factura(18, { estado: 'anulada', concepto: 'Ajuste' })];
    expect(contarRecibos(lista)).toEqual({ todos: 18, pendientes: 6, pagadas: 11 });
    expect(filtrarRecibos(lista, 'todos', 'ajuste').map((f) => f.id)).toEqual([18]);
    expect(filtrarRecibos(lista, 'pendiente', '').every((f) => f.estado === 'pendiente')).toBe(true);
    expect(filtrarRecibos(lista, 'pagada', 'fac-2026-01').map((f) => f.id)).toEqual([11, 12, 14, 15, 17]);
  });

  it('rows: VAT from the base at 21 when the rate is 0, fallbacks, and text kept as text', () => {
    const fila = htmlFila(factura(1, { base_imponible: 100, iva_porcentaje: 0, concepto: '', fecha_emision: null, fecha_vencimiento: null }));
    expect(fila).toContain('21,00 €');
    expect(fila).toContain('Cuota SaaS');
    expect(fila.match(/>--</g)).toHaveLength(2);
    expect(htmlFila(factura(1, { base_imponible: 100, iva_porcentaje: 10 }))).toContain('10,00 €');
    expect(htmlFila(factura(1, { estado: 'anulada' }))).not.toContain('Pagar');
    const hostil = htmlFila(factura(1, { numero_factura: '<img src=x onerror=alert(1)>', concepto: '"><b>x</b>' }));
    expect(hostil).not.toContain('<img');
    expect(hostil).not.toContain('<b>');
    expect(htmlFila({ ...factura(1), id: '1); alert(1' })).toContain('abrirReciboDesdeLista(null)');
  });

  it('summary card and the return notice', () => {
    expect(htmlResumen([factura(1)])).toContain('Comunidad al corriente de pago');
    const pendiente = htmlResumen([factura(1), factura(2, { estado: 'pendiente' }), factura(3, { estado: 'pendiente' })]);
    expect(pendiente).toContain('Tienes 2 recibo(s) pendiente(s) de pago');
    expect(pendiente).toContain('108,90 €');
    expect(pendiente).toContain('Pagar con Tarjeta (FAC-2026-002)');
    expect(textoPagoCompletado('FAC-1')).toBe('¡Pago completado con éxito! El recibo FAC-1 ha sido marcado como PAGADO.');
    expect(textoPagoCompletado(null)).toBe('¡Pago completado con éxito! El recibo  ha sido marcado como PAGADO.');
  });
});
