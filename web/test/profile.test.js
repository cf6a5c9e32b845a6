import { describe, it, expect, beforeAll, beforeEach, afterEach, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { htmlTimeline, htmlResumen, htmlFilaVecino, htmlTablaVecinos, tipoDe, nivelDe } from '../src/profile/vista.js';
import { formatearTiempoRelativo } from '../src/core/format.js';
import { estadoApp } from '../src/core/store.js';
import { tomarConsola } from './setup.js';

const AHORA = Date.parse('2026-06-15T12:00:00Z');
const hace = (s) => new Date(AHORA - s * 1000).toISOString();
const html = (texto) => {
  const div = document.createElement('div');
  div.innerHTML = texto;
  return div;
};

describe('relative time at its boundaries', () => {
  it.each([
    [null, 'Sin fecha'], ['', 'Sin fecha'],
    [hace(-3600), 'Hace un momento'], [hace(59), 'Hace un momento'], [hace(60), 'Hace 1 min'], [hace(3599), 'Hace 59 min'],
    [hace(3600), 'Hace 1 h'], [hace(86399), 'Hace 23 h'], [hace(86400), 'Hace 1 día'], [hace(2591999), 'Hace 29 días'],
    [hace(2592000), new Date(AHORA - 2592000 * 1000).toLocaleDateString('es-ES', { day: 'numeric', month: 'short', year: 'numeric' })],
  ])('%s → %s', (fecha, texto) => {
    expect(formatearTiempoRelativo(fecha, AHORA)).toBe(texto);
  });
});

describe('timeline and summary', () => {
  it('draws titles, facilities, "Sin título", unknown kinds as queries, and record text as text', () => {
    const div = html(htmlTimeline([
      { tipo: 'reserva', titulo: null, instalacion: 'Pádel', estado: 'confirmada', fecha: hace(120) },
      { tipo: 'incidencia', titulo: '<img src=x onerror=alert(1)>', estado: '<b>x</b>', fecha: hace(10) },
      { tipo: 'votacion', fecha: hace(5) },
    ], AHORA));
    const titulos = [...div.querySelectorAll('p.text-gray-900')].map((p) => p.textContent);
    expect(titulos).toEqual(['Pádel', '<img src=x onerror=alert(1)>', 'Sin título']);
    expect(div.querySelectorAll('img, b').length).toBe(0);
    expect(div.textContent).toContain('Consulta enviada');
    expect(div.querySelector('.fa-comment-dots')).not.toBeNull();
    expect(div.textContent).toContain('Hace 2 min');
    // Only the last entry goes without the joining line.
    expect(div.querySelectorAll('.w-0\\.5').length).toBe(2);
  });

  it('says so for an empty or missing list', () => {
    for (const lista of [[], undefined, null]) {
      expect(html(htmlTimeline(lista)).textContent).toBe('No hay actividad registrada en este período.');
    }
  });

  it('counts per kind in the table\'s order; other kinds count nowhere; zero is pale', () => {
    const div = html(htmlResumen([{ tipo: 'sondeo' }, { tipo: 'sondeo' }, { tipo: 'anuncio' }, { tipo: 'aviso' }, null]));
    const lineas = [...div.children].map((d) => d.textContent.replace(/\s+/g, ' ').trim());
    expect(lineas).toEqual(['Incidencias 0', 'Sondeos 2', 'Reservas 0', 'Consultas 0', 'Anuncios 1']);
    expect(div.children[0].lastElementChild.className).toContain('text-gray-300');
    expect(div.children[1].lastElementChild.className).toContain('text-gray-900');
  });

  it('falls back for unknown kinds and levels', () => {
    expect(tipoDe('constructor')).toBe(tipoDe('consulta'));
    expect(nivelDe('muy_activo').texto).toBe('Inactivo');
    expect(nivelDe(undefined).texto).toBe('Inactivo');
    expect(nivelDe('bajo').texto).toBe('Poco activo');
  });
});

describe('residents table', () => {
  it('writes a row with the counts as received, "0" pale like 0, and a click that gets the id only', () => {
    const tabla = document.createElement('table');
    tabla.innerHTML = `<tbody>${htmlFilaVecino({
      id: 12, nombre: '<script>x()</script>', piso: '2º B', email: 'pendiente-1@sin-email.tavelo.invalid',
      incidencias: '3', sondeos: '0', reservas: 0, consultas: 1, ultima_actividad: null, nivel_actividad: 'activo',
    }, AHORA)}</tbody>`;
    const fila = tabla.querySelector('tr');
    expect(fila.getAttribute('onclick')).toBe('verDetalleVecino(12)');
    const celdas = [...fila.querySelectorAll('td')];
    expect(celdas.length).toBe(8);
    expect(celdas[0].querySelector('p').textContent).toBe('<script>x()</script>');
    // A pending resident's placeholder address is no address to show; a real one is, as the directory does.
    expect(celdas[0].querySelectorAll('p')[1].textContent).toBe('2º B');
    const linea = (email) => html(`<table><tbody>${htmlFilaVecino({ id: 1, piso: '2º B', email })}</tbody></table>`).querySelectorAll('p')[1].textContent;
    expect(linea('ana@correo.es')).toBe('2º B · ana@correo.es');
    expect(linea('ana@SIN-EMAIL.tavelo.invalid')).toBe('2º B · ana@SIN-EMAIL.tavelo.invalid');
    expect(celdas.slice(1, 5).map((c) => c.textContent)).toEqual(['3', '0', '0', '1']);
    expect(celdas[1].className).toContain('text-orange-500');
    expect(celdas[2].className).toContain('text-gray-300');
    expect(celdas[3].className).toContain('text-gray-300');
    expect(celdas[4].className).toContain('text-blue-500');
    expect(celdas[5].textContent).toBe('Sin fecha');
    expect(celdas[6].textContent).toBe('Activo');
    expect(celdas[7].textContent).toBe('Ver detalle →');
    expect(htmlFilaVecino({ id: '1);alert(1' })).toContain('verDetalleVecino(1)');
    expect(htmlFilaVecino({ id: 'x' })).toContain('verDetalleVecino(0)');
  });

  it('says so when there is no resident', () => {
    expect(html(`<table><tbody>${htmlTablaVecinos([])}</tbody></table>`).textContent).toBe('No hay vecinos registrados.');
  });
});

// The profile on its real markup, with the back end replaced by a stub.
describe('profile view', () => {
  const respuestas = [];
  const llamadas = [];

  beforeAll(async () => {
    const leer = (nombre) => fs.readFileSync(path.join(__dirname, `../markup/${nombre}.html`), 'utf8').replace(/<!-- slot:[a-z-]+ -->/g, '');
    document.body.innerHTML = `<div id="user-avatar-container"></div><span id="header-community-name"></span><span id="header-community-cif"></span><span id="user-name"></span><span id="user-role"></span><div id="toast-notification"><i id="toast-icon"></i><span id="toast-message"></span></div>
      ${leer('profile')}<div id="prompt-whatsapp-notification" class="hidden"></div>`;
    // The registry puts the handlers on window in the page; here the feature's own table does.
    Object.assign(window, (await import('../src/profile/index.js')).manejadores);
  });

  beforeEach(() => {
    respuestas.length = 0;
    llamadas.length = 0;
    vi.stubGlobal('fetch', vi.fn(async (url, opciones) => {
      llamadas.push({ url, ...opciones });
      const [status, cuerpo] = respuestas.shift() ?? [200, {}];
      return new Response(JSON.stringify(cuerpo), { status });
    }));
    sessionStorage.clear();
    estadoApp.token = 't';
    estadoApp.usuario = { id: 4, nombre: 'Luis', rol: 'vecino', email: 'luis@x.test', telefono: null, nombre_contacto: 'Luis' };
  });

  afterEach(() => vi.unstubAllGlobals());

  const toast = () => document.getElementById('toast-message').textContent;

  it('a refused contact save says why and keeps the old values', async () => {
    window.switchPerfilTab('datos');
    document.getElementById('perfil-input-email').value = 'otro@x.test';
    respuestas.push([409, { mensaje: 'Ese correo electrónico ya está registrado en otra cuenta' }]);
    await window.handleGuardarPerfil(new Event('submit'));
    expect(toast()).toBe('Ese correo electrónico ya está registrado en otra cuenta');
    expect(estadoApp.usuario.email).toBe('luis@x.test');
    expect(document.getElementById('perfil-input-email').value).toBe('luis@x.test');
    expect(document.getElementById('btn-save-perfil').disabled).toBe(false);
    // A vecino's 404 makes no second call.
    llamadas.length = 0;
    respuestas.push([404, {}]);
    await window.handleGuardarPerfil(new Event('submit'));
    expect(llamadas.map((l) => l.url).filter((u) => !u.endsWith('/auth/me'))).toEqual([expect.stringMatching(/\/auth\/perfil$/)]);
  });

  it('the WhatsApp switch refuses a missing phone before any request; the strip follows phone and switch', async () => {
    const casilla = document.getElementById('conf-notif-whatsapp-perfil');
    document.getElementById('perfil-input-telefono').value = '';
    llamadas.length = 0;
    casilla.checked = true;
    await window.handleToggleNotifWhatsapp(casilla);
    expect(casilla.checked).toBe(false);
    expect(toast()).toBe('Debes indicar y guardar un número de teléfono en tus datos de contacto para activar WhatsApp');
    expect(llamadas).toEqual([]);

    const franja = document.getElementById('prompt-whatsapp-notification');
    window.verificarWhatsappPrompt();
    expect(franja.classList.contains('hidden')).toBe(false);
    estadoApp.usuario.telefono = '600 000 000';
    casilla.checked = true;
    window.verificarWhatsappPrompt();
    expect(franja.classList.contains('hidden')).toBe(true);
    estadoApp.usuario.telefono = null;
    window.dismissWhatsappPrompt();
    window.verificarWhatsappPrompt();
    expect(franja.classList.contains('hidden')).toBe(true);
    expect(sessionStorage.getItem('dismissed_whatsapp_prompt')).toBe('true');
  });

  it('password: mismatch stops before the call; a refusal shows the back end\'s text; the button comes back', async () => {
    document.getElementById('pass-actual').value = 'a';
    document.getElementById('pass-nueva').value = 'bbbbbb';
    document.getElementById('pass-nueva-confirm').value = 'cccccc';
    llamadas.length = 0;
    await window.handleCambiarPassword(new Event('submit'));
    expect(toast()).toBe('Las contraseñas nuevas no coinciden');
    expect(llamadas).toEqual([]);
    document.getElementById('pass-nueva-confirm').value = 'bbbbbb';
    respuestas.push([400, { mensaje: 'La contraseña actual no es correcta' }]);
    await window.handleCambiarPassword(new Event('submit'));
    expect(toast()).toBe('La contraseña actual no es correcta');
    expect(JSON.parse(llamadas[0].body)).toEqual({ passwordActual: 'a', passwordNueva: 'bbbbbb' });
    const boton = document.getElementById('btn-save-pass');
    expect(boton.disabled).toBe(false);
    expect(boton.textContent).toBe(' Actualizar Contraseña');
  });

  it('a refused detail call shows the empty text; an unreadable own activity shows the error', async () => {
    respuestas.push([403, { mensaje: 'No autorizado' }]);
    await window.verDetalleVecino(3, 'Ana');
    expect(document.getElementById('timeline-detalle-vecino').textContent).toBe('No hay actividad registrada en este período.');
    expect(document.getElementById('detalle-vecino-nombre').textContent).toBe(' Ana');
    respuestas.push([500, { mensaje: 'x' }]);
    window.switchPerfilTab('actividad');
    await vi.waitFor(() => expect(document.getElementById('timeline-mi-actividad').textContent).toBe('Error al cargar la actividad.'));
    expect(document.getElementById('panel-perfil-datos').classList.contains('hidden')).toBe(true);
    expect(tomarConsola()).toEqual([expect.stringMatching(/^error: Error al cargar la actividad: Error: respuesta sin lista/)]);
  });

  it('a settings save by a user without a phone keeps the community\'s WhatsApp flag; with a phone the switch decides', async () => {
    const { cargarConfiguracion, registroDelFormulario } = await import('../src/settings/configuracion.js');
    respuestas.push([200, { nombre: 'C', configuracion: { notificaciones_whatsapp: true } }]);
    await cargarConfiguracion();
    document.getElementById('perfil-input-telefono').value = '';
    const casilla = document.getElementById('conf-notif-whatsapp-perfil');
    expect(casilla.checked).toBe(false);
    expect(registroDelFormulario().configuracion.notificaciones_whatsapp).toBe(true);
    estadoApp.usuario.telefono = '600 000 000';
    expect(registroDelFormulario().configuracion.notificaciones_whatsapp).toBe(false);
  });
});
