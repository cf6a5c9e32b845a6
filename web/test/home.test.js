import { describe, it, expect, beforeAll, beforeEach, afterEach, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { htmlActividad, fraseDe, textoInsignia, tipoActividad } from '../src/settings/actividad.js';
import { contarAbiertas, primeraActiva } from '../src/settings/muro.js';
import { logout } from '../src/core/session.js';
import { estadoApp } from '../src/core/store.js';
import { tomarConsola } from './setup.js';

vi.mock('../src/core/session.js', () => ({ logout: vi.fn(), alCerrarSesion: vi.fn() }));

const ahora = Date.parse('2025-05-10T12:00:00Z');

function filas(datos) {
  const div = document.createElement('div');
  div.innerHTML = htmlActividad(datos, ahora);
  return div;
}

describe('feed', () => {
  it('shows the first six entries of ten', () => {
    const datos = Array.from({ length: 10 }, (_, i) => ({ tipo: 'aviso', titulo: `A${i}`, fecha: '2025-05-10T11:00:00Z' }));
    const div = filas(datos);
    expect([...div.querySelectorAll('p[title]')].map((p) => p.textContent)).toEqual(['A0', 'A1', 'A2', 'A3', 'A4', 'A5']);
    expect(div.textContent).toContain('Hace 1 h');
  });

  it.each([
    [{ tipo: 'reserva', usuario_nombre: 'Ana', usuario_piso: '2º B' }, 'Ana (2º B) ha reservado una instalación.'],
    [{ tipo: 'reserva', usuario_nombre: 'Ana', titulo: 'Pádel' }, 'Ana ha reservado Pádel.'],
    [{ tipo: 'incidencia' }, 'Comunidad reportó una avería o incidencia.'],
    [{ tipo: 'votacion', usuario_nombre: 'Ana' }, 'Nuevo sondeo o votación comunitaria en curso.'],
    [{ tipo: 'constructor', usuario_nombre: 'Ana' }, 'Ana realizó una acción comunitaria.'],
  ])('sentence of %j', (entrada, frase) => {
    expect(fraseDe(entrada)).toBe(frase);
  });

  it('an unknown kind shows the dot, its label as badge, and leads back to the wall', () => {
    const div = filas([{ tipo: 'otra', titulo: 'x' }]);
    expect(div.querySelector('.fa-circle-dot')).not.toBeNull();
    expect(div.querySelector('span.rounded-full').textContent).toBe('Actividad');
    expect(div.querySelector('button').getAttribute('onclick')).toBe("switchTab('dashboard')");
    expect(filas([{ tipo: 'reserva' }]).querySelector('button').getAttribute('onclick')).toBe("switchTab('reservas')");
  });

  it('badges the state with its first underscore as a blank', () => {
    expect(textoInsignia({ estado: 'en_proceso' }, tipoActividad('incidencia'))).toBe('EN PROCESO');
    expect(textoInsignia({}, tipoActividad('aviso'))).toBe('Aviso Oficial');
  });

  it('keeps hostile text as text, in the title and its tooltip', () => {
    const div = filas([{ tipo: 'incidencia', titulo: '<img src=x onerror=alert(1)>', usuario_nombre: '<b>x</b>', estado: '"><i>' }]);
    expect(div.querySelectorAll('img, b').length).toBe(0);
    expect(div.querySelector('p[title]').getAttribute('title')).toBe('<img src=x onerror=alert(1)>');
    expect(div.querySelector('p[title]').textContent).toBe('<img src=x onerror=alert(1)>');
  });

  it('an empty list or one that is not a list shows the empty block', () => {
    expect(filas([]).textContent).toContain('No hay actividad reciente en tu comunidad.');
    expect(filas({ mensaje: 'x' }).textContent).toContain('No hay actividad reciente en tu comunidad.');
  });
});

describe('counters', () => {
  it('counts open incidents; resuelto is solved', () => {
    expect(contarAbiertas([{ estado: 'pendiente' }, { estado: 'pendiente' }, { estado: 'en_proceso' }, { estado: 'solucionado' }, { estado: 'resuelto' }])).toBe(3);
    expect(contarAbiertas([])).toBe(0);
    expect(contarAbiertas({ mensaje: 'x' })).toBe(0);
  });

  it('takes the first active poll', () => {
    expect(primeraActiva([{ id: 1, estado: 'finalizada' }, { id: 2, estado: 'activa' }, { id: 3, estado: 'activa' }]).id).toBe(2);
    expect(primeraActiva([{ estado: 'finalizada' }])).toBeNull();
  });
});

// The wall's loader on its real markup, with the back end replaced by a stub answering per path.
describe('wall loader', () => {
  let modulo;
  let porRuta;
  const $ = (id) => document.getElementById(id);

  beforeAll(async () => {
    const markup = fs.readFileSync(path.join(__dirname, '../markup/settings.html'), 'utf8');
    document.body.innerHTML = markup.replace(/<!-- slot:[a-z-]+ -->/g, '');
    modulo = await import('../src/settings/index.js');
  });

  beforeEach(() => {
    vi.mocked(logout).mockClear();
    estadoApp.token = 't';
    porRuta = {
      '/incidencias': [200, [{ estado: 'pendiente' }, { estado: 'resuelto' }]],
      '/votaciones': [200, [{ estado: 'finalizada', titulo: 'Vieja' }, { estado: 'activa', titulo: '<b>Pintura</b>' }]],
      '/configuracion': [200, { nombre: 'Los Olivos', saldo_cuenta: 12345.5, fecha_saldo: '2025-01-31' }],
      '/anuncios': [200, [{ titulo: 'Bici', descripcion: 'Vendo bici' }]],
      '/actividad/reciente': [200, []],
    };
    vi.stubGlobal('fetch', vi.fn(async (url) => {
      const [status, cuerpo] = porRuta[new URL(url).pathname.replace('/api', '')];
      return new Response(JSON.stringify(cuerpo), { status });
    }));
  });

  afterEach(() => vi.unstubAllGlobals());

  it('fills the counter, poll, balance, ad and feed', async () => {
    await modulo.cargarDashboard();
    await vi.waitFor(() => expect($('contenedor-actividad-reciente-muro').textContent).toContain('No hay actividad reciente'));
    expect($('count-averias-muro').textContent).toBe('1');
    expect($('votacion-activa-titulo-muro').textContent).toBe('<b>Pintura</b>');
    expect($('display-saldo-muro').textContent).toBe('12.345,50 €');
    expect($('anuncio-muro-titulo').textContent).toBe('Bici');
    expect(estadoApp.comunidad).toEqual({ nombre: 'Los Olivos', saldo: 12345.5, fecha_saldo: '2025-01-31' });
  });

  it('a read refused with another status than 401 shows "--" and the wall goes on', async () => {
    porRuta['/incidencias'] = [500, { mensaje: 'x' }];
    porRuta['/votaciones'] = [403, { mensaje: 'x' }];
    porRuta['/anuncios'] = [500, { mensaje: 'x' }];
    porRuta['/actividad/reciente'] = [500, { mensaje: 'x' }];
    await modulo.cargarDashboard();
    expect($('count-averias-muro').textContent).toBe('--');
    expect($('votacion-activa-titulo-muro').textContent).toBe('--');
    expect($('votacion-activa-empty-muro').classList.contains('hidden')).toBe(true);
    expect($('anuncio-muro-titulo').textContent).toBe('--');
    await vi.waitFor(() => expect($('contenedor-actividad-reciente-muro').textContent).toBe('No se pudo cargar la actividad reciente.'));
    expect(logout).not.toHaveBeenCalled();
  });

  it('without a back end every card shows "--" and the feed says so', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch'); }));
    await modulo.cargarDashboard();
    for (const id of ['count-averias-muro', 'votacion-activa-titulo-muro', 'anuncio-muro-titulo']) expect($(id).textContent).toBe('--');
    await vi.waitFor(() => expect($('contenedor-actividad-reciente-muro').textContent).toBe('Error de conexión'));
    expect(tomarConsola().length).toBeGreaterThan(0);
    expect(logout).not.toHaveBeenCalled();
  });

  it('a 401 on the polls signs out after the counter, leaving the poll card alone', async () => {
    $('votacion-activa-titulo-muro').textContent = 'antes';
    porRuta['/votaciones'] = [401, { mensaje: 'x' }];
    await modulo.cargarDashboard();
    expect(logout).toHaveBeenCalledTimes(1);
    expect($('count-averias-muro').textContent).toBe('1');
    expect($('votacion-activa-titulo-muro').textContent).toBe('antes');
  });

  it('reads an unchanged list again by its validator only: a 304 keeps the parsed list, another session asks afresh', async () => {
    const preguntas = [];
    const incidencias = [{ estado: 'pendiente' }, { estado: 'en_proceso' }, { estado: 'solucionado' }];
    vi.stubGlobal('fetch', vi.fn(async (url, opciones) => {
      const ruta = new URL(url).pathname.replace('/api', '');
      if (ruta !== '/incidencias') return new Response(JSON.stringify(porRuta[ruta][1]), { status: 200 });
      const siCambio = opciones.headers['If-None-Match'] ?? null;
      preguntas.push(siCambio);
      if (siCambio === '"v1"') return new Response(null, { status: 304 });
      return new Response(JSON.stringify(incidencias), { status: 200, headers: { ETag: '"v1"' } });
    }));
    await modulo.cargarDashboard();
    await modulo.cargarDashboard();
    expect($('count-averias-muro').textContent).toBe('2');
    estadoApp.token = 'otra-sesion';
    await modulo.cargarDashboard();
    expect(preguntas).toEqual([null, '"v1"', null]);
    expect($('count-averias-muro').textContent).toBe('2');
  });

  it('no active poll shows the empty line; no ads shows "--"', async () => {
    porRuta['/votaciones'] = [200, [{ estado: 'finalizada' }]];
    porRuta['/anuncios'] = [200, []];
    await modulo.cargarDashboard();
    expect($('votacion-activa-empty-muro').classList.contains('hidden')).toBe(false);
    expect($('votacion-activa-content-muro').classList.contains('hidden')).toBe(true);
    expect($('anuncio-muro-titulo').textContent).toBe('--');
    expect($('anuncio-muro-desc').textContent).toBe('No hay anuncios recientes.');
  });
});
