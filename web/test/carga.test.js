// The one way a view loads: its loading state, then rows or the error inside the view.
import { describe, it, expect, beforeEach } from 'vitest';
import { cargarEnVista } from '../src/core/carga.js';
import { abrirNuevaSesion } from '../src/core/store.js';
import { tomarConsola } from './setup.js';

const $ = (id) => document.getElementById(id);
const lista = (datos) => () => ({ ok: true, status: 200, datos });
const sinServidor = () => Promise.reject(new TypeError('Failed to fetch'));
const rechazo = (status, cuerpo) => () => new Response(JSON.stringify(cuerpo), { status });
const filas = (datos) => { $('lista').innerHTML = datos.map((d) => `<p>${d}</p>`).join('') || '<p>No hay nada.</p>'; };

beforeEach(() => {
  abrirNuevaSesion();
  document.body.innerHTML = '<div id="lista"><p>Cargando lista...</p></div><div id="toast-notification" class="hidden"><i id="toast-icon"></i><span id="toast-message"></span></div>';
});

describe('a view loaded through cargarEnVista', () => {
  it.each([
    ['a missing back end', sinServidor, 'Error de conexión', 1],
    ['a refusal with its words', rechazo(503, { mensaje: 'Servicio en pausa' }), 'Servicio en pausa', 0],
    ['a refusal without them', rechazo(500, {}), 'Error al cargar los datos.', 0],
    ['a reply it cannot read', () => new Response('<html>', { status: 200 }), 'Error de conexión', 1],
  ])('shows %s inside the view, and the next load shows loading, then the rows', async (_, leer, texto, errores) => {
    expect(await cargarEnVista('lista', { leer, pintar: filas })).toBe(false);
    expect($('lista').querySelector('[role="alert"]').textContent).toBe(texto);
    expect($('toast-message').textContent).toBe('');
    expect(tomarConsola()).toHaveLength(errores);
    let soltar;
    const carga = cargarEnVista('lista', { leer: () => new Promise((r) => { soltar = r; }), pintar: filas });
    expect($('lista').textContent).toBe('Cargando...');
    soltar({ ok: true, status: 200, datos: ['A'] });
    expect(await carga).toBe(true);
    expect($('lista').textContent).toBe('A');
  });

  it('keeps the markup\'s own loading state, draws the empty text, and keeps rows while it reads again', async () => {
    let soltar;
    const carga = cargarEnVista('lista', { leer: () => new Promise((r) => { soltar = r; }), pintar: filas });
    expect($('lista').textContent).toBe('Cargando lista...');
    soltar({ ok: true, status: 200, datos: [] });
    await carga;
    expect($('lista').textContent).toBe('No hay nada.');
    await cargarEnVista('lista', { leer: lista(['A', 'B']), pintar: filas });
    cargarEnVista('lista', { leer: () => new Promise(() => {}), pintar: filas });
    expect($('lista').textContent).toBe('AB');
  });

  it('a failure over rows of this session shows in their place; after a sign-out the box\'s own loading state stays', async () => {
    await cargarEnVista('lista', { leer: lista(['A']), pintar: filas });
    await cargarEnVista('lista', { leer: rechazo(500, { mensaje: 'x' }), pintar: filas, rechazo: (status) => `Error al cargar datos (${status})` });
    expect($('lista').textContent).toBe('Error al cargar datos (500)');
    await cargarEnVista('lista', { leer: lista(['A']), pintar: filas });
    await cargarEnVista('lista', { leer: sinServidor, pintar: filas });
    abrirNuevaSesion();
    $('lista').innerHTML = '<p>Cargando lista...</p>';
    cargarEnVista('lista', { leer: () => new Promise(() => {}), pintar: filas });
    expect($('lista').textContent).toBe('Cargando lista...');
    tomarConsola();
  });

  it('only the latest load draws; the reply it drops is still read to its end, so its request is done', async () => {
    let primera;
    const lenta = cargarEnVista('lista', { leer: () => new Promise((r) => { primera = r; }), pintar: filas });
    await cargarEnVista('lista', { leer: lista(['nueva']), pintar: filas });
    const vieja = new Response(JSON.stringify(['vieja']), { status: 200 });
    primera(vieja);
    expect(await lenta).toBe(false);
    expect($('lista').textContent).toBe('nueva');
    expect(vieja.bodyUsed).toBe(true);
  });

  it('with rows held elsewhere, the state line hides them until they are drawn; a table body gets its state in a row', async () => {
    document.body.innerHTML += '<p id="estado"></p><section id="bloque" class="hidden"></section><table><tbody id="cuerpo"></tbody></table>';
    await cargarEnVista('estado', { leer: sinServidor, pintar: () => {}, filas: ['bloque'] });
    expect($('estado').textContent).toBe('Error de conexión');
    expect($('bloque').classList.contains('hidden')).toBe(true);
    await cargarEnVista('estado', { leer: lista([]), pintar: () => {}, filas: ['bloque'] });
    expect($('estado').classList.contains('hidden')).toBe(true);
    expect($('bloque').classList.contains('hidden')).toBe(false);
    await cargarEnVista('cuerpo', { leer: sinServidor, pintar: () => {}, columnas: 9 });
    expect($('cuerpo').querySelector('tr > td[colspan="9"] [role="alert"]').textContent).toBe('Error de conexión');
    tomarConsola();
  });
});
