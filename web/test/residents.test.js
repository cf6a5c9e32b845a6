import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import {
  plantillaVecinos, TIPO_PLANTILLA, filtrarListaVecinos, htmlListaVecinos,
  textoViviendaCarta, lineaBuzon, enlaceInvitacion, fechaCarta,
} from '../src/residents/vista.js';
import { esEmailPlaceholder } from '../src/core/correo.js';

const DOMINIO = 'sin-email.tavelo.invalid';

describe('CSV template', () => {
  it.each([
    [false, 'plantilla_vecinos_unitaria.csv',
      'nombre,email,piso,rol,nombre_contacto\nJuan Perez,juan.perez@ejemplo.com,1º A,vecino,Propietario\nMaria Lopez,maria.lopez@ejemplo.com,2º B,vecino,Inquilino'],
    [true, 'plantilla_vecinos_mancomunidad.csv',
      'nombre,email,bloque,piso,rol,nombre_contacto\nJuan Perez,juan.perez@ejemplo.com,Bloque 1,1º A,vecino,Propietario\nMaria Lopez,maria.lopez@ejemplo.com,Bloque 2,2º B,vecino,Inquilino'],
  ])('several blocks %s: %s with its exact bytes', (mancomunidad, nombre, texto) => {
    const p = plantillaVecinos(mancomunidad);
    expect(p.nombre).toBe(nombre);
    expect(p.texto).toBe(texto);
    const bytes = new TextEncoder().encode(p.texto);
    // UTF-8 without a byte-order mark, no final line feed, never quoted, three lines of equal width.
    expect([...bytes.slice(0, 3)]).not.toEqual([0xef, 0xbb, 0xbf]);
    expect(bytes.at(-1)).not.toBe(0x0a);
    expect(p.texto).not.toMatch(/["\r]/);
    const lineas = p.texto.split('\n');
    expect(lineas).toHaveLength(3);
    expect(new Set(lineas.map((l) => l.split(',').length))).toEqual(new Set([mancomunidad ? 6 : 5]));
    expect(TIPO_PLANTILLA).toBe('text/csv;charset=utf-8;');
  });
});

const vecinos = [
  { id: 1, nombre: 'Carmen Ruiz', piso: '1º A', email: 'presidente@demo.test', rol: 'presidente' },
  { id: 2, nombre: 'Familia Pérez', piso: '4º D', email: `pendiente-ab@${DOMINIO}`, registro_token: 'abc', rol: 'vecino' },
  { id: 3, nombre: 'Luis Martín', piso: '3º C', email: null, rol: 'vecino' },
  { id: 4, nombre: 'Ático', piso: null, email: 'X@otro.es', rol: 'admin' },
];

describe('search', () => {
  it.each([
    ['', [1, 2, 3, 4]],
    ['   ', [1, 2, 3, 4]],
    ['  CARMEN ', [1]],
    ['º c', [3]],
    ['sin-email', [2]], // the placeholder is matched as stored
    ['x@otro', [4]],
    ['nadie', []],
  ])('"%s" keeps %j in stored order', (texto, ids) => {
    expect(filtrarListaVecinos(vecinos, texto).map((v) => v.id)).toEqual(ids);
  });
});

function pintar(lista, opciones = {}) {
  const div = document.createElement('div');
  div.innerHTML = htmlListaVecinos(lista, { editandoId: null, esMancomunidad: false, dominio: DOMINIO, ...opciones });
  return div;
}

describe('rows and the inline editor', () => {
  it('tells the placeholder apart by exact letter case', () => {
    expect(esEmailPlaceholder(`a@${DOMINIO}`, DOMINIO)).toBe(true);
    expect(esEmailPlaceholder(`a@${DOMINIO.toUpperCase()}`, DOMINIO)).toBe(false);
    expect(esEmailPlaceholder(null, DOMINIO)).toBe(false);
    const otroCaso = { id: 9, nombre: 'N', piso: '1', email: `a@SIN-EMAIL.tavelo.invalid` };
    const div = pintar([vecinos[1], vecinos[2], otroCaso], { editandoId: 9 });
    const filas = [...div.querySelectorAll('[data-vecino-id]')];
    expect(filas[0].textContent).toContain('Auto-registro pendiente');
    expect(filas[1].textContent).toContain('Auto-registro pendiente');
    expect(filas[2].textContent).not.toContain('Auto-registro pendiente');
    expect(div.querySelector('#edit-vecino-email-9').value).toBe('a@SIN-EMAIL.tavelo.invalid');
  });

  it('draws badges, "??" without a floor, "Propietario" without a contact, and the print button only when pending', () => {
    const div = pintar(vecinos);
    const filas = [...div.querySelectorAll('[data-vecino-id]')];
    expect(filas[0].textContent).toContain('Presidente');
    expect(filas[1].textContent).toContain('Pendiente QR');
    expect(filas[3].textContent).toContain('Administrador');
    expect(filas[3].textContent).toContain('??');
    expect(filas[2].textContent).toContain('Propietario');
    expect(filas[2].textContent).toContain('Nunca');
    expect(filas.map((f) => Boolean(f.querySelector('[title="Ver e Imprimir carta de invitación"]')))).toEqual([false, true, false, false]);
    expect(pintar([]).textContent).toContain('No hay vecinos registrados en esta comunidad.');
  });

  it('shows the block only for several blocks, in the row and in the editor', () => {
    const v = { id: 5, nombre: 'B', piso: '2º', bloque: 'Torre 2', email: 'b@b.es', rol: 'vecino' };
    expect(pintar([v], { editandoId: 5 }).querySelector('#edit-vecino-bloque-5')).toBeNull();
    expect(pintar([v]).textContent).not.toContain('Torre 2');
    const div = pintar([v], { editandoId: 5, esMancomunidad: true });
    expect(div.querySelector('#edit-vecino-bloque-5').value).toBe('Torre 2');
    expect(div.querySelector('[data-vecino-id]').textContent).toContain('Bloque: Torre 2');
  });

  it('keeps markup and quotes in record text literal, as text and in the editor fields', () => {
    const hostil = `<img src=x onerror="alert(1)"> O'Brien "&" \`x\``;
    const v = {
      id: 7, nombre: hostil, nombre_contacto: hostil, telefono: hostil, piso: hostil, bloque: hostil,
      email: `a"b@x.es`, registro_token: `"><b>t</b>`, rol: 'vecino',
    };
    const div = pintar([v], { editandoId: 7, esMancomunidad: true });
    expect(div.querySelector('img')).toBeNull();
    expect(div.querySelector('b')).toBeNull();
    expect(div.querySelector('[data-campo="nombre"]').textContent).toBe(hostil);
    for (const campo of ['nombre', 'contacto', 'telefono', 'bloque', 'piso']) {
      expect(div.querySelector(`#edit-vecino-${campo}-7`).value).toBe(hostil);
    }
    expect(div.querySelector('#edit-vecino-email-7').value).toBe(`a"b@x.es`);
    expect(div.querySelector('#edit-vecino-codigo-7').value).toBe(`"><b>t</b>`);
    // Handlers get the id, never record text.
    for (const el of div.querySelectorAll('[onclick]')) expect(el.getAttribute('onclick')).not.toContain('Brien');
  });

  it('selects the record role in the editor and offers only the three community roles', () => {
    const div = pintar([{ ...vecinos[0] }], { editandoId: 1 });
    const select = div.querySelector('#edit-vecino-rol-1');
    expect([...select.options].map((o) => o.value)).toEqual(['vecino', 'presidente', 'admin']);
    expect(select.value).toBe('presidente');
    expect(div.querySelector('#edit-vecino-codigo-1').value).toBe('Cuenta activa / Registrado');
  });
});

describe('invitation letter texts', () => {
  it.each([
    [{ bloque: '2', piso: '3º B' }, false, 'Bloque 2 • Piso 3º B', 'N (Bloque 2 - Piso 3º B)'],
    [{ bloque: null, piso: '3º B' }, true, 'Piso 3º B', 'N (Piso 3º B)'],
    [{ bloque: '   ', piso: '1º' }, false, 'Piso 1º', 'N (Piso 1º)'],
    [{ bloque: '   ', piso: '1º' }, true, 'Bloque     • Piso 1º', 'N (Bloque     - Piso 1º)'],
  ])('%j with several blocks %s', (v, mancomunidad, vivienda, buzon) => {
    expect(textoViviendaCarta(v, mancomunidad, ' • ')).toBe(vivienda);
    expect(lineaBuzon({ nombre: ' N ', ...v }, mancomunidad)).toBe(buzon);
  });

  it('writes the mailbox line without brackets for a resident without a name', () => {
    expect(lineaBuzon({ nombre: '  ', piso: '4º D' }, false)).toBe('Piso 4º D');
  });

  it('builds the link from the page address without its query or fragment', () => {
    const ubicacion = new URL('http://tavelo.localhost:18470/?tab=x#y');
    expect(enlaceInvitacion(ubicacion, 'ab12')).toBe('http://tavelo.localhost:18470/?invite=ab12');
    expect(enlaceInvitacion(new URL('https://ejemplo.es/app/index.html?a=1'), 'c')).toBe('https://ejemplo.es/app/index.html?invite=c');
  });

  it('dates the letter with the full month name', () => {
    expect(fechaCarta(new Date(2026, 2, 5))).toBe('5 de marzo de 2026');
  });
});

describe('template download and import through the page', () => {
  let llamadas;
  beforeEach(async () => {
    document.body.innerHTML = `<div id="toast-notification"><i id="toast-icon"></i><span id="toast-message"></span></div>
      <div id="vecinos-lista-container"></div><input type="file" id="input-importar-vecinos">`;
    // The registry puts the handlers on window in the page; here the feature's own table does.
    Object.assign(window, (await import('../src/residents/index.js')).manejadores);
    llamadas = [];
  });
  afterEach(() => vi.unstubAllGlobals());

  it('offers the template as one file of its MIME type under its name', async () => {
    let archivo;
    const descargas = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => { archivo = b; return 'blob:plantilla'; });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function () { descargas.push([this.download, this.getAttribute('href')]); });
    window.descargarPlantillaVecinos();
    click.mockRestore();
    expect(descargas).toEqual([['plantilla_vecinos_unitaria.csv', 'blob:plantilla']]);
    expect(archivo.type).toBe('text/csv;charset=utf-8;');
    expect(await archivo.text()).toBe(plantillaVecinos(false).texto);
    expect(document.querySelector('a')).toBeNull();
  });

  // A file input whose files can be set, as the browser's is after a pick.
  function entradaCon(nombre) {
    const input = document.getElementById('input-importar-vecinos');
    let archivos = [new File(['nombre,piso\nA,1'], nombre, { type: 'text/csv' })];
    Object.defineProperty(input, 'files', { configurable: true, get: () => archivos });
    Object.defineProperty(input, 'value', { configurable: true, get: () => (archivos.length ? `C:\\fakepath\\${nombre}` : ''), set: () => { archivos = []; } });
    return input;
  }

  it.each([
    [200, { estadisticas: { insertados: 0 } }, 'Importación finalizada: 0 insertados', ''],
    [400, { mensaje: 'La cabecera del CSV debe tener las columnas nombre y piso' }, 'La cabecera del CSV debe tener las columnas nombre y piso', 'C:\\fakepath\\v.csv'],
    [413, {}, 'Error al importar', 'C:\\fakepath\\v.csv'],
    [200, { mensaje: 'sin cifras' }, 'Error de conexión al importar', 'C:\\fakepath\\v.csv'],
  ])('status %s with %j shows "%s"', async (status, cuerpo, toast, valorFinal) => {
    vi.stubGlobal('fetch', vi.fn(async (url, opciones) => {
      llamadas.push([url, opciones]);
      return new Response(JSON.stringify(url.endsWith('/vecinos') ? [] : cuerpo), { status: url.endsWith('/vecinos') ? 200 : status });
    }));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const input = entradaCon('v.csv');
    await window.importarVecinos(input);
    expect(document.getElementById('toast-message').textContent).toBe(toast);
    expect(input.value).toBe(valorFinal);
    const [url, opciones] = llamadas[0];
    expect(url).toMatch(/\/vecinos\/importar$/);
    expect(opciones.method).toBe('POST');
    expect(opciones.body.get('archivo').name).toBe('v.csv');
    expect(opciones.headers['Content-Type']).toBeUndefined();
  });
});
