import { describe, it, expect, beforeAll, beforeEach, afterEach, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { ordenarAvisos, elegirAlerta, htmlAviso, htmlAvisos } from '../src/board/vista-avisos.js';
import { filtrarConsultas, lineaAutor, htmlConsulta } from '../src/board/vista-consultas.js';
import {
  accionesAnuncio, consultaCategoria, categoriaDe, htmlAnuncio, htmlAnuncios,
} from '../src/board/vista-anuncios.js';
import { estadoApp } from '../src/core/store.js';

const HOSTIL = '<img src=x onerror=alert(1)>"\'';

function nodo(html) {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div;
}

describe('notice board order and banner', () => {
  const aviso = (id, es_destacado, fecha, tipo = 'general') => ({ id, es_destacado, tipo, fecha_creacion: fecha, titulo: `A${id}` });

  it('puts pinned first, each group newest first, ties in reply order', () => {
    const lista = [
      aviso(1, false, '2025-01-01T10:00:00Z'),
      aviso(2, true, '2025-01-02T10:00:00Z'),
      aviso(3, false, '2025-01-03T10:00:00Z'),
      aviso(4, true, '2025-01-04T10:00:00Z'),
      aviso(5, false, '2025-01-01T10:00:00Z'),
      aviso(6, 0, '2025-01-03T10:00:00Z'),
    ];
    expect(ordenarAvisos(lista).map((a) => a.id)).toEqual([4, 2, 3, 6, 1, 5]);
    expect(lista.map((a) => a.id)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it.each([
    ['a pinned urgent one over earlier pinned ones', [aviso(1, false, 'x', 'urgente'), aviso(2, true, 'x'), aviso(3, true, 'x', 'urgente')], 3],
    ['else the first pinned one', [aviso(1, false, 'x', 'urgente'), aviso(2, true, 'x'), aviso(3, true, 'x', 'evento')], 2],
    ['nothing without pinned notices', [aviso(1, false, 'x', 'urgente')], null],
    ['nothing for an empty board', [], null],
  ])('banner: %s', (_, lista, id) => {
    expect(elegirAlerta(lista)?.id ?? null).toBe(id);
  });

  it('draws the stripe, header, pin and pill; pinned wins over urgent', () => {
    const fijadoUrgente = nodo(htmlAviso({ ...aviso(1, true, '2025-03-04T10:00:00Z', 'urgente') }, false));
    expect(fijadoUrgente.querySelector('.bg-yellow-400')).not.toBeNull();
    expect(fijadoUrgente.querySelector('.bg-red-500')).toBeNull();
    expect(fijadoUrgente.querySelector('[title="Destacado"]')).not.toBeNull();
    expect(fijadoUrgente.textContent).toContain('URGENTE');
    expect(fijadoUrgente.textContent).toContain('04/03/2025');
    const urgente = nodo(htmlAviso(aviso(2, false, '2025-03-04T10:00:00Z', 'urgente'), false));
    expect(urgente.querySelector('.bg-red-500')).not.toBeNull();
    expect(urgente.querySelector('[title="Destacado"]')).toBeNull();
    const evento = nodo(htmlAviso(aviso(3, false, '2025-03-04T10:00:00Z', 'evento'), false));
    expect(evento.querySelector('.bg-brand-500')).not.toBeNull();
    expect(evento.textContent).not.toContain('URGENTE');
    expect(evento.textContent).toContain('Admin');
  });

  it('board controls carry ids and the opposite pin state; none without the board role', () => {
    const conControles = nodo(htmlAviso(aviso(7, true, 'x'), true));
    const onclicks = [...conControles.querySelectorAll('button')].map((b) => b.getAttribute('onclick'));
    expect(onclicks).toEqual(['toggleDestacado(7, false)', 'abrirModalAviso(7)', 'eliminarAviso(7)']);
    expect(conControles.querySelector('button').getAttribute('title')).toBe('Quitar destacado');
    expect(nodo(htmlAviso(aviso(8, false, 'x'), true)).querySelector('button').getAttribute('title')).toBe('Destacar');
    expect(nodo(htmlAviso(aviso(7, true, 'x'), false)).querySelectorAll('button').length).toBe(0);
    expect(htmlAvisos([], true)).toContain('No hay avisos publicados en este momento.');
  });
});

describe('queries filters', () => {
  const lista = [
    { id: 1, titulo: 'Agua caliente', mensaje: 'No sale', autor: 'Ana', usuario_id: 10 },
    { id: 2, titulo: 'Garaje', mensaje: 'Puerta', autor: 'Luis', usuario_id: 20, respuesta: 'Avisamos al técnico del AGUA' },
    { id: 3, titulo: 'Camión de mudanza', mensaje: 'x', autor: 'Eva', usuario_id: 10, respuesta: null },
  ];
  const ids = (opciones) => filtrarConsultas(lista, opciones).map((c) => c.id);

  it.each([
    [{}, [1, 2, 3]],
    [{ filtro: 'mias', usuarioId: 10 }, [1, 3]],
    [{ busqueda: 'agua' }, [1, 2]],
    [{ busqueda: 'AGUA'.toLowerCase() }, [1, 2]],
    [{ busqueda: 'técnico' }, [2]],
    [{ busqueda: 'camion' }, []],
    [{ busqueda: 'camión' }, [3]],
    [{ busqueda: 'luis' }, [2]],
    [{ filtro: 'mias', usuarioId: 10, busqueda: 'agua' }, [1]],
    [{ busqueda: 'null' }, []],
  ])('%j keeps %j', (opciones, esperado) => {
    expect(ids(opciones)).toEqual(esperado);
  });

  it('treats a missing list as empty', () => {
    expect(filtrarConsultas(undefined, {})).toEqual([]);
  });

  it.each([
    [{ autor: 'Ana', piso: '2º B' }, 'Ana (2º B)'],
    [{ autor: 'Ana', piso: '2º B', bloque: 'Bloque 3' }, 'Ana (Bloque 3 - 2º B)'],
    [{ autor: 'Operador Tavelo', piso: null }, 'Operador Tavelo'],
    [{ autor: 'Operador Tavelo', piso: '', bloque: '' }, 'Operador Tavelo'],
    [{ autor: 'Operador Tavelo' }, 'Operador Tavelo'],
    [{ autor: 'Ana', piso: ' ', bloque: 'Bloque 3' }, 'Ana (Bloque 3)'],
  ])('author line of %j', (c, texto) => expect(lineaAutor(c)).toBe(texto));
});

describe('query cards', () => {
  const base = { id: 5, titulo: 't', mensaje: 'm', autor: 'Ana', piso: '1º', es_publica: false, usuario_id: 10, fecha_creacion: '2025-01-01T10:00:00Z' };

  it('unanswered: amber state as sent, upper-cased; board gets "Responder ahora" with the id only', () => {
    const junta = nodo(htmlConsulta({ ...base, estado: 'en revisión' }, { junta: true, usuarioId: 1 }));
    expect(junta.textContent).toContain('EN REVISIÓN');
    expect(junta.textContent).toContain('PRIVADA');
    expect(junta.querySelector('.bg-amber-100')).not.toBeNull();
    const onclicks = [...junta.querySelectorAll('button')].map((b) => b.getAttribute('onclick'));
    expect(onclicks).toEqual(['abrirModalResponder(5)', 'eliminarConsulta(5)']);
    // A resident who is not the author gets neither.
    expect(nodo(htmlConsulta({ ...base, estado: 'pendiente' }, { usuarioId: 11 })).querySelectorAll('button').length).toBe(0);
    expect(nodo(htmlConsulta({ ...base, estado: 'pendiente' }, { usuarioId: 10 })).textContent).toContain('Eliminar');
  });

  it('answered: green chip and the answer box with quotes and line break kept, never "Responder ahora"', () => {
    const respuesta = 'Dijo "sí" y l\'otro\nno';
    const div = nodo(htmlConsulta({ ...base, es_publica: true, estado: 'respondida', respuesta, fecha_respuesta: '2025-01-02T10:00:00Z' }, { junta: true }));
    expect(div.textContent).toContain('RESPONDIDA');
    expect(div.textContent).toContain('PÚBLICA');
    expect(div.textContent).toContain('RESPUESTA OFICIAL');
    expect(div.querySelector('[data-respuesta]').textContent).toBe(`"${respuesta}"`);
    expect(div.textContent).not.toContain('Responder ahora');
  });
});

describe('ads', () => {
  it.each([
    ['author', { usuario_id: 3 }, { usuarioId: 3, junta: true }, { renovar: true, borrar: true, reportar: false, borrarJunta: false }],
    ['resident', { usuario_id: 3 }, { usuarioId: 4 }, { renovar: false, borrar: false, reportar: true, borrarJunta: false }],
    ['board', { usuario_id: 3 }, { usuarioId: 4, junta: true }, { renovar: false, borrar: false, reportar: true, borrarJunta: true }],
    ['orphan ad', { usuario_id: null }, { usuarioId: undefined }, { renovar: false, borrar: false, reportar: true, borrarJunta: false }],
  ])('%s gets its buttons', (_, anuncio, permisos, esperado) => {
    expect(accionesAnuncio(anuncio, permisos)).toEqual(esperado);
  });

  it('asks for a category only when one is chosen; an unknown one shows as Otros', () => {
    expect(consultaCategoria('todas')).toBeUndefined();
    expect(consultaCategoria('mascotas')).toEqual({ categoria: 'mascotas' });
    expect(categoriaDe('coches').chip).toBe('Otros');
    expect(categoriaDe('toString').chip).toBe('Otros');
  });

  it('puts the photo path after the files address, and shows the bullhorn band without one', () => {
    const con = nodo(htmlAnuncio({ id: 1, categoria: 'venta', imagen_url: '/uploads/ab.png', titulo: 't' }, {}, 'http://srv:1'));
    expect(con.querySelector('img').getAttribute('src')).toBe('http://srv:1/uploads/ab.png');
    expect(con.textContent).toContain('Compra/Venta');
    const sin = nodo(htmlAnuncio({ id: 1, categoria: 'servicios', titulo: 't' }, {}, 'http://srv:1'));
    expect(sin.querySelector('img')).toBeNull();
    expect(sin.querySelector('.fa-bullhorn')).not.toBeNull();
    expect(sin.querySelector('.bg-purple-100').textContent).toBe('Servicio');
    expect(htmlAnuncios([], {}, '')).toContain('No hay anuncios en esta categoría');
  });
});

describe('record text stays text in every card', () => {
  it.each([
    ['notice', () => htmlAviso({ id: 1, titulo: HOSTIL, contenido: HOSTIL, autor: HOSTIL, es_destacado: true, tipo: 'urgente' }, true)],
    ['query', () => htmlConsulta({ id: 1, titulo: HOSTIL, mensaje: HOSTIL, autor: HOSTIL, bloque: HOSTIL, piso: HOSTIL, estado: HOSTIL, respuesta: HOSTIL }, { junta: true })],
    ['answered query', () => htmlConsulta({ id: 1, titulo: 'x', mensaje: 'x', estado: 'respondida', respuesta: HOSTIL }, {})],
    ['ad', () => htmlAnuncio({ id: 1, titulo: HOSTIL, descripcion: HOSTIL, datos_contacto: HOSTIL, autor: HOSTIL, categoria: HOSTIL, imagen_url: '" onerror="alert(2)' }, { junta: true }, 'http://s')],
  ])('%s', (_, html) => {
    const div = nodo(html());
    expect(div.querySelectorAll('img:not([src^="http://s"])').length).toBe(0);
    expect(div.querySelector('img')?.getAttribute('onerror') ?? null).toBeNull();
    expect(div.textContent).toContain('<img src=x onerror=alert(1)>');
    for (const b of div.querySelectorAll('button')) expect(b.getAttribute('onclick')).toMatch(/^\w+\(\d+(, (true|false))?\)$/);
  });
});

// The three modules on their real markup, with the back end replaced by a stub.
describe('views against a stubbed back end', () => {
  const $ = (id) => document.getElementById(id);
  let respuestas;
  let llamadas;

  beforeAll(async () => {
    const leer = (f) => fs.readFileSync(path.join(__dirname, '../markup', f), 'utf8').replace(/<!-- slot:[a-z-]+ -->/g, '');
    document.body.innerHTML = `${leer('settings.html')}${leer('board.html')}<div id="toast-notification"><i id="toast-icon"></i><span id="toast-message"></span></div>`;
    // The registry puts the handlers on window in the page; here the feature's own table does.
    Object.assign(window, (await import('../src/board/index.js')).manejadores);
  });

  beforeEach(() => {
    estadoApp.token = 't';
    estadoApp.usuario = { id: 10, rol: 'admin' };
    llamadas = [];
    respuestas = [];
    vi.stubGlobal('fetch', vi.fn(async (url, opciones) => {
      llamadas.push({ url: String(url), metodo: opciones?.method ?? 'GET', cuerpo: opciones?.body });
      const siguiente = respuestas.shift();
      if (siguiente instanceof Error) throw siguiente;
      const [status, cuerpo] = siguiente ?? [200, []];
      return new Response(JSON.stringify(cuerpo), { status });
    }));
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('the notices loader fills the banner, and a refused load leaves it as it was', async () => {
    const { cargarAvisos } = await import('../src/board/index.js');
    respuestas.push([200, [{ id: 1, titulo: 'Fijado', contenido: 'Texto <b>', es_destacado: true, tipo: 'general' }]]);
    await cargarAvisos();
    expect($('alerta-global').classList.contains('hidden')).toBe(false);
    expect($('alerta-global-contenido').textContent).toBe('Texto <b>');
    respuestas.push([500, { mensaje: 'x' }]);
    await cargarAvisos();
    expect($('contenedor-avisos').textContent).toContain('Error al cargar avisos');
    expect($('alerta-global').classList.contains('hidden')).toBe(false);
    respuestas.push([200, [{ id: 1, titulo: 'Suelto', contenido: 'x', es_destacado: false, tipo: 'urgente' }]]);
    await cargarAvisos();
    expect($('alerta-global').classList.contains('hidden')).toBe(true);
  });

  it('editing a notice whose read fails or is gone opens nothing; the pin switch of a gone notice sends nothing', async () => {
    respuestas.push(new TypeError('red caída'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await window.abrirModalAviso(4);
    expect($('modal-aviso').classList.contains('hidden')).toBe(true);
    expect($('toast-message').textContent).not.toBe('');
    respuestas.push([200, [{ id: 5, titulo: 'Otro' }]]);
    await window.abrirModalAviso(4);
    expect($('modal-aviso').classList.contains('hidden')).toBe(true);
    respuestas.push([200, [{ id: 5, titulo: 'Otro' }]]);
    await window.toggleDestacado(4, true);
    expect(llamadas.map((l) => l.metodo)).toEqual(['GET', 'GET', 'GET']);
  });

  it('the pin switch sends the whole record with the new state', async () => {
    const registro = { id: 4, titulo: 'T', contenido: 'C', tipo: 'evento', es_destacado: false, autor: 'Ana', fecha_creacion: '2025-01-01T00:00:00Z' };
    respuestas.push([200, [registro]], [200, registro], [200, []]);
    await window.toggleDestacado(4, true);
    expect(llamadas[1].metodo).toBe('PUT');
    expect(llamadas[1].url).toMatch(/\/avisos\/4$/);
    expect(JSON.parse(llamadas[1].cuerpo)).toEqual({ ...registro, es_destacado: true });
    expect($('toast-message').textContent).toBe('Fijado en la parte superior');
  });

  it('the answer dialog shows the question from the store, quotes and line breaks unchanged', () => {
    const mensaje = 'Él dijo "hola"\ny l\'otro </p><b>x</b>';
    estadoApp.consultas = [{ id: 9, titulo: 't', mensaje, estado: 'pendiente' }];
    window.abrirModalResponder(9);
    expect($('text-cons-mensaje-preview').textContent).toBe(mensaje);
    expect($('input-resp-id').value).toBe('9');
    expect($('modal-responder-consulta').classList.contains('hidden')).toBe(false);
  });

  it('a refused query load tells the back end\'s words inside the view, and the next load draws the list', async () => {
    const { cargarConsultas } = await import('../src/board/index.js');
    respuestas.push([200, [{ id: 1, titulo: 'Primera', mensaje: 'm', usuario_id: 10 }]]);
    await cargarConsultas();
    respuestas.push([503, { mensaje: 'Servicio en pausa' }]);
    await cargarConsultas();
    expect($('consultas-container').textContent).toBe('Servicio en pausa');
    respuestas.push([200, [{ id: 1, titulo: 'Primera', mensaje: 'm', usuario_id: 10 }]]);
    await cargarConsultas();
    expect($('consultas-container').textContent).toContain('Primera');
  });

  it('ads: the category goes in the query, and only the last load draws', async () => {
    let soltar;
    const lenta = new Promise((r) => { soltar = r; });
    window.fetch = vi.fn(async (url) => {
      if (String(url).includes('categoria=venta')) {
        await lenta;
        return new Response(JSON.stringify([{ id: 1, titulo: 'De venta', categoria: 'venta' }]));
      }
      return new Response(JSON.stringify([{ id: 2, titulo: 'Mascota', categoria: 'mascotas' }]));
    });
    window.filterAnuncios('venta');
    window.filterAnuncios('mascotas');
    await vi.waitFor(() => expect($('anuncios-container').textContent).toContain('Mascota'));
    soltar();
    await new Promise((r) => setTimeout(r, 20));
    expect($('anuncios-container').textContent).not.toContain('De venta');
    expect(String(window.fetch.mock.calls[1][0])).toMatch(/\/anuncios\?categoria=mascotas$/);
    expect($('btn-cat-mascotas').className).toContain('bg-brand-600');
    expect($('btn-cat-todas').className).not.toContain('bg-brand-600');
  });

  it.each([
    [700, true, true],
    [700, false, false],
    [1024, true, false],
  ])('at %i px with the hint %s the category bar runs to its end and back: %s', async (ancho, pista, corre) => {
    const { cargarAnuncios } = await import('../src/board/index.js');
    Object.defineProperty(window, 'innerWidth', { value: ancho, configurable: true });
    const barra = $('filtros-anuncios');
    barra.scrollLeft = 0;
    const volver = vi.spyOn(barra, 'scrollTo').mockImplementation(() => {});
    vi.useFakeTimers();
    try {
      respuestas.push([200, []]);
      await cargarAnuncios(pista);
      vi.advanceTimersByTime(100);
      const fueAlFinal = volver.mock.calls.length === 0 && barra.scrollLeft === barra.scrollWidth;
      vi.advanceTimersByTime(350);
      expect(volver.mock.calls.length === 1 && fueAlFinal).toBe(corre);
      if (corre) expect(volver).toHaveBeenCalledWith({ left: 0, behavior: 'smooth' });
    } finally {
      vi.useRealTimers();
    }
  });
});
