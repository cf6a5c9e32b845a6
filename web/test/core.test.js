import { describe, it, expect } from 'vitest';
import { calcularIniciales, etiquetaRol } from '../src/core/header.js';
import { escaparHtml } from '../src/core/escape.js';
import { urlApi, urlArchivo, opcionesPeticion } from '../src/core/api.js';
import { estadoApp } from '../src/core/store.js';
import { parsearJsonOrdenado, entradasEnOrden } from '../src/core/json-ordenado.js';

describe('header', () => {
  it.each([
    ['Ana García', 'AG'],
    ['ana  garcía lópez', 'AG'],
    ['Familia', 'F'],
    ['', ''],
  ])('initials of %j are %j', (nombre, esperado) => {
    expect(calcularIniciales(nombre)).toBe(esperado);
  });

  it.each([
    [{ rol: 'presidente', piso: '3º B' }, 'Presidente (3º B)'],
    [{ rol: 'vecino', piso: '1º A' }, 'Vecino (1º A)'],
    [{ rol: 'superadmin' }, 'Superadmin'],
    [{ rol: 'admin', piso: null }, 'Admin'],
  ])('role label of %j', (usuario, esperado) => {
    expect(etiquetaRol(usuario)).toBe(esperado);
  });
});

describe('escaping', () => {
  it('turns markup and quotes into entities', () => {
    expect(escaparHtml('<img src=x onerror="alert(1)">')).toBe('&lt;img src=x onerror=&quot;alert(1)&quot;&gt;');
    expect(escaparHtml("O'Brien & `x`")).toBe('O&#39;Brien &amp; &#96;x&#96;');
    expect(escaparHtml(null)).toBe('');
    expect(escaparHtml(42)).toBe('42');
  });
});

describe('addresses', () => {
  it('puts the path and an encoded query on the base address', () => {
    expect(urlApi('/incidencias/7')).toBe('http://127.0.0.1:8787/api/incidencias/7');
    expect(urlApi('/auth/invite/info', { token: 'a+b&c=d' })).toBe('http://127.0.0.1:8787/api/auth/invite/info?token=a%2Bb%26c%3Dd');
    expect(urlApi('/reservas/dia', { instalacion: 'Pádel 1', fecha: '2025-01-02' })).toBe('http://127.0.0.1:8787/api/reservas/dia?instalacion=P%C3%A1del%201&fecha=2025-01-02');
  });

  it('keeps absolute file addresses and puts relative ones on the back end origin', () => {
    expect(urlArchivo('https://cdn.example.org/a.png')).toBe('https://cdn.example.org/a.png');
    expect(urlArchivo('/uploads/a.png')).toBe('http://127.0.0.1:8787/uploads/a.png');
    expect(urlArchivo(null)).toBe('');
  });

  it('sends the token, JSON with its type, multipart without one, and no token on sign-in calls', () => {
    estadoApp.token = 'tok';
    expect(opcionesPeticion()).toEqual({ method: 'GET', headers: { Authorization: 'Bearer tok' } });
    const json = opcionesPeticion({ metodo: 'POST', json: { a: 1 } });
    expect(json.headers).toEqual({ Authorization: 'Bearer tok', 'Content-Type': 'application/json' });
    expect(json.body).toBe('{"a":1}');
    const form = new FormData();
    const multipart = opcionesPeticion({ metodo: 'POST', formulario: form });
    expect(multipart.headers).toEqual({ Authorization: 'Bearer tok' });
    expect(multipart.body).toBe(form);
    expect(opcionesPeticion({ metodo: 'POST', json: {}, sinToken: true }).headers).toEqual({ 'Content-Type': 'application/json' });
  });
});

describe('JSON read in key order', () => {
  it.each([
    '{"10":1,"5":2,"Ninguna":0}',
    ' [ {"a" : [1, -2.5e3, 0.25, true, false, null]}, "\\u00e9\\n\\"x\\"", {}, [], -0 ] ',
    '{"__proto__":{"x":1},"b":{"2":"dos","1":"uno"}}',
    '{"a":1,"b":2,"a":3}',
    '"solo"',
  ])('gives what JSON.parse gives for %s', (texto) => {
    expect(parsearJsonOrdenado(texto)).toStrictEqual(JSON.parse(texto));
  });

  it('walks objects in the order of the text, a repeated key in its first place', () => {
    const datos = parsearJsonOrdenado('[{"10":1,"5":2,"Ninguna":0,"-1":3,"1.5":4}, {"b":1,"2":2,"b":5}]');
    expect(entradasEnOrden(datos[0]).map(([k]) => k)).toEqual(['10', '5', 'Ninguna', '-1', '1.5']);
    expect(entradasEnOrden(datos[1])).toEqual([['b', 5], ['2', 2]]);
    expect(Object.getPrototypeOf(parsearJsonOrdenado('{"__proto__":{"x":1}}'))).toBe(Object.prototype);
    expect(entradasEnOrden({ b: 1, 2: 2 })).toEqual([['2', 2], ['b', 1]]);
    expect(entradasEnOrden(null)).toEqual([]);
  });

  it.each(['', '{', '{"a":1,}', '[1,]', "{'a':1}", '{"a" 1}', 'tru', '01', '1 2', '"\t"', 'NaN', '<html>'])(
    'refuses %j as JSON.parse does', (texto) => {
      expect(() => JSON.parse(texto)).toThrow(SyntaxError);
      expect(() => parsearJsonOrdenado(texto)).toThrow(SyntaxError);
    },
  );
});
