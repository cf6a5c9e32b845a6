import { describe, it, expect, beforeAll, beforeEach, afterEach, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import {
  textosKpis, filtrarComunidades, chipDias, chipPago, digitosWhatsapp, urlCorreo, fechaCorta, ordenarVencimientos,
  diasVencimiento, bandaDias, htmlTarjetaComunidad, htmlOpcionesSelector, htmlVencimientos, precioConCiclo,
  errorDeContacto,
} from '../src/backoffice/vista.js';
import { estadoApp } from '../src/core/store.js';

const textoDe = (html) => {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div.textContent.replace(/\s+/g, ' ').trim();
};

describe('figure cards', () => {
  it('adds renewals and writes the sub-lines, money with exactly two decimals', () => {
    const t = textosKpis({
      comunidades: { mrr: '12345.5', total: 7, activas: 5, en_prueba: 1, vencen_pronto: '2', vencidos: 1 },
      facturacion: { total_cobrado: 1234, total_pendiente: 0.456 },
    });
    expect(t['master-kpi-vencimientos']).toBe('3');
    expect(t['master-kpi-sub-vencimientos']).toBe('1 vencido • 2 en próximos 30d');
    expect(t['master-kpi-mrr']).toBe('12.345,50 €');
    expect(t['master-kpi-cobrado']).toBe('1234,00 €');
    expect(t['master-kpi-sub-cobrado']).toBe('0,46 € pendientes');
    expect(t['master-kpi-sub-comunidades']).toBe('5 activas • 1 en prueba');
  });

  it('leaves the cards of a missing member alone and counts missing values as 0', () => {
    expect(Object.keys(textosKpis({ facturacion: {} }))).toEqual(['master-kpi-cobrado', 'master-kpi-sub-cobrado']);
    const t = textosKpis({ comunidades: {} });
    expect(t['master-kpi-cobrado']).toBeUndefined();
    expect([t['master-kpi-mrr'], t['master-kpi-vencimientos'], t['master-kpi-total-comunidades']]).toEqual(['0,00 €', '0', '0']);
  });
});

const comunidades = [
  { id: 1, nombre: 'Los Olivos', estado: 'activa', estado_pago: 'al_dia', plan: 'Estándar', direccion: 'Calle Sol 1' },
  { id: 2, nombre: 'Mirador', estado: 'en_prueba', estado_pago: 'pendiente', contacto_email: 'Jorge@Mirador.test' },
  { id: 3, nombre: 'El Pinar', estado: 'suspendida', estado_pago: 'vencido', cif: 'H28000004' },
  { id: 4, nombre: 'Sin estado', estado_pago: 'al_dia', contacto_nombre: 'Pedro' },
];

describe('community grid filters', () => {
  it.each([
    ['todas', '', [1, 2, 3, 4]],
    ['activa', '', [1]],
    ['en_prueba', '', [2]],
    ['suspendida', '', [3]],
    ['pago_pendiente', '', [2, 3]],
    ['todas', '  SOL ', [1]],
    ['todas', 'jorge@', [2]],
    ['todas', 'h2800', [3]],
    ['todas', 'pedro', [4]],
    ['todas', 'estándar', [1]],
    ['pago_pendiente', 'pinar', [3]],
  ])('filter %s with search %j keeps %j', (filtro, texto, ids) => {
    expect(filtrarComunidades(comunidades, filtro, texto).map((c) => c.id)).toEqual(ids);
  });
});

describe('chips, links and dates', () => {
  it.each([
    [-1, 'Vencido hace 1d'], [0, 'Vence en 0d'], [30, 'Vence en 30d'], [31, '31d vigencia'], ['45', '45d vigencia'],
    [null, ''], [undefined, ''],
  ])('contract days %j give %j', (dias, texto) => {
    expect(textoDe(chipDias(dias))).toBe(texto);
  });

  const EMAIL_MAL = 'El email de contacto no es válido';
  const TELEFONO_MAL = 'El teléfono de contacto debe tener entre 9 y 15 dígitos';
  it.each([
    [null, null, null],
    ['ana.gil+obras@correo.es', '+34 611 22 33 44', null],
    ["o'neil_2@Sub.Correo-Uno.ES", '(91) 123-45-67', null],
    ['info@xn--and-6ma2c.es', '600111222', null],
    ['josé@correo.es', null, EMAIL_MAL],
    ['<ana>@correo.es', null, EMAIL_MAL],
    ['ana@correo_es.com', null, EMAIL_MAL],
    ['ana@-correo.es', null, EMAIL_MAL],
    ['ana@correo..es', null, EMAIL_MAL],
    ['ana@correo', null, EMAIL_MAL],
    [null, 'sin teléfono', TELEFONO_MAL],
    [null, '34', TELEFONO_MAL],
    [null, '+34 600 111 222 333 444', TELEFONO_MAL],
  ])('contact e-mail %j and phone %j', (email, telefono, esperado) => {
    expect(errorDeContacto(email, telefono)).toBe(esperado);
  });

  it('payment chip', () => {
    expect(['pendiente', 'vencido', 'al_dia', undefined].map((v) => textoDe(chipPago(v))))
      .toEqual(['Cobro pendiente', 'Impago', 'Al día', 'Al día']);
  });

  it.each([
    ['612 345 678', '34612345678'], ['+34 612 345 678', '34612345678'], ['(0034) 612-345-678', '340034612345678'],
  ])('WhatsApp digits of %j', (tel, digitos) => {
    expect(digitosWhatsapp(tel)).toBe(digitos);
  });

  it('shows date-only values from their parts, whatever the time zone', () => {
    expect(fechaCorta('2026-03-05')).toBe('5/3/2026');
    expect(fechaCorta('2026-12-01T00:00:00.000Z')).toBe('1/12/2026');
    expect(fechaCorta(null)).toBe('');
  });

  it('prices a free plan as such and others per cycle', () => {
    expect(precioConCiclo({ plan: 'Gratuito', precio_suscripcion: 30 })).toBe('0,00 € (Gratuito)');
    expect(precioConCiclo({ plan: 'Estándar', precio_suscripcion: '45' })).toBe('45,00 € / mes');
    expect(precioConCiclo({ precio_suscripcion: 12.345, ciclo_facturacion: 'anual' })).toBe('12,345 € / anual');
  });
});

describe('community card', () => {
  const hostil = {
    id: 9, nombre: '<img src=x onerror="alert(1)">', cif: '"><b>x</b>', contacto_email: 'a@b.test?bcc=otro@c.test',
    contacto_telefono: '600 11 22 33', contacto_nombre: '<script>', metodo_pago: 'bizum', fecha_fin_contrato: '2026-01-09',
  };

  it('shows record text as text and hands handlers the numeric id', () => {
    const div = document.createElement('div');
    div.innerHTML = htmlTarjetaComunidad(hostil, 1);
    expect(div.querySelector('img')).toBeNull();
    expect(div.querySelector('script')).toBeNull();
    expect(div.querySelector('h3').textContent).toContain('<img src=x onerror="alert(1)">');
    expect(div.textContent).toContain('Vencimiento: 9/1/2026');
    expect(div.textContent).toContain('Método: Bizum');
    const handlers = [...div.querySelectorAll('button[onclick]')].map((b) => b.getAttribute('onclick'));
    expect(handlers).toEqual(['abrirModalEditarComunidad(9)', 'handleRenovarContrato(9, 12)', 'cambiarComunidadMaster(9)']);
    const [correo, whatsapp] = div.querySelectorAll('a');
    expect(correo.getAttribute('href')).toBe('mailto:a@b.test%3Fbcc%3Dotro@c.test');
    expect(whatsapp.getAttribute('href')).toBe('https://wa.me/34600112233');
    expect(whatsapp.getAttribute('target')).toBe('_blank');
  });

  it('marks the current community with a button that cannot be clicked', () => {
    const div = document.createElement('div');
    div.innerHTML = htmlTarjetaComunidad({ id: 1, nombre: 'Olivos' }, 1);
    expect(div.textContent).toContain('COMUNIDAD ACTUAL');
    const ultimo = [...div.querySelectorAll('button')].pop();
    expect(ultimo.disabled).toBe(true);
    expect(ultimo.textContent.trim()).toBe('Comunidad Activa');
    // Compared without type conversion: an id held as text is another community.
    expect(textoDe(htmlTarjetaComunidad({ id: 1, nombre: 'Olivos' }, '1'))).not.toContain('COMUNIDAD ACTUAL');
  });

  it('urlCorreo keeps the address readable but cannot add headers', () => {
    expect(urlCorreo('x@y.test')).toBe('mailto:x@y.test');
    expect(urlCorreo('x@y.test&subject=hi')).toBe('mailto:x@y.test%26subject%3Dhi');
  });
});

describe('renewals list', () => {
  const hoy = new Date(2026, 5, 15, 18, 30);

  it('orders by end date with the undated last, keeping their order', () => {
    const lista = [
      { id: 1, fecha_fin_contrato: null, dias_restantes_contrato: 5 },
      { id: 2, fecha_fin_contrato: '2026-09-01' },
      { id: 3 },
      { id: 4, fecha_fin_contrato: '2026-07-01T00:00:00Z' },
      { id: 5, fecha_fin_contrato: '2026-07-01' },
    ];
    expect(ordenarVencimientos(lista).map((c) => c.id)).toEqual([4, 5, 2, 1, 3]);
    const div = document.createElement('div');
    div.innerHTML = htmlVencimientos(lista, hoy);
    expect(div.children[3].textContent).toContain('Sin fecha fin');
    expect(div.children[0].querySelector('span').textContent).toBe('1');
  });

  it.each([
    [-1, 'vencido', 'Vencido hace 1 días'], [0, 'urgente', 'Vence en 0 días (Urgente)'], [30, 'urgente', 'Vence en 30 días (Urgente)'],
    [31, 'pronto', 'Vence en 31 días'], [90, 'pronto', 'Vence en 90 días'], [91, 'vigente', 'Vigente (91 días restantes)'],
  ])('day %i falls in the %s band', (d, banda, texto) => {
    expect(bandaDias(d)).toBe(banda);
    expect(textoDe(htmlVencimientos([{ id: 1, nombre: 'A', fecha_fin_contrato: '2026-01-01', dias_restantes_contrato: d }], hoy))).toContain(texto);
  });

  it('takes the back end\'s days over the date, else counts from local midnight', () => {
    expect(diasVencimiento({ fecha_fin_contrato: '2026-06-16', dias_restantes_contrato: 40 }, hoy)).toBe(40);
    expect(diasVencimiento({ fecha_fin_contrato: '2026-06-16' }, hoy)).toBe(1);
    expect(diasVencimiento({ fecha_fin_contrato: '2026-06-15' }, hoy)).toBe(0);
    expect(diasVencimiento({ fecha_fin_contrato: '2026-06-10' }, hoy)).toBe(-5);
    expect(diasVencimiento({ dias_restantes_contrato: 3 }, hoy)).toBeNull();
  });
});

describe('header selector options', () => {
  it('escapes names, shows activa for a missing state and selects the current one', () => {
    const select = document.createElement('select');
    select.innerHTML = htmlOpcionesSelector([
      { id: 1, nombre: 'Olivos', estado: 'activa' },
      { id: 2, nombre: '<b>Mirador</b>' },
      { id: 3, nombre: 'Pinar', estado: 'suspendida' },
    ], 2);
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ['1', 'Olivos (activa)'], ['2', '<b>Mirador</b> (activa)'], ['3', 'Pinar (suspendida)'],
    ]);
    expect(select.value).toBe('2');
  });
});

// The view on its real markup, with the back end replaced by a stub.
describe('back-office view', () => {
  const respuestas = new Map();
  const llamadas = [];
  let modulo;

  beforeAll(async () => {
    const markup = fs.readFileSync(path.join(__dirname, '../markup/backoffice.html'), 'utf8');
    document.body.innerHTML = `<h1 id="header-community-name"></h1><p id="header-community-cif"></p>
      ${markup.replace(/<!-- slot:[a-z-]+ -->/g, '')}`;
    modulo = await import('../src/backoffice/index.js');
    // The registry puts the handlers on window in the page; here the feature's own table does.
    Object.assign(window, modulo.manejadores);
  });

  beforeEach(() => {
    respuestas.clear();
    llamadas.length = 0;
    vi.stubGlobal('fetch', vi.fn(async (url, opciones = {}) => {
      const ruta = url.replace(/^.*\/api/, '');
      llamadas.push({ ruta, metodo: opciones.method, cuerpo: opciones.body && JSON.parse(opciones.body) });
      const [status, cuerpo] = respuestas.get(`${opciones.method} ${ruta}`) ?? [200, []];
      return new Response(JSON.stringify(cuerpo), { status });
    }));
    vi.stubGlobal('alert', vi.fn());
    vi.stubGlobal('confirm', vi.fn(() => true));
    estadoApp.usuario = { id: 1, rol: 'superadmin', comunidad_id: 1 };
    estadoApp.activeTab = 'master-comunidades';
    estadoApp.filtroEstadoMaster = 'todas';
  });

  afterEach(() => vi.unstubAllGlobals());

  const cargarCon = async (lista, stats = { comunidades: { total: lista.length } }) => {
    respuestas.set('GET /master/stats', [200, stats]);
    respuestas.set('GET /master/comunidades', [200, lista]);
    respuestas.set('GET /master/facturas', [200, [{ id: 7 }]]);
    await modulo.loadMasterComunidades();
  };

  it('loads the three lists, fills the store, grid and selector, runs the other sub-tabs\' hooks and draws a hidden sub-tab when shown', async () => {
    const trasCargar = vi.fn();
    const mostrar = vi.fn();
    modulo.registrarSubtabMaster('facturacion', { trasCargar, mostrar });
    modulo.registrarSubtabMaster('emisiones', mostrar);
    const vencimientos = document.getElementById('contenedor-master-vencimientos');
    const sinDibujar = vencimientos.innerHTML;
    await cargarCon(comunidades);
    expect(llamadas.map((l) => l.ruta).sort()).toEqual(['/master/comunidades', '/master/facturas', '/master/stats']);
    expect(estadoApp.masterFacturas).toEqual([{ id: 7 }]);
    expect(document.querySelectorAll('#contenedor-master-comunidades article')).toHaveLength(4);
    expect(document.querySelectorAll('#select-comunidad-activa option')).toHaveLength(4);
    expect(vencimientos.innerHTML).toBe(sinDibujar);
    expect(document.getElementById('master-kpi-total-comunidades').textContent).toBe('4');
    expect(trasCargar).toHaveBeenCalledTimes(1);
    expect(mostrar).not.toHaveBeenCalled();
    window.switchMasterSubtab('vencimientos');
    expect(vencimientos.children).toHaveLength(4);

    window.switchMasterSubtab('facturacion');
    expect(estadoApp.masterSubtab).toBe('facturacion');
    expect(mostrar).toHaveBeenCalledTimes(1);
    const visibles = [...document.querySelectorAll('.master-subtab')].filter((p) => !p.classList.contains('hidden'));
    expect(visibles.map((p) => p.id)).toEqual(['master-subtab-facturacion']);
    expect(document.getElementById('master-tab-btn-facturacion').classList.contains('text-amber-600')).toBe(true);
    expect(document.getElementById('master-tab-btn-comunidades').classList.contains('text-amber-600')).toBe(false);
    window.switchMasterSubtab('emisiones');
    expect(mostrar).toHaveBeenCalledTimes(2);
    window.switchMasterSubtab('comunidades');
  });

  it('skips a refused reply and keeps what the store held; a non-operator sends nothing', async () => {
    await cargarCon(comunidades);
    respuestas.set('GET /master/comunidades', [403, { mensaje: 'No' }]);
    await modulo.loadMasterComunidades();
    expect(estadoApp.masterComunidades).toHaveLength(4);
    estadoApp.usuario = { id: 2, rol: 'admin', comunidad_id: 1 };
    llamadas.length = 0;
    await modulo.loadMasterComunidades();
    expect(llamadas).toHaveLength(0);
  });

  it('filters by state and search from the buttons and the field', async () => {
    await cargarCon(comunidades);
    window.cambiarFiltroEstadoMaster('pago_pendiente');
    expect(document.querySelectorAll('#contenedor-master-comunidades article')).toHaveLength(2);
    expect(document.getElementById('btn-filtro-master-pago_pendiente').classList.contains('bg-amber-600')).toBe(true);
    expect(document.getElementById('btn-filtro-master-todas').classList.contains('bg-amber-600')).toBe(false);
    const campo = document.getElementById('input-busqueda-master');
    campo.value = 'zzz';
    window.filtrarComunidadesMaster();
    // Drawn at the next frame.
    await vi.waitFor(() => expect(document.getElementById('contenedor-master-comunidades').textContent).toContain('No se encontraron comunidades'));
    campo.value = '';
    window.cambiarFiltroEstadoMaster('todas');
  });

  it('opens a new community with its defaults and applies the plan rule', () => {
    window.abrirModalNuevaComunidad();
    const valor = (id) => document.getElementById(id).value;
    expect(document.getElementById('modal-master-comunidad').classList.contains('hidden')).toBe(false);
    expect([valor('select-master-plan'), valor('input-master-precio-suscripcion'), valor('select-master-ciclo'),
      valor('select-master-estado'), valor('select-master-estado-pago'), valor('select-master-metodo-pago')])
      .toEqual(['Estándar', '45.00', 'mensual', 'activa', 'al_dia', 'transferencia']);
    const inicio = valor('input-master-fecha-inicio-contrato');
    expect(inicio).toBe(new Date().toISOString().slice(0, 10));
    expect(valor('input-master-fecha-fin-contrato')).toBe(`${+inicio.slice(0, 4) + 1}${inicio.slice(4)}`);
    expect(document.getElementById('check-master-crear-admin').checked).toBe(true);

    const precio = document.getElementById('input-master-precio-suscripcion');
    window.handleCambiarPlanMaster('Gratuito');
    expect([precio.value, precio.readOnly]).toEqual(['0.00', true]);
    window.handleCambiarPlanMaster('Estándar');
    expect([precio.value, precio.readOnly]).toEqual(['45.00', false]);
    precio.value = '60';
    window.handleCambiarPlanMaster('Personalizado');
    expect(precio.value).toBe('60');
  });

  it('refuses an administrator without e-mail before sending, and names an unnamed one', async () => {
    window.abrirModalNuevaComunidad();
    document.getElementById('input-master-nombre').value = '  Nueva  ';
    document.getElementById('input-master-admin-password').value = 'secreto1';
    await window.handleGuardarMasterComunidad(new Event('submit'));
    expect(alert).toHaveBeenCalledWith('Si seleccionas crear un administrador inicial, debes indicar su email y contraseña.');
    expect(llamadas).toHaveLength(0);
    expect(document.getElementById('btn-submit-master-comunidad').disabled).toBe(false);

    document.getElementById('input-master-admin-email').value = 'ana@x.test';
    respuestas.set('POST /master/comunidades', [201, { mensaje: 'ok' }]);
    await window.handleGuardarMasterComunidad(new Event('submit'));
    const envio = llamadas.find((l) => l.metodo === 'POST');
    expect(envio.cuerpo).toMatchObject({
      nombre: 'Nueva', cif: null, plan: 'Estándar', precio_suscripcion: 45, crear_admin: true,
      admin_nombre: 'Administrador', admin_email: 'ana@x.test', admin_password: 'secreto1', admin_telefono: null,
    });
    expect(document.getElementById('modal-master-comunidad').classList.contains('hidden')).toBe(true);
  });

  it('refuses a contact phone the chat link cannot use before sending', async () => {
    await cargarCon([{ id: 5, nombre: 'Olivos', plan: 'Estándar', contacto_telefono: 'sin teléfono' }]);
    llamadas.length = 0;
    window.abrirModalEditarComunidad(5);
    await window.handleGuardarMasterComunidad(new Event('submit'));
    expect(alert).toHaveBeenCalledWith('El teléfono de contacto debe tener entre 9 y 15 dígitos');
    expect(llamadas).toHaveLength(0);
    expect(document.getElementById('modal-master-comunidad').classList.contains('hidden')).toBe(false);
    window.cerrarModalMasterComunidad();
  });

  it('edits from the store without the administrator block and shows a refusal', async () => {
    await cargarCon([{ id: 5, nombre: 'Gratis', plan: 'Gratuito', precio_suscripcion: 12.5, fecha_fin_contrato: '2027-01-31T00:00:00Z' },
      { id: 6, nombre: 'Cero', plan: 'Estándar', precio_suscripcion: 0 }]);
    window.abrirModalEditarComunidad(6);
    expect(document.getElementById('input-master-precio-suscripcion').value).toBe('0.00');
    window.abrirModalEditarComunidad(5);
    expect(document.getElementById('modal-master-titulo').textContent).toBe('Editar Comunidad: Gratis');
    expect(document.getElementById('input-master-precio-suscripcion').value).toBe('12.5');
    expect(document.getElementById('input-master-fecha-fin-contrato').value).toBe('2027-01-31');
    expect(document.getElementById('seccion-master-admin-inicial').classList.contains('hidden')).toBe(true);
    respuestas.set('PUT /master/comunidades/5', [400, { mensaje: 'Plan de suscripción no válido' }]);
    llamadas.length = 0;
    await window.handleGuardarMasterComunidad(new Event('submit'));
    expect(llamadas[0].cuerpo).not.toHaveProperty('crear_admin');
    expect(llamadas[0].cuerpo.precio_suscripcion).toBe(12.5);
    expect(alert).toHaveBeenCalledWith('Plan de suscripción no válido');
    expect(document.getElementById('modal-master-comunidad').classList.contains('hidden')).toBe(false);
    window.cerrarModalMasterComunidad();
  });

  it('renews only once confirmed, then reloads', async () => {
    confirm.mockReturnValueOnce(false);
    await window.handleRenovarContrato(3, 3);
    expect(llamadas).toHaveLength(0);
    respuestas.set('POST /master/comunidades/3/renovar', [200, { mensaje: 'Contrato renovado hasta el 01/01/2028.' }]);
    await window.handleRenovarContrato(3, 3);
    expect(llamadas[0].cuerpo).toEqual({ meses: 3, generar_factura: true });
    expect(alert).toHaveBeenCalledWith('Contrato renovado hasta el 01/01/2028.');
    expect(llamadas.map((l) => l.ruta)).toContain('/master/stats');
  });

  it('puts the selector back on the current community after a refused switch', async () => {
    await cargarCon(comunidades);
    const select = document.getElementById('select-comunidad-activa');
    select.value = '3';
    respuestas.set('POST /master/switch/3', [403, { mensaje: 'No permitido' }]);
    await window.cambiarComunidadMaster(select.value);
    expect(alert).toHaveBeenCalledWith('No permitido');
    expect(select.value).toBe('1');
    expect(estadoApp.usuario.comunidad_id).toBe(1);
  });

  it('switches from the back office: new token stored, header written, mark moved', async () => {
    await cargarCon(comunidades);
    estadoApp.token = 'viejo';
    respuestas.set('POST /master/switch/2', [200, { token: 'nuevo', comunidad: { id: 2, nombre: 'Mirador', cif: null } }]);
    await window.cambiarComunidadMaster('2');
    expect(estadoApp.token).toBe('nuevo');
    expect(localStorage.getItem('tavelo_token')).toBe('nuevo');
    expect(JSON.parse(localStorage.getItem('tavelo_user')).comunidad_id).toBe(2);
    expect(document.getElementById('header-community-name').textContent).toBe('Mirador');
    expect(document.getElementById('header-community-cif').textContent).toBe('');
    const actual = document.querySelector('#contenedor-master-comunidades article[data-comunidad-id="2"]');
    expect(actual.textContent).toContain('COMUNIDAD ACTUAL');
    // Outside the back office the current community is not switched to again.
    estadoApp.activeTab = 'incidencias';
    llamadas.length = 0;
    await window.cambiarComunidadMaster(2);
    await window.cambiarComunidadMaster('');
    expect(llamadas).toHaveLength(0);
  });
});

describe('long lists', () => {
  // An observer the test fires by hand; yields the [observer, element] pairs observed.
  const observarAMano = () => {
    const observados = [];
    vi.stubGlobal('IntersectionObserver', class {
      constructor(cb) { this.cb = cb; }
      observe(el) { observados.push([this, el]); }
      unobserve() {}
      disconnect() {}
    });
    return observados;
  };

  it('draw the first batch at once and the rest as the end comes near, positions running on', async () => {
    const { pintarPorTandas, TANDA } = await import('../src/core/tandas.js');
    const observados = observarAMano();
    // In the page, as a list is: a batch for a list taken out of the page is not drawn.
    const contenedor = document.body.appendChild(document.createElement('div'));
    const items = Array.from({ length: TANDA * 2 + 5 }, (_, i) => i + 1);
    pintarPorTandas(contenedor, items, (parte) => parte.map((n) => `<p>${n}</p>`).join(''));
    expect(contenedor.querySelectorAll('p')).toHaveLength(TANDA);
    while (observados.length) {
      const [obs, el] = observados.shift();
      obs.cb([{ isIntersecting: true, target: el }]);
    }
    expect([...contenedor.querySelectorAll('p')].map((p) => Number(p.textContent))).toEqual(items);
    expect(contenedor.children).toHaveLength(items.length);
    contenedor.remove();
    vi.unstubAllGlobals();
  });

  it('table rows are kept by key: a changed row is rewritten alone, a removed one leaves the rest in place, new ones come a batch at most', async () => {
    const { pintarFilasPorTandas, TANDA_FILAS: T } = await import('../src/core/tandas.js');
    const observados = observarAMano();
    const tabla = document.createElement('table');
    tabla.innerHTML = '<thead><tr><th>n</th><th>estado</th></tr></thead><tbody></tbody>';
    const cuerpo = tabla.tBodies[0];
    const items = Array.from({ length: T * 3 }, (_, i) => ({ id: i + 1, estado: 'pendiente' }));
    const opciones = { clave: (f) => f.id, html: (f) => `<tr data-id="${f.id}"><td>${f.id}</td><td>${f.estado}</td></tr>` };
    const filas = () => [...cuerpo.querySelectorAll('tr[data-id]')];
    const ids = () => filas().map((tr) => Number(tr.dataset.id));
    const rango = (a, b) => Array.from({ length: b - a + 1 }, (_, i) => a + i);

    pintarFilasPorTandas(cuerpo, items, opciones);
    expect(ids()).toEqual(rango(1, T));
    const [obs, marca] = observados.pop();
    obs.cb([{ isIntersecting: true, target: marca }]);
    expect(ids()).toEqual(rango(1, 2 * T));
    const antes = filas();

    items[4].estado = 'pagada';
    pintarFilasPorTandas(cuerpo, items, opciones);
    const tras = filas();
    expect(tras.filter((tr, i) => tr !== antes[i]).map((tr) => tr.textContent)).toEqual(['5pagada']);

    // One gone from the middle: the rows drawn stay drawn (the place on screen holds), one more comes.
    pintarFilasPorTandas(cuerpo, items.filter((f) => f.id !== 10), opciones);
    expect(ids()).toEqual([...rango(1, 9), ...rango(11, 2 * T + 1)]);
    expect(filas()[0]).toBe(tras[0]);
    expect(filas()[2 * T - 2]).toBe(tras[2 * T - 1]);

    // A search that leaves rows already drawn reuses them; a new list draws one batch.
    pintarFilasPorTandas(cuerpo, items.filter((f) => f.id % 2 === 0), opciones);
    expect(ids()).toEqual(rango(1, 3 * T / 2).map((n) => n * 2));
    expect(filas()[0]).toBe(tras[1]);
    // In another order: the first row found is kept, then one batch of new ones.
    pintarFilasPorTandas(cuerpo, items.slice().reverse(), opciones);
    expect(ids()).toEqual(rango(2 * T, 3 * T).reverse());
    vi.unstubAllGlobals();
  });
});
