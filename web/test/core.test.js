import { describe, it, expect } from 'vitest';
import { calcularIniciales, etiquetaRol } from '../src/core/header.js';
import { escaparHtml } from '../src/core/escape.js';
import { urlApi, urlArchivo, opcionesPeticion } from '../src/core/api.js';
import { estadoApp } from '../src/core/store.js';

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
