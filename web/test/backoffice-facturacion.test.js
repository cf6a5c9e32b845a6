import { describe, it, expect } from 'vitest';
import {
  calcularImportes, tasaIva, filtrarFacturas, htmlTablaFacturas, textosRecibo, cuerpoNuevaFactura, conceptoCuota,
  fechaCorta, sumarDiasUTC, errorFechasFactura,
} from '../src/backoffice/facturas-vista.js';
import {
  claseEmision, resumenEmisiones, htmlTablaEmisiones, ibanEnmascarado, csvRemesa, CABECERA_REMESA, nombreRemesa,
  textoConfirmacionMasiva, textosPrevia, conceptoPrevia,
} from '../src/backoffice/emisiones-vista.js';
import { leerCsv } from '../../e2e/lib/csv.js';

describe('invoice totals', () => {
  it.each([
    ['100', '21', 121], ['100', '10', 110], ['100', '0', 121], ['100', '', 121], ['100', 'x', 121],
    ['99.99', '10.5', 110.49], ['0.05', '10', 0.06], ['45', '21', 54.45], ['abc', '21', 0], ['0.1', '21', 0.12],
  ])('base %s at VAT %s totals %s', (base, iva, total) => {
    expect(calcularImportes(base, tasaIva(iva)).total).toBe(total);
  });

  it('builds the body as typed: number and notes null when blank, 0 VAT saved as 21, base 0 when unreadable', () => {
    const cuerpo = cuerpoNuevaFactura({
      comunidad: '7', numero: '  ', concepto: ' Cuota ', base: 'x', iva: '0', fechaEmision: '2026-05-01',
      fechaVencimiento: '', estado: 'pendiente', metodo: 'bizum', notas: '',
    });
    expect(cuerpo).toEqual({
      comunidad_id: 7, numero_factura: null, concepto: 'Cuota', base_imponible: 0, iva_porcentaje: 21,
      fecha_emision: '2026-05-01', fecha_vencimiento: null, estado: 'pendiente', metodo_pago: 'bizum', notas: null,
    });
  });

  it.each([
    ['2026-05-01', '2026-05-31', null],
    ['2026-05-01', '2026-05-01', null],
    ['2026-05-01', null, null],
    ['2026-05-01', '2026-04-30', 'La fecha de vencimiento no puede ser anterior a la de emisión'],
    [null, '2026-06-09', 'La fecha de vencimiento no puede ser anterior a la de emisión'],
    [null, '2026-06-10', null],
  ])('issued %j, due %j (today 2026-06-10)', (fecha_emision, fecha_vencimiento, esperado) => {
    expect(errorFechasFactura({ fecha_emision, fecha_vencimiento }, '2026-06-10')).toBe(esperado);
  });

  it('suggests the plan-and-month concept and dates without the UTC shift', () => {
    expect(conceptoCuota('Personalizado', new Date(2026, 4, 12))).toBe('Cuota SaaS Tavelo (Personalizado) - Mayo de 2026');
    expect(conceptoCuota(undefined, new Date(2026, 0, 1))).toBe('Cuota SaaS Tavelo (Estándar) - Enero de 2026');
    expect(fechaCorta('2026-05-01')).toBe('1/5/2026');
    expect(sumarDiasUTC('2026-12-15', 30)).toBe('2027-01-14');
  });
});

describe('invoice table', () => {
  const facturas = [
    { id: 1, numero_factura: 'FAC-2026-001', comunidad_nombre: 'Los Olivos', concepto: 'Cuota mayo', estado: 'pagada', base_imponible: 45, total: 54.45 },
    { id: 2, numero_factura: 'FAC-2026-002', comunidad_nombre: 'Mirador', concepto: 'Cuota junio', estado: 'pendiente', base_imponible: 45, total: 54.45 },
    { id: 3, numero_factura: 'FAC-2026-003', comunidad_nombre: 'Olivar <b>', concepto: 'Alta', estado: 'anulada', base_imponible: '10', total: '12.1' },
  ];

  it.each([
    ['todas', '', [1, 2, 3]], ['pagada', '', [1]], ['pendiente', 'MIRADOR', [2]], ['todas', 'oliv', [1, 3]],
    ['pagada', 'fac-2026-00', [1]], ['anulada', 'junio', []],
  ])('filter %s and search %j keep %j', (filtro, texto, ids) => {
    expect(filtrarFacturas(facturas, filtro, texto).map((f) => f.id)).toEqual(ids);
  });

  it('shows record text as text, the state chips and the toggle each state offers', () => {
    const html = htmlTablaFacturas(facturas);
    expect(html).toContain('Olivar &lt;b&gt;');
    expect(html).not.toContain('Olivar <b>');
    expect(html).toContain("handleCambiarEstadoFactura(2, 'pagada')");
    expect(html).toContain("handleCambiarEstadoFactura(3, 'pendiente')");
    expect(html).toContain('12,10 €');
    expect(html).toMatch(/Anulada/);
    expect(htmlTablaFacturas([])).toContain('No hay facturas registradas');
  });
});

describe('receipt', () => {
  it('shows the stored total, a fractional rate and the empty-field texts', () => {
    const { pagada, textos } = textosRecibo({
      numero_factura: 'FAC-1', base_imponible: 100, iva_porcentaje: 10.5, total: 999, estado: 'anulada',
      comunidad_nombre: 'X', comunidad_cif: null, metodo_pago: 'bizum', fecha_emision: '2026-05-01',
    });
    expect(pagada).toBe(false);
    expect(textos).toMatchObject({
      'recibo-linea-iva': '10.5%', 'recibo-total-iva-label': 'IVA (10.5%):', 'recibo-total-iva-amount': '10,50 €',
      'recibo-total-final': '999,00 €', 'recibo-badge-estado': 'ANULADA', 'recibo-cliente-cif': 'No especificado',
      'recibo-metodo': 'Método: BIZUM', 'recibo-fecha-pago': 'Pendiente', 'recibo-fecha-vencimiento': '--',
      'recibo-fecha-emision': 'Fecha Emisión: 1/5/2026',
    });
    expect(textosRecibo({ base_imponible: 10, iva_porcentaje: 0, estado: 'pagada', fecha_pago: '2026-06-02' }).textos)
      .toMatchObject({ 'recibo-linea-iva': '21%', 'recibo-fecha-pago': 'Fecha Pago: 2/6/2026' });
  });
});

// The example set: every class and its corner cases.
const items = [
  { id: 1, nombre: 'Gratuita con factura', plan: 'Gratuito', cuota_base: 30, cuota_total: 36.3, factura_pendiente_id: 9, ultima_factura_estado: 'pendiente', estado_emision: 'pendiente_cobro' },
  { id: 2, nombre: 'minúsculas', plan: 'gratuito', cuota_base: 10, cuota_total: 12.1, estado_emision: 'listo' },
  { id: 3, nombre: 'Base cero', plan: 'Estándar', cuota_base: 0, cuota_total: 0, estado_emision: 'listo' },
  { id: 4, nombre: 'En cobro', plan: 'Estándar', cuota_base: 45, cuota_total: 54.45, estado_emision: 'pendiente_cobro', factura_pendiente_id: 11 },
  { id: 5, nombre: 'Listo con pendiente', plan: 'Estándar', cuota_base: 45, cuota_total: 54.45, estado_emision: 'listo', factura_pendiente_id: 12, ultima_factura_estado: 'pendiente' },
  { id: 6, nombre: 'Lista A', plan: 'Estándar', cuota_base: 45, iva_importe: 9.45, cuota_total: 54.45, estado_emision: 'listo', iban: 'ES12 3456 7890 1234 5678 9012', cif: 'H1' },
  { id: 7, nombre: 'Lista B', plan: 'Personalizado', cuota_base: 9.45, iva_importe: 1.98, cuota_total: 11.43, estado_emision: 'listo', ultima_factura_numero: 'FAC-2026-004', ultima_factura_fecha: '2026-05-01', ultima_factura_estado: 'pagada' },
];

describe('emission classes and figures', () => {
  it('classifies free first, then in collection, then ready', () => {
    expect(items.map(claseEmision)).toEqual(['gratuita', 'gratuita', 'gratuita', 'cobro', 'cobro', 'lista', 'lista']);
  });

  it('adds up only the ready lines', () => {
    expect(resumenEmisiones(items)).toEqual({ listos: 2, total: 65.88, enCobro: 2, gratuitas: 3 });
    expect(resumenEmisiones([])).toEqual({ listos: 0, total: 0, enCobro: 0, gratuitas: 0 });
  });

  it('renders chips, actions and the search, with "Estándar" for a lower-case free plan', () => {
    const html = htmlTablaEmisiones({ items }, '');
    const fila = (id) => html.slice(html.indexOf(`data-emision-id="${id}"`)).split('</tr>')[0];
    expect(fila(2)).toContain('Estándar');
    expect(fila(2)).toContain('Exento de cuota');
    expect(fila(1)).toContain('Plan Gratuito (0 €)');
    expect(fila(5)).toContain('verReciboMaster(12)');
    expect(fila(6)).toContain('abrirModalPreviaEmision(6)');
    expect(fila(6)).toContain('ES12 •••• 9012');
    expect(fila(6)).toContain('Primer cobro');
    expect(fila(7)).toContain('1/5/2026');
    expect(htmlTablaEmisiones({ items }, 'personalizado')).toContain('Lista B');
    expect(htmlTablaEmisiones({ items }, 'personalizado')).not.toContain('Lista A');
    expect(htmlTablaEmisiones({ items }, 'zzz')).toContain('No se encontraron comunidades con ese criterio');
    expect(htmlTablaEmisiones(null, '')).toContain('No hay comunidades para gestionar');
    expect(ibanEnmascarado('ES1234')).toBe('ES12 •••• 1234');
  });

  it('fills the preview and the mass confirmation', () => {
    const t = textosPrevia({ ...items[5], contacto_nombre: 'Ana', contacto_telefono: '600' }, new Date(2026, 4, 20));
    expect(t).toMatchObject({
      'previa-fecha-emision': '20/5/2026', 'previa-fecha-vencimiento': '4/6/2026', 'previa-cliente-cif': 'CIF: H1',
      'previa-cliente-direccion': 'Dirección no especificada', 'previa-cliente-contacto': 'Contacto: Ana (600)',
      'previa-metodo-pago': 'Transferencia', 'previa-iban': 'IBAN: ES12 3456 7890 1234 5678 9012',
      'previa-linea-base': '45,00 €', 'previa-total-iva': '9,45 €', 'previa-total-final': '54,45 €',
    });
    expect(conceptoPrevia({ nombre: 'X' })).toBe('Cuota SaaS - X');
    expect(textoConfirmacionMasiva({ count_listos: 2, base_a_emitir: 54.45, iva_a_emitir: 11.43, total_a_emitir: 65.88 }))
      .toBe('¿Deseas generar los 2 recibos listos para emisión?\n\n• Base imponible: 54,45 €\n• IVA (21%): 11,43 €\n• Total a cobrar: 65,88 €\n\nSe registrarán las facturas oficiales en estado pendiente de cobro.');
  });
});

describe('remittance CSV', () => {
  it('has the BOM, the header, CRLF between lines and none at the end', () => {
    const csv = csvRemesa(items.slice(5));
    expect(csv.startsWith(`\uFEFF${CABECERA_REMESA}\r\n`)).toBe(true);
    expect(csv.endsWith('\r\n')).toBe(false);
    expect(csv.split('\r\n')).toHaveLength(3);
    expect(csv.split('\r\n')[1]).toBe('"Lista A";"H1";"Estándar";"mensual";45.00;9.45;54.45;"transferencia";"ES12 3456 7890 1234 5678 9012";"listo";"Nunca"');
  });

  it('keeps a hostile name in its own cell and defuses formulas', () => {
    const hostil = [
      { nombre: 'Finca "La Noria"; bloque 2\r\nfila falsa', cif: '=HYPERLINK("x")', plan: 'Estándar', cuota_base: 45, iva_importe: 9.45, cuota_total: 54.45, iban: '+34;IBAN', estado_emision: 'listo', ultima_factura_numero: '@FAC' },
      { nombre: null, cuota_base: undefined },
    ];
    const filas = leerCsv(csvRemesa(hostil).slice(1));
    expect(filas).toHaveLength(3);
    expect(filas.every((f) => f.length === 11)).toBe(true);
    expect(filas[1]).toEqual([
      'Finca "La Noria"; bloque 2\r\nfila falsa', '\'=HYPERLINK("x")', 'Estándar', 'mensual', '45.00', '9.45', '54.45',
      'transferencia', '\'+34;IBAN', 'listo', '\'@FAC',
    ]);
    expect(filas[2]).toEqual(['', '', 'Estándar', 'mensual', '0.00', '0.00', '0.00', 'transferencia', '', '', 'Nunca']);
  });

  it('names the file after the UTC date', () => {
    expect(nombreRemesa(new Date(Date.UTC(2026, 4, 31, 23, 30)))).toBe('Remesa_Tavelo_2026-05-31.csv');
  });
});
