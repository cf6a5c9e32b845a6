import { describe, it, expect, beforeAll, beforeEach, afterEach, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import {
  contarIncidencias, filtrarIncidencias, htmlFiltros, htmlTarjeta, htmlListado, aspectoEstado,
} from '../src/incidents/vista.js';
import { estadoApp } from '../src/core/store.js';

const lista = [
  { id: 1, estado: 'pendiente' },
  { id: 2, estado: 'pendiente' },
  { id: 3, estado: 'en_proceso' },
  { id: 4, estado: 'solucionado' },
  { id: 5, estado: 'resuelto' },
  { id: 6, estado: 'archivada' },
];

describe('counters and filters', () => {
  it('count resuelto as solved and an unknown state only under Todas', () => {
    expect(contarIncidencias(lista)).toEqual({ todas: 6, pendiente: 2, en_proceso: 1, solucionado: 2 });
    expect(contarIncidencias([])).toEqual({ todas: 0, pendiente: 0, en_proceso: 0, solucionado: 0 });
  });

  it.each([
    ['todas', [1, 2, 3, 4, 5, 6]],
    ['pendiente', [1, 2]],
    ['en_proceso', [3]],
    ['solucionado', [4, 5]],
  ])('filter %s keeps %j', (filtro, ids) => {
    expect(filtrarIncidencias(lista, filtro).map((i) => i.id)).toEqual(ids);
  });

  it('writes the four chips with their counts and marks the current one', () => {
    const div = document.createElement('div');
    div.innerHTML = htmlFiltros(contarIncidencias(lista), 'en_proceso');
    const chips = [...div.querySelectorAll('button')];
    expect(chips.map((b) => b.textContent)).toEqual(['Todas (6)', '🔴 Pendientes (2)', '🟡 En Proceso (1)', '🟢 Solucionadas (2)']);
    expect(chips.map((b) => b.classList.contains('bg-gray-800'))).toEqual([false, false, true, false]);
    expect(chips[3].getAttribute('onclick')).toBe("cambiarFiltroIncidencias('solucionado')");
  });

  it('draws resuelto and unknown states as solved, dimmed', () => {
    expect(aspectoEstado('resuelto').textoTarjeta).toBe('Solucionado');
    expect(aspectoEstado('archivada').textoDetalle).toBe('Solucionado');
    expect(htmlTarjeta({ id: 6, estado: 'archivada', titulo: 't' })).toContain('opacity-80');
    expect(htmlTarjeta({ id: 1, estado: 'pendiente', titulo: 't' })).not.toContain('opacity-80');
  });

  it('shows the empty state when nothing matches', () => {
    expect(htmlListado([])).toContain('No hay averías');
  });
});

describe('cards keep record text as text', () => {
  it('escapes a hostile title, description, author and photo address; the click gets the numeric id only', () => {
    const div = document.createElement('div');
    div.innerHTML = htmlTarjeta({
      id: 7, estado: 'pendiente', titulo: '<img src=x onerror=alert(1)>', descripcion: '"><script>x()</script>',
      autor: '<b>Ana</b>', puerta: '1º "A"', foto_url: 'https://x.test/a.png" onerror="alert(2)', fecha_creacion: '2025-01-02T10:00:00Z',
    });
    expect(div.querySelector('h3').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(div.querySelectorAll('script, b').length).toBe(0);
    expect(div.querySelectorAll('img').length).toBe(1);
    const img = div.querySelector('img');
    expect(img.getAttribute('src')).toBe('https://x.test/a.png" onerror="alert(2)');
    expect(img.getAttribute('onerror')).toBeNull();
    expect(img.getAttribute('alt')).toBe('<img src=x onerror=alert(1)>');
    expect(div.querySelector('article').getAttribute('onclick')).toBe('abrirModalDetalleIncidencia(7)');
    expect(div.textContent).toContain('Vivienda 1º "A"');
  });

  it('falls back to U, Vivienda ?? and "Sin foto"; an id that is not a number reaches no handler as code', () => {
    const html = htmlTarjeta({ id: '1);alert(1', estado: 'pendiente', titulo: 't' });
    const div = document.createElement('div');
    div.innerHTML = html;
    expect(div.textContent).toContain('Vivienda ??');
    expect(div.textContent).toContain('Sin foto');
    expect(div.querySelector('.w-7').textContent).toBe('U');
    expect(div.querySelector('article').getAttribute('onclick')).toBe('abrirModalDetalleIncidencia(NaN)');
  });
});

// The view itself, on the real markup, with the back end replaced by a stub.
describe('incidents view', () => {
  const respuestas = [];
  const llamadas = [];

  beforeAll(async () => {
    const markup = fs.readFileSync(path.join(__dirname, '../markup/incidents.html'), 'utf8');
    document.body.innerHTML = `<button id="nav-incidencias">Incidencias <span class="hidden">0</span></button>
      <div id="toast-notification"><i id="toast-icon"></i><span id="toast-message"></span></div>${markup.replace(/<!-- slot:[a-z-]+ -->/g, '')}`;
    // The registry puts the handlers on window in the page; here the feature's own table does.
    Object.assign(window, (await import('../src/incidents/index.js')).manejadores);
  });

  beforeEach(() => {
    vi.useFakeTimers();
    respuestas.length = 0;
    llamadas.length = 0;
    vi.stubGlobal('fetch', vi.fn(async (url, opciones) => {
      llamadas.push({ url, ...opciones });
      const [status, cuerpo] = respuestas.shift() ?? [200, []];
      return new Response(JSON.stringify(cuerpo), { status });
    }));
    estadoApp.usuario = { id: 10, rol: 'vecino' };
    estadoApp.filtroIncidencias = 'todas';
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const cargar = async (datos) => {
    respuestas.push([200, datos]);
    const { cargarIncidencias } = await import('../src/incidents/index.js');
    await cargarIncidencias();
  };

  it('a description whose line breaks take it past the back end\'s limit cannot be sent', () => {
    const campo = document.getElementById('input-inc-desc');
    const escribir = (texto) => {
      campo.value = texto;
      campo.dispatchEvent(new Event('input'));
      return campo.validationMessage;
    };
    expect(escribir('x'.repeat(4990) + '\n'.repeat(5))).toBe('');
    expect(escribir('x'.repeat(4990) + '\n'.repeat(6))).toMatch(/hasta 5000 caracteres/);
    expect(escribir('corta')).toBe('');
    escribir('\n'.repeat(2600));
    window.abrirModalCrearIncidencia();
    expect(campo.validity.customError).toBe(false);
  });

  it('keeps the pill on the pending count whatever the filter, and hides it at zero', async () => {
    await cargar([{ id: 1, estado: 'pendiente' }, { id: 2, estado: 'pendiente' }, { id: 3, estado: 'pendiente' }, { id: 4, estado: 'resuelto' }]);
    const pastilla = document.querySelector('#nav-incidencias span');
    window.cambiarFiltroIncidencias('solucionado');
    expect(pastilla.textContent).toBe('3');
    expect(pastilla.classList.contains('hidden')).toBe(false);
    expect(document.querySelectorAll('#contenedor-incidencias article').length).toBe(1);
    await cargar([{ id: 4, estado: 'resuelto' }]);
    expect(pastilla.classList.contains('hidden')).toBe(true);
  });

  it('writes the status of a refused load and keeps the list', async () => {
    await cargar([{ id: 1, estado: 'pendiente' }]);
    respuestas.push([500, { mensaje: 'x' }]);
    const { cargarIncidencias } = await import('../src/incidents/index.js');
    await cargarIncidencias();
    expect(document.getElementById('contenedor-incidencias').textContent).toBe('Error al cargar datos (500)');
    expect(estadoApp.incidencias).toHaveLength(1);
  });

  it('shows the controls to the reporter and the board only', async () => {
    await cargar([{ id: 1, estado: 'pendiente', usuario_id: 10 }, { id: 2, estado: 'pendiente', usuario_id: 11 }]);
    const controles = document.getElementById('admin-incidencia-controls');
    window.abrirModalDetalleIncidencia(1);
    expect(controles.classList.contains('hidden')).toBe(false);
    window.abrirModalDetalleIncidencia(2);
    expect(controles.classList.contains('hidden')).toBe(true);
    for (const [rol, visible] of [['admin', true], ['presidente', true], ['superadmin', false]]) {
      estadoApp.usuario = { id: 99, rol };
      window.abrirModalDetalleIncidencia(2);
      expect(controles.classList.contains('hidden')).toBe(!visible);
    }
  });

  it('reopened within the closing delay, the detail keeps its incident and Guardar still sends', async () => {
    await cargar([{ id: 1, estado: 'pendiente', usuario_id: 10 }]);
    window.abrirModalDetalleIncidencia(1);
    window.cerrarModalIncidencia();
    vi.advanceTimersByTime(100);
    window.abrirModalDetalleIncidencia(1);
    vi.advanceTimersByTime(1000);
    document.getElementById('select-incidencia-estado').value = 'en_proceso';
    respuestas.push([200, { mensaje: 'ok' }], [200, []]);
    await window.guardarEstadoIncidencia();
    expect(llamadas[1].method).toBe('PUT');
    expect(llamadas[1].url).toMatch(/\/incidencias\/1$/);
    expect(JSON.parse(llamadas[1].body)).toEqual({ estado: 'en_proceso' });
  });

  it('a state outside the three choices leaves the select empty and Guardar sends nothing', async () => {
    await cargar([{ id: 1, estado: 'resuelto', usuario_id: 10 }]);
    window.abrirModalDetalleIncidencia(1);
    expect(document.getElementById('select-incidencia-estado').value).toBe('');
    await window.guardarEstadoIncidencia();
    expect(llamadas).toHaveLength(1);
    expect(document.getElementById('toast-message').textContent).toBe('Elige un estado para la incidencia');
  });

  it('fills the detail as text, keeping line breaks', async () => {
    await cargar([{ id: 1, estado: 'en_proceso', titulo: '<b>x</b>', descripcion: 'línea 1\nlínea 2' }]);
    window.abrirModalDetalleIncidencia(1);
    expect(document.getElementById('modal-incidencia-titulo').innerHTML).toBe('&lt;b&gt;x&lt;/b&gt;');
    expect(document.getElementById('modal-incidencia-desc').textContent).toBe('línea 1\nlínea 2');
    expect(document.getElementById('modal-incidencia-autor').textContent).toBe('Usuario');
    expect(document.getElementById('modal-incidencia-puerta').textContent).toBe('Vivienda ??');
    expect(document.getElementById('modal-incidencia-estado-badge').textContent.trim()).toBe('En Proceso / Técnico Avisado');
    expect(document.getElementById('modal-incidencia-no-img').classList.contains('hidden')).toBe(false);
  });

  it('sends a report without a photo as titulo and descripcion only', async () => {
    window.abrirModalCrearIncidencia();
    document.getElementById('input-inc-titulo').value = 'Luz';
    document.getElementById('input-inc-desc').value = 'a\nb';
    respuestas.push([201, { id: 1 }], [200, []]);
    document.getElementById('form-crear-incidencia').dispatchEvent(new Event('submit', { cancelable: true }));
    await vi.waitFor(() => expect(llamadas.length).toBeGreaterThan(0));
    const cuerpo = llamadas[0].body;
    expect([...cuerpo.keys()]).toEqual(['titulo', 'descripcion']);
    expect(cuerpo.get('descripcion')).toBe('a\nb');
    expect(llamadas[0].headers['Content-Type']).toBeUndefined();
  });
});
