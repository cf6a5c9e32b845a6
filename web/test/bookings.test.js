import { describe, it, expect, beforeAll, beforeEach, afterEach, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { estadoApp } from '../src/core/store.js';
import { generarSlotsReserva, claveDia, fechaHoyLocal } from '../src/bookings/slots.js';
import {
  textoLimite, htmlTarjetasReserva, errorDeTramos, errorDeNombreInstalacion, horariosPorDefecto, inicialesVecino, htmlUso, htmlSlots,
} from '../src/bookings/vista.js';

// 2025-01-06 is a Monday.
const LUNES = '2025-01-06';

function instalacion(tramosLunes, extra = {}) {
  return {
    nombre: 'Pádel',
    duracion_minutos: 60,
    horarios: [
      { dia: 'domingo', activo: true, tramos: [{ inicio: '10:00', fin: '12:00' }] },
      { dia: 'lunes', activo: true, tramos: tramosLunes },
    ],
    ...extra,
  };
}

const horas = (slots) => slots.map((s) => `${s.inicio}-${s.fin}${s.ocupado ? '*' : ''}`);

describe('slot generation', () => {
  it('cuts 08:00-22:00 into 14 one-hour slots and 9 of 90 minutes, dropping a short remainder', () => {
    const tramo = [{ inicio: '08:00', fin: '22:00' }];
    const hora = generarSlotsReserva(instalacion(tramo), LUNES);
    expect(hora).toHaveLength(14);
    expect(hora[0]).toEqual({ inicio: '08:00', fin: '09:00', ocupado: false });
    expect(hora[13]).toEqual({ inicio: '21:00', fin: '22:00', ocupado: false });
    const hora_y_media = generarSlotsReserva(instalacion(tramo, { duracion_minutos: 90 }), LUNES);
    expect(hora_y_media).toHaveLength(9);
    expect(hora_y_media.at(-1)).toEqual({ inicio: '20:00', fin: '21:30', ocupado: false });
    expect(generarSlotsReserva(instalacion([{ inicio: '09:00', fin: '09:45' }]), LUNES)).toEqual([]);
  });

  it('keeps several slices in stored order, and takes 60 minutes when the length is missing or 0', () => {
    const tramos = [{ inicio: '16:00', fin: '18:00' }, { inicio: '09:00', fin: '11:00' }];
    const esperadas = ['16:00-17:00', '17:00-18:00', '09:00-10:00', '10:00-11:00'];
    expect(horas(generarSlotsReserva(instalacion(tramos), LUNES))).toEqual(esperadas);
    expect(horas(generarSlotsReserva(instalacion(tramos, { duracion_minutos: 0 }), LUNES))).toEqual(esperadas);
    expect(horas(generarSlotsReserva(instalacion(tramos, { duracion_minutos: undefined }), LUNES))).toEqual(esperadas);
  });

  it.each([
    ['a day switched off that still holds slices', { dia: 'lunes', activo: false, tramos: [{ inicio: '08:00', fin: '22:00' }] }],
    ['an open day without slices', { dia: 'lunes', activo: true, tramos: [] }],
    ['a schedule without the weekday', { dia: 'martes', activo: true, tramos: [{ inicio: '08:00', fin: '22:00' }] }],
  ])('a closed day gives no slot: %s', (_, dia) => {
    expect(generarSlotsReserva({ duracion_minutos: 60, horarios: [dia] }, LUNES)).toEqual([]);
  });

  it('marks a slot taken only when a booking overlaps it strictly, reading times with seconds', () => {
    const inst = instalacion([{ inicio: '08:00', fin: '13:00' }]);
    expect(horas(generarSlotsReserva(inst, LUNES, [{ hora_inicio: '10:30', hora_fin: '11:30' }])))
      .toEqual(['08:00-09:00', '09:00-10:00', '10:00-11:00*', '11:00-12:00*', '12:00-13:00']);
    expect(horas(generarSlotsReserva(inst, LUNES, [{ hora_inicio: '10:00:00', hora_fin: '11:00:00' }])))
      .toEqual(['08:00-09:00', '09:00-10:00', '10:00-11:00*', '11:00-12:00', '12:00-13:00']);
  });

  it('reads the weekday of the local calendar date', () => {
    expect(claveDia('2025-01-05')).toBe('domingo');
    expect(claveDia('2025-01-08')).toBe('miercoles');
    expect(horas(generarSlotsReserva(instalacion([]), '2025-01-05'))).toEqual(['10:00-11:00', '11:00-12:00']);
    expect(fechaHoyLocal(new Date(2025, 0, 5, 23, 30))).toBe('2025-01-05');
  });

  it.each([
    ['at 19:04 today, every slot begun by then', new Date(2025, 0, 6, 19, 4), ['17:00-18:00*', '18:00-19:00*', '19:00-20:00*', '20:00-21:00']],
    ['at 19:00 today, the slot starting that minute', new Date(2025, 0, 6, 19, 0, 30), ['17:00-18:00*', '18:00-19:00*', '19:00-20:00*', '20:00-21:00']],
    ['at 16:59 today, none', new Date(2025, 0, 6, 16, 59), ['17:00-18:00', '18:00-19:00', '19:00-20:00', '20:00-21:00']],
    ['at 19:04 the day before, none', new Date(2025, 0, 5, 19, 4), ['17:00-18:00', '18:00-19:00', '19:00-20:00', '20:00-21:00']],
  ])('offers no slot that has begun: %s', (_, ahora, esperadas) => {
    expect(horas(generarSlotsReserva(instalacion([{ inicio: '17:00', fin: '21:00' }]), LUNES, [], ahora))).toEqual(esperadas);
  });

  it('refuses to cut an entry without a weekly schedule (a settings name)', () => {
    expect(() => generarSlotsReserva({ nombre: 'Piscina', limite: 2 }, LUNES)).toThrow();
    expect(() => generarSlotsReserva('Piscina', LUNES)).toThrow();
  });
});

describe('cards, grid and editor checks', () => {
  it.each([
    [{ nombre: 'A', limite_reservas: 3, periodo_limite: 'mes' }, 'Límite: 3 por mes'],
    [{ nombre: 'A', limite: 2, periodo: 'semana' }, 'Límite: 2 por semana'],
    [{ nombre: 'A', limite_reservas: 0 }, 'Límite: 1 por dia'],
    ['Piscina', 'Límite: 1 por dia'],
  ])('limit line of %j', (entrada, texto) => {
    expect(textoLimite(entrada)).toBe(texto);
  });

  it('draws a hostile name as text and hands the card position, not the name, to the dialog', () => {
    const nombre = `Sala "A" d'Ana <img src=x onerror=alert(1)>`;
    const div = document.createElement('div');
    div.innerHTML = htmlTarjetasReserva([{ nombre, normas: '<b>sin</b>' }, 'Piscina']);
    expect(div.querySelector('h4').textContent).toBe(nombre);
    expect(div.querySelector('img')).toBeNull();
    expect(div.querySelectorAll('button')[0].getAttribute('onclick')).toBe('abrirTarjetaReserva(0)');
    expect(div.querySelectorAll('button')[1].getAttribute('onclick')).toBe('abrirTarjetaReserva(1)');
    expect(div.textContent).toContain('Sin normas específicas.');
  });

  it('draws free slots as buttons and taken ones as blocks', () => {
    const div = document.createElement('div');
    div.innerHTML = htmlSlots([{ inicio: '08:00', fin: '09:00', ocupado: false }, { inicio: '09:00', fin: '10:00', ocupado: true }]);
    const libres = div.querySelectorAll('.slot-reserva-btn');
    expect(libres).toHaveLength(1);
    expect(libres[0].getAttribute('onclick')).toBe("seleccionarSlotReserva(this, '08:00', '09:00')");
    expect(div.textContent).toMatch(/09:00 - 10:00\s*Ocupado/);
  });

  it('stops a save on the first bad slice of an open day, and ignores closed days', () => {
    const h = horariosPorDefecto();
    expect(h.map((d) => d.dia)).toEqual(['lunes', 'martes', 'miercoles', 'jueves', 'viernes', 'sabado', 'domingo']);
    expect(h.every((d) => d.activo && d.tramos.length === 1 && d.tramos[0].inicio === '08:00' && d.tramos[0].fin === '22:00')).toBe(true);
    expect(errorDeTramos(h)).toBeNull();
    h[2].tramos[0] = { inicio: '22:00', fin: '08:00' };
    expect(errorDeTramos(h)).toBe('Error en miercoles: La hora de fin debe ser posterior a la de inicio');
    h[2].activo = false;
    expect(errorDeTramos(h)).toBeNull();
    for (const tramo of [{ inicio: '10:00', fin: '10:00' }, { inicio: '', fin: '10:00' }, { inicio: '10:00', fin: '' }]) {
      h[0].tramos = [tramo];
      expect(errorDeTramos(h)).toMatch(/^Error en lunes: /);
    }
  });

  it.each([
    ['Sauna', null],
    ['  pista de pádel\t', 'Ya existe una instalación con ese nombre'],
    ['PISTA DE PÁDEL', 'Ya existe una instalación con ese nombre'],
    ['sala ñandú ÿ ł', 'Ya existe una instalación con ese nombre'],
    ['Pista de Padel', null],
    ['Piscina', null],
    ['   ', 'El nombre de la instalación es obligatorio'],
  ])('facility name %j against the others, the open one aside', (nombre, esperado) => {
    const lista = [{ id: 1, nombre: 'Pista de Pádel' }, { id: 2, nombre: 'Sala Ñandú Ÿ Ł ' }, { id: 3, nombre: 'piscina' }];
    expect(errorDeNombreInstalacion(nombre, lista, '3')).toBe(esperado);
  });

  it('usage rows: initials, fallbacks and a grey chip for past days', () => {
    expect(inicialesVecino('ana maría lópez')).toBe('AM');
    expect(inicialesVecino('')).toBe('V');
    const div = document.createElement('div');
    div.innerHTML = htmlUso([
      { fecha: '2025-01-10', hora_inicio: '10:00:00', hora_fin: '11:00:00' },
      { fecha: '2025-01-04', hora_inicio: '10:00', hora_fin: '11:00', usuario_nombre: 'Luis Martín', piso: '3º C' },
    ], '2025-01-06');
    const filas = div.children;
    expect(filas[0].textContent).toMatch(/V\s*Vecino\s*Vivienda -- · Reservado el/);
    expect(filas[0].querySelector('span.inline-block').className).toContain('bg-green-50');
    expect(filas[0].querySelector('span.inline-block').textContent).toBe('10:00 - 11:00');
    expect(filas[1].querySelector('span.inline-block').className).toContain('bg-gray-100');
    expect(filas[1].textContent).toContain('Vivienda 3º C');
    expect(htmlUso([], '2025-01-06')).toContain('Sin reservas registradas');
  });
});

// The bookings view on its real markup, with the back end replaced by a stub that answers by
// path and can hold a reply back.
describe('bookings view', () => {
  let responder;
  beforeAll(async () => {
    const markup = fs.readFileSync(path.join(__dirname, '../markup/bookings.html'), 'utf8');
    document.body.innerHTML = `<div id="toast-notification"><i id="toast-icon"></i><span id="toast-message"></span></div>${markup.replace(/<!-- slot:[a-z-]+ -->/g, '')}`;
    // The registry puts the handlers on window in the page; here the feature's own table does.
    Object.assign(window, (await import('../src/bookings/index.js')).manejadores);
  });
  beforeEach(() => {
    vi.stubGlobal('fetch', vi.fn(async (url) => {
      const [status, cuerpo] = await responder(new URL(url));
      return new Response(JSON.stringify(cuerpo), { status });
    }));
  });
  afterEach(() => vi.unstubAllGlobals());

  const semana = [{ dia: 'lunes', activo: true, tramos: [{ inicio: '08:00', fin: '10:00' }] },
    { dia: 'martes', activo: true, tramos: [{ inicio: '18:00', fin: '20:00' }] }];
  const PADEL = { id: 1, nombre: "Pádel d'Ana", duracion_minutos: 60, limite_reservas: 1, periodo_limite: 'dia', normas: '', horarios: semana };
  const rejilla = () => document.getElementById('grid-slots-reserva').textContent.replace(/\s+/g, ' ');

  it('cards come from the view\'s own list, whatever the settings put in `instalaciones`', async () => {
    estadoApp.instalaciones = ['Piscina'];
    responder = async (url) => [200, url.pathname.endsWith('/instalaciones') ? [PADEL] : []];
    const { cargarReservas } = await import('../src/bookings/index.js');
    await cargarReservas();
    estadoApp.instalaciones = [{ nombre: 'Otra' }];
    expect(document.querySelectorAll('#contenedor-instalaciones-reservas h4')[0].textContent).toBe("Pádel d'Ana");
    await window.abrirTarjetaReserva(0);
    expect(document.getElementById('input-reserva-instalacion').value).toBe("Pádel d'Ana");
    expect(estadoApp.instalaciones).toEqual([{ nombre: 'Otra' }]);
  });

  it('the view still loads after a sign-out and a switch of community emptied the store', async () => {
    const { reiniciarEstado, reiniciarEstadoDeComunidad } = await import('../src/core/store.js');
    const { cargarReservas, loadAdminInstalaciones } = await import('../src/bookings/index.js');
    responder = async () => [500, { mensaje: 'x' }];
    for (const vaciar of [reiniciarEstado, reiniciarEstadoDeComunidad]) {
      vaciar();
      await cargarReservas();
      await loadAdminInstalaciones();
      expect([estadoApp.instalacionesReservas, estadoApp.instalacionesAdmin, estadoApp.horariosEditDia]).toEqual([[], [], []]);
    }
  });

  it('a late reply for a date already left does not paint over the newer one', async () => {
    let soltarLunes;
    const lunesRetenido = new Promise((r) => { soltarLunes = r; });
    responder = async (url) => {
      const fecha = url.searchParams.get('fecha');
      if (url.pathname.endsWith('/verificar-limite')) {
        return [200, fecha === '2025-01-06' ? { excedido: true, mensaje: 'Límite alcanzado' } : { excedido: false, mensaje: '' }];
      }
      if (fecha === '2025-01-06') await lunesRetenido;
      return [500, { mensaje: 'x' }];
    };
    estadoApp.selectedInstalacionReserva = PADEL;
    // Monday's limit is reached; Tuesday's load clears the warning and enables the button again.
    await window.cargarSlotsReserva('2025-01-06');
    expect(document.getElementById('modal-reserva-limite-aviso').classList.contains('hidden')).toBe(false);
    expect(document.querySelector('#form-reserva button[type="submit"]').disabled).toBe(true);
    await window.cargarSlotsReserva('2025-01-07');
    expect(document.getElementById('modal-reserva-limite-aviso').classList.contains('hidden')).toBe(true);
    expect(document.querySelector('#form-reserva button[type="submit"]').disabled).toBe(false);
    // A refused day list shows every slot as free.
    expect(rejilla()).toMatch(/18:00 - 19:00\s*Disponible\s*19:00 - 20:00\s*Disponible/);

    // Monday's day list held back until Tuesday's grid is drawn.
    responder = async (url) => {
      if (url.pathname.endsWith('/verificar-limite')) return [200, { excedido: false }];
      if (url.searchParams.get('fecha') === '2025-01-06') await lunesRetenido;
      return [200, []];
    };
    const tarde = window.cargarSlotsReserva('2025-01-06');
    await window.cargarSlotsReserva('2025-01-07');
    soltarLunes();
    await tarde;
    expect(rejilla()).toContain('18:00 - 19:00');
    expect(rejilla()).not.toContain('08:00 - 09:00');
  });

  it('the editor keeps a stored slot length the select does not offer, and saves the schedule as edited', async () => {
    const enviados = [];
    responder = async () => [200, []];
    vi.stubGlobal('fetch', vi.fn(async (url, opciones) => {
      if (opciones?.method === 'PUT') enviados.push(JSON.parse(opciones.body));
      return new Response('[]', { status: 200 });
    }));
    estadoApp.instalacionesAdmin = [{ ...PADEL, id: 5, duracion_minutos: 45 }];
    window.seleccionarInstalacionAdmin(5);
    expect(document.getElementById('input-inst-duracion').value).toBe('45');
    window.toggleDiaHorario(1);
    window.actualizarTramoValor(0, 0, 'fin', '09:00');
    document.getElementById('form-instalacion-admin').dispatchEvent(new Event('submit', { cancelable: true }));
    await vi.waitFor(() => expect(enviados).toHaveLength(1));
    expect(enviados[0].duracion_minutos).toBe(45);
    expect(enviados[0].horarios).toEqual([
      { dia: 'lunes', activo: true, tramos: [{ inicio: '08:00', fin: '09:00' }] },
      { dia: 'martes', activo: false, tramos: [{ inicio: '18:00', fin: '20:00' }] },
    ]);
    expect(PADEL.horarios[0].tramos[0].fin).toBe('10:00');
  });
});
