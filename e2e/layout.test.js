// Narrow windows and long record texts: every box measured with getBoundingClientRect. Document
// cards keep a readable title and their buttons inside from 360 px up; receipt sheets keep their
// tables on the sheet (the emission preview at 420 px, a receipt whose concept is one long word
// at 1400 px); the operator's header keeps the community name; a booking's usage row shows its
// date; the printed invitation letter loses nothing to the dialog's rounded corners.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { iniciarEntorno, api, API, capturar } from './lib/harness.js';
import { fichaDe } from './lib/fichas.js';

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

// One unbroken 60-character word, as a pasted reference or a careless title gives it.
const PALABRA = 'Reglamentodeusodelazonacomunitariadelapiscinaydelosjardines'.padEnd(60, 'x');
const hoy = () => new Date().toISOString().slice(0, 10);

async function subirDocumento(titulo) {
  const f = new FormData();
  f.append('titulo', titulo);
  f.append('categoria', 'contratos');
  f.append('archivo', new Blob(['%PDF-1.4\n%%EOF\n']), 'doc.pdf');
  const r = await fetch(`${API}/documentos`, { method: 'POST', headers: { Authorization: `Bearer ${await fichaDe('admin@demo.test')}` }, body: f });
  assert.equal(r.status, 201);
}

async function abrirPagina(email, ancho) {
  const pagina = await entorno.paginaDe(email);
  await pagina.setViewportSize({ width: ancho, height: 900 });
  return pagina;
}

// How far the box of `interior` sticks out sideways of the box of `exterior`, in pixels (0: inside).
// A dialog scrolls vertically, so only the sides count.
function sobresale(pagina, interior, exterior) {
  return pagina.evaluate(([i, e]) => {
    const a = document.querySelector(i).getBoundingClientRect();
    const b = document.querySelector(e).getBoundingClientRect();
    return Math.max(0, b.left - a.left, a.right - b.right);
  }, [interior, exterior]);
}

test('document cards keep a readable title and every button inside, from 360 px up, for the board and a resident', async () => {
  await subirDocumento(`Acta de la junta ${PALABRA} y anexos`);
  await subirDocumento('Póliza del seguro del edificio y de responsabilidad civil de la comunidad');
  for (const email of ['admin@demo.test', 'vecino1@demo.test']) {
    const pagina = await abrirPagina(email, 1024);
    await pagina.click('#nav-documentos');
    await pagina.locator('#contenedor-documentos article').first().waitFor();
    for (const ancho of [360, 420, 800, 1024]) {
      await pagina.setViewportSize({ width: ancho, height: 900 });
      const tarjetas = await pagina.$$eval('#contenedor-documentos article', (lista) => lista.map((card) => {
        const caja = card.getBoundingClientRect();
        const titulo = card.querySelector('h4');
        // A short title may be narrower than a long one; it must then be shown whole.
        const entero = titulo.scrollWidth <= titulo.clientWidth + 1 && titulo.scrollHeight <= titulo.clientHeight + 1;
        return {
          texto: titulo.textContent,
          anchoTitulo: Math.round(titulo.getBoundingClientRect().width),
          entero,
          fuera: [...card.querySelectorAll('button')].map((b) => {
            const r = b.getBoundingClientRect();
            return { boton: b.textContent.trim() || b.title, px: Math.max(0, caja.left - r.left, r.right - caja.right, caja.top - r.top, r.bottom - caja.bottom) };
          }).filter((b) => b.px > 0.5),
        };
      }));
      assert.ok(tarjetas.length >= 2);
      for (const t of tarjetas) {
        assert.ok(t.anchoTitulo >= 120 || t.entero, `${email} at ${ancho} px: "${t.texto}" is ${t.anchoTitulo} px wide and cut`);
        assert.deepEqual(t.fuera, [], `${email} at ${ancho} px: buttons outside the card of "${t.texto}"`);
      }
      await capturar(pagina, `layout-documentos-${email.split('@')[0]}-${ancho}`);
    }
    await pagina.close();
  }
});

test('receipt sheets keep their tables inside: the emission preview at 420 px, a one-word concept at 1400 px', async () => {
  const operador = await fichaDe('operador@demo.test');
  const alta = await api('/master/comunidades', {
    metodo: 'POST', token: operador,
    json: { nombre: `Comunidad ${PALABRA}`, cif: 'H12345678', direccion: `Calle ${PALABRA} 1`, plan: 'Estándar', precio_suscripcion: 12345.5, metodo_pago: 'domiciliacion', iban: 'ES12 3456 7890 1234 5678 9012', contacto_nombre: PALABRA },
  });
  assert.equal(alta.status, 201, JSON.stringify(alta.datos));
  const comunidad = alta.datos.comunidad.id;

  const pagina = await abrirPagina('operador@demo.test', 1400);
  await pagina.click('#nav-master-comunidades');
  await pagina.click('#master-tab-btn-emisiones');
  await pagina.setViewportSize({ width: 420, height: 900 });
  const fila = pagina.locator(`#contenedor-master-emisiones tr[data-emision-id="${comunidad}"]`);
  await fila.locator('button', { hasText: 'Previa' }).click();
  await pagina.locator('#modal-master-previa-emision').waitFor({ state: 'visible' });
  assert.match(await pagina.textContent('#previa-linea-total'), /^14\.9\d\d,\d\d €$/);
  const dialogo = '#modal-master-previa-emision-content';
  for (const celda of ['table', '#previa-linea-plan', '#previa-linea-base', '#previa-linea-iva', '#previa-linea-total']) {
    assert.equal(await sobresale(pagina, `${dialogo} ${celda}`, dialogo), 0, `${celda} sticks out of the preview`);
  }
  assert.ok(await pagina.$eval(dialogo, (d) => d.scrollWidth <= d.clientWidth), 'the preview scrolls sideways');
  await capturar(pagina, 'layout-previa-420');
  await pagina.click(`${dialogo} button[aria-label="Cerrar"]`);

  const factura = await api('/master/facturas', {
    metodo: 'POST', token: operador,
    json: { comunidad_id: comunidad, concepto: `${PALABRA}${PALABRA} ${PALABRA}`, base_imponible: 12345.5, iva_porcentaje: 21, fecha_emision: hoy(), estado: 'pendiente' },
  });
  assert.equal(factura.status, 201, JSON.stringify(factura.datos));
  await pagina.setViewportSize({ width: 1400, height: 900 });
  // Opening the back office again loads the new invoice.
  await pagina.click('#nav-master-comunidades');
  await pagina.click('#master-tab-btn-facturacion');
  await pagina.locator('#contenedor-master-facturas tbody tr', { hasText: 'Comunidad Reglamento' }).locator('button', { hasText: 'Recibo' }).click();
  await pagina.locator('#modal-master-recibo').waitFor({ state: 'visible' });
  for (const celda of ['#recibo-linea-concepto', '#recibo-linea-base', '#recibo-linea-iva', '#recibo-linea-total']) {
    assert.equal(await sobresale(pagina, celda, '#area-recibo-imprimible'), 0, `${celda} sticks out of the sheet`);
  }
  assert.match(await pagina.textContent('#recibo-linea-total'), /^14\.9\d\d,\d\d €$/);
  await capturar(pagina, 'layout-recibo-1400');
  await pagina.close();
});

test("the operator's header shows the community name beside the SuperAdmin badge at 420, 800, 1024 and 1366 px", async () => {
  const { datos: config } = await api('/configuracion', { token: await fichaDe('operador@demo.test') });
  for (const ancho of [420, 800, 1024, 1366]) {
    const pagina = await abrirPagina('operador@demo.test', ancho);
    await pagina.locator('#select-comunidad-activa option', { hasText: config.nombre }).first().waitFor({ state: 'attached' });
    await pagina.waitForFunction((n) => document.getElementById('header-community-name').textContent === n, config.nombre);
    // The sidebar slides out after the window narrows; measure once nothing moves over the name.
    await pagina.waitForFunction(() => {
      const n = document.getElementById('header-community-name').getBoundingClientRect();
      return document.elementFromPoint(n.left + n.width / 2, n.top + n.height / 2)?.id === 'header-community-name';
    });
    const cabecera = await pagina.evaluate(() => {
      const caja = (id) => document.getElementById(id).getBoundingClientRect();
      const nombre = caja('header-community-name');
      const insignia = caja('badge-superadmin');
      const selector = caja('container-selector-master');
      const corta = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      // What is drawn at the middle of the name is the name.
      const centro = document.elementFromPoint(nombre.left + nombre.width / 2, nombre.top + nombre.height / 2);
      return {
        ancho: Math.round(nombre.width),
        insignia: insignia.width > 0,
        encima: corta(insignia, selector) || corta(nombre, selector),
        visible: centro?.id === 'header-community-name',
      };
    });
    assert.ok(cabecera.ancho >= 120, `${ancho} px: the name is ${cabecera.ancho} px wide`);
    assert.ok(cabecera.visible, `${ancho} px: the name is covered`);
    assert.ok(cabecera.insignia, `${ancho} px: the badge is hidden`);
    assert.equal(cabecera.encima, false, `${ancho} px: the selector lies over the name or the badge`);
    // Where the selector shares the header's row, the chosen community's name fits in it whole.
    if (ancho >= 1280) {
      const falta = await pagina.evaluate(() => {
        const select = document.getElementById('select-comunidad-activa');
        const estilo = getComputedStyle(select);
        const lienzo = document.createElement('canvas').getContext('2d');
        lienzo.font = `${estilo.fontWeight} ${estilo.fontSize} ${estilo.fontFamily}`;
        // The closed box draws the text beside its arrow.
        return Math.ceil(lienzo.measureText(select.selectedOptions[0].textContent).width + 20 - select.clientWidth);
      });
      assert.ok(falta <= 0, `${ancho} px: the selector cuts the community's name (${falta} px short)`);
    }
    await capturar(pagina, `layout-cabecera-operador-${ancho}`);
    await pagina.close();
  }
});

test("the residents directory shows each dwelling whole at 1366 px, the administrator's \"Oficina\" too", async () => {
  const pagina = await abrirPagina('admin@demo.test', 1366);
  await pagina.click('#nav-vecinos');
  await pagina.locator('[data-vecino-id]').first().waitFor();
  const cortadas = await pagina.evaluate(() => [...document.querySelectorAll('[data-vecino-id] > div:first-child > span:last-child')]
    .filter((s) => s.scrollWidth > s.clientWidth).map((s) => s.textContent));
  const viviendas = await pagina.evaluate(() => [...document.querySelectorAll('[data-vecino-id] > div:first-child')].map((d) => d.title));
  assert.deepEqual(cortadas, []);
  assert.ok(viviendas.includes('Oficina'), viviendas.join(', '));
  await capturar(pagina, 'layout-vecinos-1366');
  await pagina.close();
});

test("a booking's usage row shows the whole \"Reservado el\" line at 420 px", async () => {
  const horarios = ['lunes', 'martes', 'miercoles', 'jueves', 'viernes', 'sabado', 'domingo']
    .map((dia) => ({ dia, activo: true, tramos: [{ inicio: '08:00', fin: '22:00' }] }));
  const sala = await api('/instalaciones', {
    metodo: 'POST', token: await fichaDe('admin@demo.test'),
    json: { nombre: 'Sala de Estudio', duracion_minutos: 60, limite_reservas: 2, periodo_limite: 'dia', normas: '', horarios },
  });
  assert.equal(sala.status, 201, JSON.stringify(sala.datos));
  const manana = new Date(Date.now() + 86400000);
  const fecha = `${manana.getFullYear()}-${String(manana.getMonth() + 1).padStart(2, '0')}-${String(manana.getDate()).padStart(2, '0')}`;
  const reserva = await api('/reservas', {
    metodo: 'POST', token: await fichaDe('vecino1@demo.test'),
    json: { instalacion: 'Sala de Estudio', fecha, hora_inicio: '10:00', hora_fin: '11:00' },
  });
  assert.equal(reserva.status, 201, JSON.stringify(reserva.datos));
  const pagina = await abrirPagina('admin@demo.test', 1400);
  await pagina.click('#nav-instalaciones-admin');
  await pagina.setViewportSize({ width: 420, height: 900 });
  await pagina.locator('#admin-instalaciones-list button', { hasText: 'Sala de Estudio' }).click();
  await pagina.click('#tab-inst-uso');
  const linea = pagina.locator('#admin-instalacion-uso-lista p', { hasText: 'Reservado el' }).first();
  await linea.waitFor();
  const medida = await linea.evaluate((p) => {
    const texto = document.createRange();
    texto.selectNodeContents(p);
    const t = texto.getBoundingClientRect();
    const r = p.getBoundingClientRect();
    return { cortada: p.scrollWidth > p.clientWidth + 1, fuera: t.right - r.right };
  });
  assert.equal(medida.cortada, false, 'the line is cut');
  assert.ok(medida.fuera <= 1, `the line runs ${medida.fuera} px past its row`);
  await capturar(pagina, 'layout-uso-420');
  await pagina.close();
});

test('the printed invitation letter keeps its top corners: "Fecha de Emisión" is not clipped', async () => {
  const alta = await api('/vecinos', {
    metodo: 'POST', token: await fichaDe('admin@demo.test'),
    json: { nombre: 'Familia Carta', email: '', telefono: '', bloque: '', piso: '7º C', rol: 'vecino' },
  });
  assert.equal(alta.status, 201);
  const pagina = await abrirPagina('admin@demo.test', 1400);
  await pagina.click('#nav-vecinos');
  await pagina.locator(`[data-vecino-id="${alta.datos.usuario.id}"] button[title^="Ver e Imprimir"]`).click();
  await pagina.locator('#modal-invitacion-pdf').waitFor({ state: 'visible' });
  // The print rules exist only during the print call: keep them, then print-preview with them.
  await pagina.evaluate(() => {
    window.print = () => { window.reglasImpresion = document.getElementById('temp-print-style').textContent; };
    window.imprimirCartaInvitacion();
    const estilo = document.createElement('style');
    estilo.textContent = window.reglasImpresion;
    document.head.append(estilo);
  });
  await pagina.emulateMedia({ media: 'print' });
  const recortes = await pagina.evaluate(() => {
    const etiqueta = [...document.querySelectorAll('#invitacion-carta-fisica p')].find((p) => p.textContent === 'Fecha de Emisión');
    const rango = document.createRange();
    rango.selectNodeContents(etiqueta);
    const t = rango.getBoundingClientRect();
    const fallos = [];
    // Every clipping box around the text, its rounded corners included.
    for (let a = etiqueta.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const c = a.getBoundingClientRect();
      const radio = parseFloat(s.borderTopRightRadius) || 0;
      const fuera = t.left < c.left - 0.5 || t.right > c.right + 0.5 || t.top < c.top - 0.5 || t.bottom > c.bottom + 0.5;
      const enEsquina = t.right > c.right - radio && t.top < c.top + radio;
      if (fuera || enEsquina) fallos.push(`${a.id || a.tagName} (radius ${radio})`);
    }
    return fallos;
  });
  await capturar(pagina, 'layout-carta-impresa');
  assert.deepEqual(recortes, []);
  await pagina.close();
});
