// The shared page helpers: replies of an ended session, dialog reopen and Escape, keyboard
// cards, the toast at sign-out, the demo footer, the welcome frame and the fields' limits.
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { llamarApi } from '../src/core/api.js';
import { estadoApp, guardarSesion, borrarSesion } from '../src/core/store.js';
import { abrirModal, cerrarModal, mostrarModal } from '../src/core/dialogs.js';
import { atributosActivable } from '../src/core/activable.js';
import { mostrarMensaje } from '../src/core/toast.js';
import { marcoVideo } from '../src/core/onboarding.js';
import { logout, cargarInvitacion } from '../src/core/session.js';
import { unirHtml } from '../vite-plugins/fragments.js';

const web = path.join(import.meta.dirname, '..');
const fragmento = (nombre) => fs.readFileSync(path.join(web, 'markup', nombre), 'utf8');
// The whole page as the build joins it, without its scripts.
const cuerpo = unirHtml(fs.readFileSync(path.join(web, 'index.html'), 'utf8'), fs.readdirSync(path.join(web, 'markup')).map((nombre) => ({ nombre, texto: fragmento(nombre) })))
  .match(/<body[^>]*>([\s\S]*)<\/body>/)[1].replace(/<script[\s\S]*?<\/script>/g, '');
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

function respuesta(status, datos) {
  return { ok: status >= 200 && status < 300, status, json: async () => datos };
}

// fetch held until the test lets each call through.
function fetchRetenido() {
  const pendientes = [];
  vi.stubGlobal('fetch', vi.fn((url, opciones) => new Promise((resolver, rechazar) => pendientes.push({ url, opciones, resolver, rechazar }))));
  return pendientes;
}

describe('replies of an ended session', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['a sign-out', () => borrarSesion()],
    ['another sign-in', () => guardarSesion('token-b', { id: 2 })],
    ['a token changed in place', () => { estadoApp.token = 'token-c'; }],
  ])('after %s neither the reply, its body nor its failure reaches the caller', async (_nombre, cambiar) => {
    guardarSesion('token-a', { id: 1 });
    const pendientes = fetchRetenido();
    const alResponder = vi.fn();
    const alFallar = vi.fn();
    llamarApi('/incidencias').then(alResponder, alFallar);
    llamarApi('/votaciones').then(alResponder, alFallar);
    const tercera = llamarApi('/anuncios');
    await vi.waitFor(() => expect(pendientes).toHaveLength(3));
    // The third one's headers arrived in time; its body comes after the change.
    pendientes[2].resolver(respuesta(200, [{ id: 9 }]));
    const lectura = (await tercera).json();
    lectura.then(alResponder, alFallar);
    cambiar();
    pendientes[0].resolver(respuesta(200, [{ id: 1 }]));
    pendientes[1].rechazar(new TypeError('Failed to fetch'));
    await esperar(20);
    expect(alResponder).not.toHaveBeenCalled();
    expect(alFallar).not.toHaveBeenCalled();
  });

  it('aborts the reads of a session when it ends, lets its changes through; the next session\'s calls arrive', async () => {
    guardarSesion('token-a', { id: 1 });
    const pendientes = fetchRetenido();
    llamarApi('/incidencias');
    llamarApi('/auth/logout', { metodo: 'POST' });
    await vi.waitFor(() => expect(pendientes).toHaveLength(2));
    expect(pendientes[0].opciones.signal.aborted).toBe(false);
    guardarSesion('token-b', { id: 2 });
    expect(pendientes[0].opciones.signal.aborted).toBe(true);
    expect(pendientes[1].opciones.signal).toBeUndefined();
    const actual = llamarApi('/incidencias');
    await vi.waitFor(() => expect(pendientes).toHaveLength(3));
    expect(pendientes[2].opciones.headers.Authorization).toBe('Bearer token-b');
    pendientes[2].resolver(respuesta(200, [{ id: 2 }]));
    expect(await (await actual).json()).toEqual([{ id: 2 }]);
    // A failure of the current session still reaches its caller.
    const fallida = llamarApi('/votaciones');
    await vi.waitFor(() => expect(pendientes).toHaveLength(4));
    pendientes[3].rechazar(new TypeError('Failed to fetch'));
    await expect(fallida).rejects.toThrow('Failed to fetch');
  });
});

describe('dialogs', () => {
  beforeEach(() => {
    document.body.innerHTML = fragmento('incidents.html').replace(/<!-- slot:\w+ -->/g, '');
  });

  it('a dialog reopened within its closing delay stays open', async () => {
    abrirModal('modal-incidencia');
    await esperar(30);
    cerrarModal('modal-incidencia', 300);
    await esperar(100);
    abrirModal('modal-incidencia');
    await esperar(400);
    expect(document.getElementById('modal-incidencia').classList.contains('hidden')).toBe(false);
    expect(document.getElementById('modal-incidencia-content').classList.contains('scale-95')).toBe(false);
  });

  it('a dialog closed before its card grew stays closed and small', async () => {
    abrirModal('modal-incidencia');
    cerrarModal('modal-incidencia', 50);
    await esperar(80);
    expect(document.getElementById('modal-incidencia').classList.contains('hidden')).toBe(true);
    expect(document.getElementById('modal-incidencia-content').classList.contains('scale-95')).toBe(true);
    vi.unstubAllGlobals();
  });

  it('no key closes a page dialog: Escape leaves both open, with what was typed', async () => {
    abrirModal('modal-crear-incidencia');
    mostrarModal('modal-incidencia');
    document.getElementById('input-inc-titulo').value = 'Fuga en el garaje';
    for (const destino of [document, document.getElementById('input-inc-titulo')]) {
      destino.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    }
    await esperar(350);
    for (const id of ['modal-crear-incidencia', 'modal-incidencia']) {
      expect(document.getElementById(id).classList.contains('hidden')).toBe(false);
    }
    expect(document.getElementById('input-inc-titulo').value).toBe('Fuga en el garaje');
  });
});

describe('keyboard cards', () => {
  it('Enter and Space on a card click it; keys inside a field of the card do not', () => {
    const abrir = vi.fn();
    document.body.innerHTML = `<article ${atributosActivable()} id="c"><input id="campo"></article>`;
    document.getElementById('c').addEventListener('click', abrir);
    const tecla = (id, key) => document.getElementById(id).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    expect(document.getElementById('c').tabIndex).toBe(0);
    tecla('c', 'Enter');
    tecla('c', ' ');
    tecla('c', 'a');
    tecla('campo', 'Enter');
    expect(abrir).toHaveBeenCalledTimes(2);
  });
});

describe('sign-out and the sign-in card', () => {
  beforeEach(() => {
    document.body.innerHTML = cuerpo;
  });

  it('hides the toast and every open dialog of the user who left', async () => {
    guardarSesion('token-a', { id: 1, nombre: 'Ana', rol: 'admin' });
    mostrarMensaje('Configuración guardada correctamente');
    abrirModal('modal-incidencia');
    const pendientes = fetchRetenido();
    logout();
    // The back end is told, with the token of the user who left.
    expect(pendientes.map(({ url, opciones }) => [url, opciones.method, opciones.headers.Authorization]))
      .toEqual([['http://127.0.0.1:8787/api/auth/logout', 'POST', 'Bearer token-a']]);
    expect(document.getElementById('toast-notification').classList.contains('opacity-0')).toBe(true);
    await esperar(30);
    expect(document.getElementById('modal-incidencia').classList.contains('hidden')).toBe(true);
    expect(document.getElementById('modal-incidencia-content').classList.contains('scale-95')).toBe(true);
  });

  it('the demo footer goes with the login form only', async () => {
    const { ajustes } = await import('../src/core/config.js');
    const antes = ajustes.demo;
    ajustes.demo = { email: 'admin@demo.test', password: 'x' };
    vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})));
    const { conectarFormularios, mostrarFormularioRecuperar, cancelarRecuperar } = await import('../src/core/session.js');
    const pie = () => !document.getElementById('login-footer').classList.contains('hidden');
    cargarInvitacion('codigo');
    conectarFormularios();
    expect(pie()).toBe(false);
    logout();
    expect(pie()).toBe(true);
    mostrarFormularioRecuperar();
    expect(pie()).toBe(false);
    cancelarRecuperar();
    expect(pie()).toBe(true);
    ajustes.demo = antes;
    vi.unstubAllGlobals();
  });
});

describe('welcome frame', () => {
  it('without a video address shows a placeholder titled as the tutorial in the 16:9 box', () => {
    document.body.innerHTML = marcoVideo('');
    expect(document.querySelector('[style*="16/9"]')).not.toBeNull();
    expect(document.querySelector('[title="Videotutorial Tavelo"]').textContent).toContain('Videotutorial Tavelo');
    expect(document.querySelector('iframe')).toBeNull();
    // Parsed inert: a frame in the document would try to load its page.
    const inerte = document.createElement('template');
    inerte.innerHTML = marcoVideo('https://video.example/embed/1"><b>');
    expect(inerte.content.querySelector('iframe').getAttribute('src')).toBe('https://video.example/embed/1"><b>');
    expect(inerte.content.querySelector('iframe').title).toBe('Videotutorial Tavelo');
  });
});

describe('fields take what the back end takes', () => {
  it.each([
    ['incidents.html', 'input-inc-titulo', 200],
    ['incidents.html', 'input-inc-desc', 5000],
    ['board.html', 'input-aviso-titulo', 200],
    ['board.html', 'input-cons-titulo', 200],
    ['board.html', 'input-anuncio-titulo', 200],
    ['settings.html', 'conf-nombre', 200],
    ['settings.html', 'conf-direccion', 300],
    ['settings.html', 'conf-cif', 30],
    ['core.html', 'email', 254],
    ['core.html', 'activation-nombre', 200],
    ['core.html', 'activation-telefono', 50],
  ])('%s #%s has maxlength %i', (archivo, id, limite) => {
    document.body.innerHTML = fragmento(archivo).replace(/<!-- slot:\w+ -->/g, '');
    expect(document.getElementById(id).maxLength).toBe(limite);
  });
});
