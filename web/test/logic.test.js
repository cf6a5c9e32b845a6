import { describe, it, expect, beforeEach, vi } from 'vitest';
import { pestanaPermitida } from '../src/core/router.js';
import { formatearMoneda, formatearTiempoRelativo, fechaHoyUTC, contar } from '../src/core/format.js';
import { textosKpis } from '../src/backoffice/vista.js';
import { textoPaginacion } from '../src/payments/vista.js';
import { restaurarUsuario } from '../src/core/store.js';
import { comprobarContrasena, buscarPropioVecino } from '../src/core/session.js';
import { esEmailProvisional } from '../src/core/correo.js';
import { claseIconoToast } from '../src/core/toast.js';
import { esIOS } from '../src/core/onboarding.js';

describe('role gates', () => {
  const vecino = { rol: 'vecino' };
  const admin = { rol: 'admin' };
  const presidente = { rol: 'presidente' };
  const operador = { rol: 'superadmin' };
  it.each([
    ['configuracion', vecino, 'dashboard'],
    ['vecinos', null, 'dashboard'],
    ['recibos-saas', vecino, 'dashboard'],
    ['configuracion', presidente, 'configuracion'],
    ['master-comunidades', admin, 'dashboard'],
    ['master-comunidades', null, 'dashboard'],
    ['master-comunidades', operador, 'master-comunidades'],
    ['instalaciones-admin', operador, 'instalaciones-admin'],
    ['avisos', null, 'avisos'],
    ['perfil', vecino, 'perfil'],
    ['no-existe', vecino, 'no-existe'],
  ])('%s for %j opens %s', (tab, usuario, esperado) => {
    expect(pestanaPermitida(tab, usuario)).toBe(esperado);
  });
});

describe('formatting', () => {
  it.each([
    [12345.5, {}, '12.345,50 €'],
    ['7.125', {}, '7,125 €'],
    ['7.125', { exacto: true }, '7,13 €'],
    [null, { exacto: true }, '0,00 €'],
    ['no', {}, '0,00 €'],
  ])('money %j %j', (valor, opciones, esperado) => {
    expect(formatearMoneda(valor, opciones).replace(/\u00a0/g, ' ')).toBe(esperado);
  });

  it('relative time at its thresholds', () => {
    const ahora = Date.parse('2025-03-10T12:00:00Z');
    const hace = (s) => new Date(ahora - s * 1000).toISOString();
    expect(formatearTiempoRelativo(null, ahora)).toBe('Sin fecha');
    expect([59, 60, 3599, 3600, 86399, 86400, 2591999].map((s) => formatearTiempoRelativo(hace(s), ahora)))
      .toEqual(['Hace un momento', 'Hace 1 min', 'Hace 59 min', 'Hace 1 h', 'Hace 23 h', 'Hace 1 día', 'Hace 29 días']);
    expect(formatearTiempoRelativo(hace(-100), ahora)).toBe('Hace un momento');
    expect(formatearTiempoRelativo(hace(2592000), ahora)).toMatch(/2025/);
  });

  it.each(['no es fecha', '2025-13-45', 'Invalid Date', {}])('an unreadable date %j shows "--"', (valor) => {
    expect(formatearTiempoRelativo(valor, Date.parse('2025-03-10T12:00:00Z'))).toBe('--');
  });

  // One helper writes every count with its noun: singular for exactly one, wherever it shows.
  const ahora = Date.parse('2025-03-10T12:00:00Z');
  const kpis = (c) => textosKpis({ comunidades: { vencen_pronto: 0, en_prueba: 0, ...c } });
  it.each([
    [contar(0, 'día', 'días'), '0 días'],
    [contar(1, 'día', 'días'), '1 día'],
    [contar('1', 'día', 'días'), '1 día'],
    [contar(2, 'día', 'días'), '2 días'],
    [formatearTiempoRelativo(new Date(ahora - 86400_000).toISOString(), ahora), 'Hace 1 día'],
    [formatearTiempoRelativo(new Date(ahora - 2 * 86400_000).toISOString(), ahora), 'Hace 2 días'],
    [kpis({ vencidos: 1, activas: 1 })['master-kpi-sub-vencimientos'], '1 vencido • 0 en próximos 30d'],
    [kpis({ vencidos: 0, activas: 1 })['master-kpi-sub-vencimientos'], '0 vencidos • 0 en próximos 30d'],
    [kpis({ vencidos: 2, activas: 1 })['master-kpi-sub-comunidades'], '1 activa • 0 en prueba'],
    [textoPaginacion({ total: 1, desde: 0, filas: [{}] }), 'Mostrando 1 a 1 de 1 factura'],
    [textoPaginacion({ total: 2, desde: 0, filas: [{}, {}] }), 'Mostrando 1 a 2 de 2 facturas'],
  ])('count %j', (texto, esperado) => {
    expect(texto).toBe(esperado);
  });

  it('today as a UTC calendar date', () => {
    expect(fechaHoyUTC(new Date('2025-01-01T23:30:00-05:00'))).toBe('2025-01-02');
  });
});

describe('stored user', () => {
  beforeEach(() => localStorage.clear());
  it('restores JSON, ignores "undefined", and drops unreadable text', () => {
    expect(restaurarUsuario()).toBeNull();
    localStorage.setItem('tavelo_user', 'undefined');
    expect(restaurarUsuario()).toBeNull();
    localStorage.setItem('tavelo_user', '{"nombre":"Ana"}');
    expect(restaurarUsuario()).toEqual({ nombre: 'Ana' });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('tavelo_user', '{roto');
    expect(restaurarUsuario()).toBeNull();
    expect(localStorage.getItem('tavelo_user')).toBeNull();
    expect(error).toHaveBeenCalledWith('Error al inicializar usuario:', expect.anything());
    error.mockRestore();
  });
});

describe('sign-in checks', () => {
  it.each([
    ['123456', '123456', null],
    ['12345', '12345', 'La contraseña debe tener al menos 6 caracteres.'],
    ['12345', 'otra', 'La contraseña debe tener al menos 6 caracteres.'],
    ['1234567', '1234568', 'Las contraseñas no coinciden.'],
    ['      ', '      ', 'La contraseña no puede estar en blanco.'],
    ['\t \r\n  ', 'otra', 'La contraseña no puede estar en blanco.'],
    ['😀😀😀', '😀😀😀', 'La contraseña debe tener al menos 6 caracteres.'],
    ['  clave  ', '  clave  ', null],
    ['ñandú\u00a0', 'ñandú\u00a0', null],
  ])('password %j / %j', (a, b, esperado) => {
    expect(comprobarContrasena(a, b)).toBe(esperado);
  });

  it('recognises the placeholder address in any case', () => {
    expect(esEmailProvisional('pendiente-1@SIN-EMAIL.tavelo.invalid')).toBe(true);
    expect(esEmailProvisional('')).toBe(true);
    expect(esEmailProvisional('ana@correo.es')).toBe(false);
    expect(esEmailProvisional('ana@sin-email.tavelo.invalid.es')).toBe(false);
  });

  it('finds the user\'s own resident entry by id, else by e-mail', () => {
    const vecinos = [{ id: 9, email: 'otro@x' }, { id: 4, email: 'yo@x' }];
    expect(buscarPropioVecino(vecinos, { id: 4, email: 'z' })).toBe(vecinos[1]);
    expect(buscarPropioVecino(vecinos, { id: 1, email: 'yo@x' })).toBe(vecinos[1]);
    expect(buscarPropioVecino(vecinos, { id: 1, email: 'nadie' })).toBeUndefined();
  });
});

it('toast icon: green check for success or no kind, red cross for every other kind', () => {
  expect(claseIconoToast('success')).toContain('fa-circle-check');
  for (const tipo of ['error', 'warning', 'info']) expect(claseIconoToast(tipo)).toContain('fa-circle-xmark');
});

it('iOS detection', () => {
  expect(esIOS('Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', {})).toBe(true);
  expect(esIOS('Mozilla/5.0 (iPad)', { MSStream: {} })).toBe(false);
  expect(esIOS('Mozilla/5.0 (X11; Linux x86_64)', {})).toBe(false);
});
