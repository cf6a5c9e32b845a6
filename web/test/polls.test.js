import { describe, it, expect } from 'vitest';
import {
  dividirVotaciones, porcentaje, totalVotos, textoFecha, fechaParaCampo, lineasOpciones, htmlTarjeta, htmlActivas, htmlPasadas,
  htmlComentarios, opcionesDe,
} from '../src/polls/vista.js';
import { formularioVotacion } from '../src/polls/index.js';
import { parsearJsonOrdenado } from '../src/core/json-ordenado.js';

const dibujar = (html) => {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div;
};

describe('results', () => {
  it.each([
    [{ A: 3, B: 1 }, ['75% (3)', '25% (1)'], '4 vecinos'],
    [{ A: 1, B: 1, C: 1 }, ['33% (1)', '33% (1)', '33% (1)'], '3 vecinos'],
    [{ A: 0, B: 0 }, ['0% (0)', '0% (0)'], '0 vecinos'],
    [{ A: 1, B: 7 }, ['13% (1)', '88% (7)'], '8 vecinos'],  // 12.5 and 87.5 round half up
  ])('%j shows %j and %s', (opciones, filas, pie) => {
    const card = dibujar(htmlTarjeta({ id: 1, titulo: 't', estado: 'finalizada', opciones }));
    expect([...card.querySelectorAll('[data-resultado]')].map((e) => e.textContent)).toEqual(filas);
    expect(card.querySelector('[data-participacion]').textContent).toBe(pie);
  });

  it('rounds halves up and gives 0 without votes', () => {
    expect(porcentaje(1, 8)).toBe(13);
    expect(porcentaje(0, 0)).toBe(0);
    expect(totalVotos({ opciones: { a: '2', b: 3 } })).toBe(5);
  });
});

describe('options that look like numbers', () => {
  // As the back end sends them: in the order they were given, "10" before "5".
  const [sondeo] = parsearJsonOrdenado('[{"id":3,"titulo":"t","estado":"activa","opciones":{"10":2,"5":1,"Ninguna":1}}]');
  const textos = (card, selector) => [...card.querySelectorAll(selector)].map((e) => e.textContent.trim());

  it('keep the reply\'s order on the vote buttons, the results and the editor\'s list', () => {
    expect(opcionesDe(sondeo)).toEqual([['10', 2], ['5', 1], ['Ninguna', 1]]);
    expect(textos(dibujar(htmlTarjeta(sondeo)), 'button[onclick^="votarOpcion"] span')).toEqual(['10', '5', 'Ninguna']);
    const votada = dibujar(htmlTarjeta({ ...sondeo, ya_votado: true }));
    expect(textos(votada, '[data-opcion] span:first-child')).toEqual(['10', '5', 'Ninguna']);
    expect(textos(votada, '[data-resultado]')).toEqual(['50% (2)', '25% (1)', '25% (1)']);
  });
});

describe('sections and states', () => {
  const lista = [
    { id: 1, estado: 'activa' }, { id: 2, estado: 'finalizada' }, { id: 3, estado: 'archivada' }, { id: 4, estado: 'activa' },
  ];

  it('splits open polls from every other state, keeping the order', () => {
    const { activas, finalizadas } = dividirVotaciones(lista);
    expect(activas.map((v) => v.id)).toEqual([1, 4]);
    expect(finalizadas.map((v) => v.id)).toEqual([2, 3]);
  });

  it('shows the empty texts when a section has nothing', () => {
    expect(dibujar(htmlActivas([], {})).textContent).toContain('No hay consultas activas en este momento.');
    expect(dibujar(htmlPasadas([], {})).textContent).toContain('No hay historial de consultas anteriores.');
  });

  it('an open poll not voted offers buttons and PENDIENTE; voted shows results and VOTO EMITIDO; finished shows its tag only', () => {
    const base = { id: 5, titulo: 't', opciones: { A: 1, B: 0 } };
    const abierta = dibujar(htmlTarjeta({ ...base, estado: 'activa', ya_votado: false }));
    expect(abierta.textContent).toContain('PENDIENTE');
    expect([...abierta.querySelectorAll('button[onclick^="votarOpcion"]')].map((b) => b.getAttribute('onclick'))).toEqual(['votarOpcion(5, 0)', 'votarOpcion(5, 1)']);
    const votada = dibujar(htmlTarjeta({ ...base, estado: 'activa', ya_votado: true }));
    expect(votada.textContent).toContain('VOTO EMITIDO');
    expect(votada.querySelectorAll('button[onclick^="votarOpcion"]')).toHaveLength(0);
    const cerrada = dibujar(htmlTarjeta({ ...base, estado: 'finalizada', ya_votado: false }));
    expect(cerrada.textContent).toContain('FINALIZADA');
    expect(cerrada.textContent).not.toMatch(/PENDIENTE|VOTO EMITIDO/);
    expect(cerrada.textContent).toContain('El sondeo ha finalizado. No se admiten nuevos comentarios.');
    expect(cerrada.querySelector('textarea')).toBeNull();
    expect(abierta.querySelector('#input-comm-5').getAttribute('maxlength')).toBe('280');
  });

  it('draws edit and delete only for the board', () => {
    const v = { id: 9, titulo: 't', estado: 'activa', opciones: {} };
    expect(dibujar(htmlTarjeta(v, { junta: true })).querySelector('button[title="Editar"]').getAttribute('onclick')).toBe('editarVotacion(9)');
    expect(dibujar(htmlTarjeta(v, { junta: false })).querySelector('button[title="Editar"]')).toBeNull();
  });
});

describe('record text stays text', () => {
  it('escapes title, description, options and photo address; handlers carry ids only', () => {
    const hostil = '<img src=x onerror=alert(1)>';
    const card = dibujar(htmlTarjeta({
      id: 3, titulo: hostil, descripcion: hostil, estado: 'activa', ya_votado: false,
      opciones: { [`'); alert('x`]: 0, [hostil]: 0 }, imagen_url: '/uploads/a.png" onerror="alert(2)',
    }, { urlBaseArchivos: 'http://127.0.0.1:8787' }));
    expect(card.querySelectorAll('img[onerror], img[src="x"]')).toHaveLength(0);
    expect(card.querySelector('h4').textContent).toBe(hostil);
    expect(card.querySelector('img').getAttribute('src')).toBe('http://127.0.0.1:8787/uploads/a.png" onerror="alert(2)');
    for (const b of card.querySelectorAll('[onclick]')) expect(b.getAttribute('onclick')).toMatch(/^\w+\(\d+(, \d+)?\)$/);
  });

  it('comments: anonymous rows, text as text, delete only for the board', () => {
    const lista = [{ id: 4, contenido: '<b>hola</b>', fecha_creacion: '2026-03-01T10:00:00Z', autor: 'Ana' }];
    const filas = dibujar(htmlComentarios(7, lista, { junta: true }));
    expect(filas.textContent).toContain('Vecino de la comunidad • ');
    expect(filas.textContent).not.toContain('Ana');
    expect(filas.querySelector('b')).toBeNull();
    expect(filas.querySelector('button[title="Eliminar"]').getAttribute('onclick')).toBe('eliminarComentario(7, 4)');
    expect(dibujar(htmlComentarios(7, lista)).querySelector('button')).toBeNull();
    expect(dibujar(htmlComentarios(7, [])).textContent).toContain('No hay comentarios todavía. ¡Sé el primero!');
  });
});

describe('the editor', () => {
  it('turns messy option lines into the trimmed list', () => {
    expect(lineasOpciones('  Sí \n\n No\r\n  \n"Con" l\'apóstrofo')).toEqual(['Sí', 'No', '"Con" l\'apóstrofo']);
  });

  it('takes the date before "T" and shows a plain date as that calendar day', () => {
    expect(fechaParaCampo('2026-12-31T23:00:00Z')).toBe('2026-12-31');
    expect(fechaParaCampo('2026-12-31')).toBe('2026-12-31');
    expect(fechaParaCampo(null)).toBe('');
    expect(textoFecha('2026-12-31')).toBe(new Date(2026, 11, 31).toLocaleDateString());
    expect(textoFecha(undefined)).toBe('Sin fecha');
  });

  it('sends the options on creation and the state on an edit, in order, the photo only when chosen', () => {
    const campos = (f) => [...f.entries()].map(([k, v]) => [k, typeof v === 'string' ? v : 'archivo']);
    const comun = { titulo: 'T', descripcion: 'D', fechaFin: '', estado: 'finalizada', opciones: ' Sí\n\n No ' };
    expect(campos(formularioVotacion({ ...comun, edicion: false }))).toEqual([
      ['titulo', 'T'], ['descripcion', 'D'], ['fecha_fin', ''], ['opciones', '["Sí","No"]'],
    ]);
    const foto = new File(['x'], 'f.png', { type: 'image/png' });
    expect(campos(formularioVotacion({ ...comun, edicion: true, foto }))).toEqual([
      ['titulo', 'T'], ['descripcion', 'D'], ['fecha_fin', ''], ['estado', 'finalizada'], ['imagen', 'archivo'],
    ]);
  });
});
