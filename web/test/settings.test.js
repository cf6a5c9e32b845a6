import { describe, it, expect, beforeAll, beforeEach, afterEach, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { leerPreferencias, construirRegistro, textoSaldo, textoFechaSaldo, parteFecha } from '../src/settings/registro.js';
import { estadoApp } from '../src/core/store.js';

vi.mock('../src/core/session.js', () => ({ logout: vi.fn(), alCerrarSesion: vi.fn() }));

const TODO_ENCENDIDO = {
  notificaciones_email: false, notificaciones_whatsapp: true, instalaciones: [], foto_inmueble: null,
  push_avisos: true, push_incidencias: true, push_reservas: true, push_sondeos: true, push_documentos: true,
};

describe('preferences with their defaults', () => {
  it.each([
    ['absent', undefined, TODO_ENCENDIDO],
    ['not JSON', '{roto', TODO_ENCENDIDO],
    ['null flags stay on, only false turns off', { push_avisos: null, push_sondeos: false, notificaciones_whatsapp: null },
      { ...TODO_ENCENDIDO, push_sondeos: false }],
    ['a JSON string is read like an object', JSON.stringify({ notificaciones_email: true, instalaciones: ['Piscina'], foto_inmueble: '/uploads/a.png' }),
      { ...TODO_ENCENDIDO, notificaciones_email: true, instalaciones: ['Piscina'], foto_inmueble: '/uploads/a.png' }],
    ['WhatsApp off only with false', { notificaciones_whatsapp: false }, { ...TODO_ENCENDIDO, notificaciones_whatsapp: false }],
  ])('%s', (_, entrada, esperado) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(leerPreferencias(entrada)).toEqual(esperado);
  });
});

describe('the record a save sends', () => {
  it('turns an empty balance into 0, an empty date into null, and keeps decimals', () => {
    const base = { nombre: 'N', direccion: '', cif: 'C', es_mancomunidad: true, instalaciones: [{ nombre: 'Pádel' }] };
    expect(construirRegistro({ ...base, saldo: '', fecha_saldo: '' })).toMatchObject({ saldo_cuenta: 0, fecha_saldo: null, es_mancomunidad: true });
    expect(construirRegistro({ ...base, saldo: '12345.50', fecha_saldo: '2025-06-30' })).toMatchObject({ saldo_cuenta: 12345.5, fecha_saldo: '2025-06-30' });
    expect(construirRegistro({ ...base, saldo: 'abc' }).saldo_cuenta).toBe(0);
    expect(construirRegistro(base).configuracion.instalaciones).toEqual([{ nombre: 'Pádel' }]);
  });
});

describe('balance card texts', () => {
  it.each([
    [12345.5, '12.345,50 €'],
    ['12345.5', '12.345,50 €'],
    [null, '0,00 €'],
    [-3.456, '-3,46 €'],
  ])('%j reads %j', (saldo, texto) => {
    expect(textoSaldo(saldo)).toBe(texto);
  });

  it.each([
    ['2024-03-05T00:00:00', 'Actualizado el 05/03/2024'],
    ['2024-03-05', 'Actualizado el 05/03/2024'],
    [null, 'Actualizado'],
    ['ayer', 'Actualizado'],
  ])('date %j reads %j', (fecha, texto) => {
    expect(textoFechaSaldo(fecha)).toBe(texto);
  });

  it('keeps the date part of a date-time', () => {
    expect(parteFecha('2024-03-05T10:00:00Z')).toBe('2024-03-05');
    expect(parteFecha(null)).toBe('');
  });
});

// The settings view on its real markup, with the back end replaced by a stub.
describe('settings view', () => {
  let modulo;
  const respuestas = [];
  const llamadas = [];
  const $ = (id) => document.getElementById(id);

  beforeAll(async () => {
    const markup = fs.readFileSync(path.join(__dirname, '../markup/settings.html'), 'utf8');
    document.body.innerHTML = `<h1 id="header-community-name">Tavelo</h1><p id="header-community-cif">Gestión de Comunidades</p>
      <div id="toast-notification"><i id="toast-icon"></i><span id="toast-message"></span></div>
      ${markup.replace(/<!-- slot:[a-z-]+ -->/g, '')}`;
    modulo = await import('../src/settings/index.js');
  });

  beforeEach(() => {
    respuestas.length = 0;
    llamadas.length = 0;
    vi.stubGlobal('fetch', vi.fn(async (url, opciones) => {
      llamadas.push({ url, ...opciones });
      const [status, cuerpo] = respuestas.shift() ?? [200, {}];
      return new Response(typeof cuerpo === 'string' ? cuerpo : JSON.stringify(cuerpo), { status });
    }));
    vi.stubGlobal('confirm', () => true);
    estadoApp.token = 'token-a';
    estadoApp.usuario = { id: 1, rol: 'admin', email: 'a@b.c', telefono: null };
  });

  afterEach(() => vi.unstubAllGlobals());

  const COMPLETO = {
    nombre: 'Los Olivos', direccion: 'Calle 1', cif: 'H1', saldo_cuenta: '12345.50', fecha_saldo: '2024-03-05T00:00:00',
    es_mancomunidad: true,
    configuracion: { push_reservas: false, instalaciones: [{ nombre: 'Piscina', limite: 2 }], foto_inmueble: '/uploads/f.png' },
  };

  const cargar = async (registro) => {
    respuestas.push([200, registro]);
    await modulo.cargarConfiguracion();
  };

  it('a save before any successful load sends nothing', async () => {
    respuestas.push([500, { mensaje: 'no' }]);
    await modulo.cargarConfiguracion();
    expect(await modulo.guardarConfiguracion(true)).toBe(false);
    await modulo.guardarConfiguracion();
    expect(llamadas.map((l) => l.method)).toEqual(['GET']);
    expect($('toast-message').textContent).toMatch(/no se ha guardado/);
  });

  it('fills the form, header, balance card and store; a later reply resets what it lacks', async () => {
    await cargar(COMPLETO);
    expect($('conf-nombre').value).toBe('Los Olivos');
    expect($('conf-fecha-saldo').value).toBe('2024-03-05');
    expect($('header-community-cif').textContent).toBe('CIF: H1');
    expect($('display-saldo-muro').textContent).toBe('12.345,50 €');
    expect($('display-fecha-saldo-muro').textContent.trim()).toBe('Actualizado el 05/03/2024');
    expect($('conf-push-reservas').checked).toBe(false);
    expect($('conf-mancomunidad').checked).toBe(true);
    expect($('btn-eliminar-foto-inmueble').classList.contains('hidden')).toBe(false);
    expect($('conf-foto-preview').querySelector('img').getAttribute('src')).toBe('http://127.0.0.1:8787/uploads/f.png');

    await cargar({ cif: '' });
    expect($('conf-nombre').value).toBe('');
    expect($('header-community-name').textContent).toBe('Los Olivos');
    expect($('header-community-cif').textContent).toBe('');
    expect($('conf-saldo').value).toBe('0');
    expect($('conf-push-reservas').checked).toBe(true);
    expect($('conf-mancomunidad').checked).toBe(false);
    expect(estadoApp.instalaciones).toEqual([]);
    expect(estadoApp.foto_inmueble).toBeNull();
    expect($('btn-eliminar-foto-inmueble').classList.contains('hidden')).toBe(true);
  });

  it('saves the facility list it loaded, not whatever another view left in the store', async () => {
    await cargar(COMPLETO);
    estadoApp.instalaciones = [{ id: 9, nombre: 'Otra forma', horarios: [] }];
    $('conf-saldo').value = '12345.5';
    respuestas.push([200, { mensaje: 'ok' }]);
    expect(await modulo.guardarConfiguracion()).toBe(true);
    const enviado = JSON.parse(llamadas.at(-1).body);
    expect(enviado.configuracion.instalaciones).toEqual([{ nombre: 'Piscina', limite: 2 }]);
    expect(enviado).toMatchObject({ nombre: 'Los Olivos', saldo_cuenta: 12345.5, fecha_saldo: '2024-03-05', es_mancomunidad: true });
    expect(enviado.configuracion).toMatchObject({ push_reservas: false, push_avisos: true, foto_inmueble: '/uploads/f.png', notificaciones_whatsapp: true });
    expect($('toast-message').textContent).toBe('Configuración guardada correctamente');
    expect($('btn-save-config').disabled).toBe(false);
  });

  it('after the token changes, saves wait for a load under the new one', async () => {
    await cargar(COMPLETO);
    estadoApp.token = 'token-b';
    expect(await modulo.guardarConfiguracion(true)).toBe(false);
    expect(llamadas).toHaveLength(1);
  });

  it('a refused manual save shows the reply\'s mensaje; one that is not JSON shows the connection text', async () => {
    await cargar(COMPLETO);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    respuestas.push([403, { mensaje: 'No tienes permisos' }]);
    await modulo.guardarConfiguracion();
    expect($('toast-message').textContent).toBe('No tienes permisos');
    respuestas.push([502, '<html>Bad gateway</html>']);
    await modulo.guardarConfiguracion();
    expect($('toast-message').textContent).toBe('Error de conexión');
    expect($('btn-save-config').textContent.trim()).toBe('Guardar Cambios');
  });

  it('a photo removal whose save fails says so and puts the photo back', async () => {
    await cargar(COMPLETO);
    respuestas.push([500, { mensaje: 'fallo' }]);
    await modulo.eliminarFotoInmueble();
    const enviado = JSON.parse(llamadas.at(-1).body);
    expect(enviado.configuracion.foto_inmueble).toBeNull();
    expect(estadoApp.foto_inmueble).toBe('/uploads/f.png');
    expect($('conf-foto-preview').querySelector('img')).not.toBeNull();
    expect($('toast-message').textContent).toBe('No se pudo eliminar la foto del inmueble');

    respuestas.push([200, { mensaje: 'ok' }]);
    await modulo.eliminarFotoInmueble();
    expect($('conf-foto-preview').querySelector('img')).toBeNull();
    expect($('toast-message').textContent).toBe('Foto del inmueble eliminada');
  });

  it('marks the chosen sub-tab and shows its panel', () => {
    modulo.switchConfigTab('economia');
    expect($('economia').classList.contains('hidden')).toBe(false);
    expect($('datos-generales').classList.contains('hidden')).toBe(true);
    expect($('subnav-economia').classList.contains('bg-white')).toBe(true);
    expect($('subnav-economia').querySelector('i').classList.contains('text-brand-500')).toBe(true);
    expect($('subnav-datos-generales').classList.contains('text-gray-600')).toBe(true);
  });
});
