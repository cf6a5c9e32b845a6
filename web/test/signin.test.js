import { describe, it, expect, beforeEach, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { cargarInvitacion, cargarPerfilUsuario } from '../src/core/session.js';
import { estadoApp } from '../src/core/store.js';

const tarjeta = fs.readFileSync(path.join(import.meta.dirname, '../markup/core.html'), 'utf8').replace('<!-- slot:screens -->', '');

function respuesta(status, cuerpo) {
  return { ok: status >= 200 && status < 300, status, json: async () => cuerpo };
}

describe('invitation details', () => {
  beforeEach(() => {
    document.body.innerHTML = tarjeta;
  });

  it('asks with the code URI-encoded and shows record text as text', async () => {
    const fetch = vi.fn(async () => respuesta(200, {
      comunidad_nombre: '<img src=x onerror="window.__xss=1">Los Olivos',
      bloque: 'B<b>2</b>', piso: '4º D', nombre: 'Familia Pérez', email: 'pendiente-1@Sin-Email.Tavelo.Invalid',
    }));
    vi.stubGlobal('fetch', fetch);
    await cargarInvitacion('a&b=c#d');
    expect(fetch.mock.calls[0][0]).toBe('http://127.0.0.1:8787/api/auth/invite/info?token=a%26b%3Dc%23d');
    expect(fetch.mock.calls[0][1].headers).toEqual({});
    const info = document.getElementById('activation-info-text');
    expect(info.querySelector('img')).toBeNull();
    expect(info.textContent).toContain('<img src=x onerror="window.__xss=1">Los Olivos');
    expect(info.textContent).toContain('Bloque B<b>2</b> - 4º D');
    expect(document.getElementById('activation-email').value).toBe('');
    expect(document.getElementById('activation-nombre').value).toBe('Familia Pérez');
    vi.unstubAllGlobals();
  });

  it('a refusal shows the message as text and disables the submit button', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => respuesta(404, { mensaje: '<i>Código</i> no válido' })));
    await cargarInvitacion('zzz');
    expect(document.getElementById('activation-info-text').textContent).toContain('<i>Código</i> no válido');
    expect(document.getElementById('activation-error').textContent).toBe('<i>Código</i> no válido');
    const boton = document.querySelector('#activation-form button[type="submit"]');
    expect(boton.disabled).toBe(true);
    expect(boton.classList.contains('opacity-50')).toBe(true);
    vi.unstubAllGlobals();
  });
});

describe('profile refresh', () => {
  it('drops a reply that arrives after the user signed out and another signed in', async () => {
    const web = path.join(import.meta.dirname, '..');
    const pagina = fs.readFileSync(path.join(web, 'index.html'), 'utf8').match(/<body[^>]*>([\s\S]*)<\/body>/)[1];
    document.body.innerHTML = pagina.replace(/<script[\s\S]*?<\/script>/g, '');
    let responder;
    vi.stubGlobal('fetch', vi.fn(() => new Promise((r) => { responder = r; })));
    estadoApp.token = 'token-del-primero';
    estadoApp.usuario = { id: 1, nombre: 'Primero', rol: 'admin' };
    cargarPerfilUsuario();
    await vi.waitFor(() => expect(responder).toBeTypeOf('function'));
    estadoApp.token = 'token-del-segundo';
    estadoApp.usuario = { id: 2, nombre: 'Segundo', rol: 'vecino' };
    responder(respuesta(200, { usuario: { id: 1, nombre: 'Primero', rol: 'admin' } }));
    // The reply of the earlier session never reaches the loader.
    await new Promise((r) => setTimeout(r, 20));
    expect(estadoApp.usuario).toEqual({ id: 2, nombre: 'Segundo', rol: 'vecino' });
    vi.unstubAllGlobals();
  });
});
