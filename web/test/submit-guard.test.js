// The submit guard every form goes through, and what a switch of community keeps in the store.
import { describe, it, expect, vi } from 'vitest';
import { sinEnvioDoble, sinEnviosDobles, siSigueIgual, TEXTO_ENVIO_EN_CURSO } from '../src/core/envio.js';
import { mientrasEnvia } from '../src/core/progreso.js';
import { dejarLaComunidad } from '../src/core/limpieza.js';
import { estadoApp } from '../src/core/store.js';

const esperar = (ms = 0) => new Promise((r) => setTimeout(r, ms));

// A request whose end the test decides.
function enVuelo() {
  const llamadas = [];
  const fn = vi.fn(() => new Promise((resolver, rechazar) => llamadas.push({ resolver, rechazar })));
  return { fn, llamadas };
}

describe('one submit at a time', () => {
  it('a form is held by the form: its button is busy, a second submit is refused with a word, and a dialog reopened since keeps its new text', async () => {
    document.body.innerHTML = `<div id="toast-notification"><i id="toast-icon"></i><span id="toast-message"></span></div>
      <form id="f"><input id="campo" value="primero"><button id="b" type="submit">Publicar</button></form>`;
    const form = document.getElementById('f');
    const campo = document.getElementById('campo');
    const boton = document.getElementById('b');
    const { fn, llamadas } = enVuelo();
    const cerrar = vi.fn();
    form.addEventListener('submit', sinEnvioDoble(async (evento) => {
      evento.preventDefault();
      await fn(campo.value);
      siSigueIgual(evento, cerrar)();
    }));
    const enviar = () => {
      const evento = new Event('submit', { cancelable: true });
      form.dispatchEvent(evento);
      return evento;
    };
    expect(enviar().defaultPrevented).toBe(true);
    expect(boton.disabled).toBe(true);
    expect(boton.getAttribute('aria-busy')).toBe('true');
    expect(boton.textContent).toContain('Enviando...');
    // The dialog closed and reopened (its form reset), a new text typed and sent: refused, and said so.
    form.reset();
    campo.value = 'segundo';
    campo.dispatchEvent(new Event('input', { bubbles: true }));
    expect(enviar().defaultPrevented).toBe(true);
    expect(fn.mock.calls).toEqual([['primero']]);
    expect(document.getElementById('toast-message').textContent).toBe(TEXTO_ENVIO_EN_CURSO);
    // The first request's success leaves the dialog with the new text alone and frees the form.
    llamadas[0].resolver();
    await esperar();
    expect(cerrar).not.toHaveBeenCalled();
    expect(campo.value).toBe('segundo');
    expect([boton.disabled, boton.hasAttribute('aria-busy'), boton.textContent]).toEqual([false, false, 'Publicar']);
    enviar();
    expect(fn.mock.calls).toEqual([['primero'], ['segundo']]);
    // Untouched since it was sent, the dialog is closed by the success.
    llamadas[1].resolver();
    await esperar();
    expect(cerrar).toHaveBeenCalledTimes(1);
  });

  it('a feature\'s own progress text stays, and the end of the session frees a form and its button', () => {
    document.body.innerHTML = '<form id="f"><button id="b">Subir</button></form>';
    const form = document.getElementById('f');
    const boton = document.getElementById('b');
    const { fn } = enVuelo();
    form.addEventListener('submit', sinEnvioDoble((evento) => {
      evento.preventDefault();
      return mientrasEnvia(boton, 'Subiendo...', fn);
    }));
    form.dispatchEvent(new Event('submit', { cancelable: true }));
    expect([boton.disabled, boton.textContent]).toEqual([true, 'Subiendo...']);
    dejarLaComunidad();
    expect([boton.disabled, boton.textContent]).toEqual([false, 'Subir']);
    form.dispatchEvent(new Event('submit', { cancelable: true }));
    expect(fn).toHaveBeenCalledTimes(2);
  });

  it('tells records apart by their plain arguments, or by the key it is given', async () => {
    const borrar = enVuelo();
    const votar = enVuelo();
    const guardados = sinEnviosDobles({ borrar: borrar.fn });
    const votarUnaVez = sinEnvioDoble(votar.fn, { clave: (id) => id });
    const evento = new Event('click');
    guardados.borrar(1, evento);
    guardados.borrar(2, new Event('click'));
    guardados.borrar(1, evento);
    expect(borrar.fn.mock.calls.map(([id]) => id)).toEqual([1, 2]);
    votarUnaVez(7, 0);
    votarUnaVez(7, 1);
    votarUnaVez(8, 1);
    expect(votar.fn.mock.calls).toEqual([[7, 0], [8, 1]]);
  });

  it('a refusal, a failure or a handler that throws frees the form', async () => {
    const { fn, llamadas } = enVuelo();
    const enviar = sinEnvioDoble(fn);
    const primera = enviar();
    llamadas[0].rechazar(new TypeError('Failed to fetch'));
    await expect(primera).rejects.toThrow('Failed to fetch');
    enviar();
    expect(fn).toHaveBeenCalledTimes(2);

    let lanzar = true;
    const fragil = sinEnvioDoble(() => {
      if (lanzar) throw new Error('roto');
      return 'enviado';
    });
    expect(() => fragil()).toThrow('roto');
    lanzar = false;
    expect(fragil()).toBe('enviado');
  });

  it('a request whose session ended never settles: leaving the community frees its form', () => {
    const { fn } = enVuelo();
    const enviar = sinEnvioDoble(fn);
    enviar();
    enviar();
    expect(fn).toHaveBeenCalledTimes(1);
    dejarLaComunidad();
    enviar();
    expect(fn).toHaveBeenCalledTimes(2);
  });
});

describe('a switch of community', () => {
  it('keeps the sign-in, the view and the back office; every other field goes back to a fresh page\'s', () => {
    const usuario = { id: 1, rol: 'superadmin', comunidad_id: 2 };
    Object.assign(estadoApp, {
      token: 't', usuario, activeTab: 'actividad-admin', masterComunidades: [{ id: 2 }], filtroEstadoMaster: 'vencidas',
      incidencias: [{ id: 9 }], filtroIncidencias: 'pendiente', vecinos: [{ id: 3 }], es_mancomunidad: true,
      misRecibosSaaS: [{ id: 4 }],
    });
    dejarLaComunidad();
    expect(estadoApp).toMatchObject({
      token: 't', usuario, activeTab: 'actividad-admin', masterComunidades: [{ id: 2 }], filtroEstadoMaster: 'vencidas',
      incidencias: [], filtroIncidencias: 'todas', vecinos: [], es_mancomunidad: false,
    });
    expect(estadoApp).not.toHaveProperty('misRecibosSaaS');
  });
});
