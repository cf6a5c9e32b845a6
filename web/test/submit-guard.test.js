// The submit guard every form goes through, and what a switch of community keeps in the store.
import { describe, it, expect, vi } from 'vitest';
import { sinEnvioDoble, sinEnviosDobles } from '../src/core/envio.js';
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
  it('a second submit while the first is on its way sends nothing, and the browser does not submit it either', async () => {
    document.body.innerHTML = '<form id="f"><input id="campo" value="hola"><button id="b">Enviar</button></form>';
    const form = document.getElementById('f');
    const { fn, llamadas } = enVuelo();
    form.addEventListener('submit', sinEnvioDoble((evento) => {
      evento.preventDefault();
      return fn(document.getElementById('campo').value);
    }));
    const enviar = () => {
      const evento = new Event('submit', { cancelable: true });
      form.dispatchEvent(evento);
      return evento;
    };
    expect(enviar().defaultPrevented).toBe(true);
    expect(enviar().defaultPrevented).toBe(true);
    expect(fn).toHaveBeenCalledTimes(1);
    // The button looks as its feature left it.
    expect(document.getElementById('b').disabled).toBe(false);
    llamadas[0].resolver();
    await esperar();
    enviar();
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
