// The residents directory as the board uses it: adding a resident without e-mail, his invitation
// letter and its QR code (decoded here), activation through it, a new code, the CSV template and
// import, a resident's calls refused, and hostile names shown as text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import jsQRModule from 'jsqr';
import { iniciarEntorno, api, tokenDe, URL_PAGINA, capturar, esperarHasta } from './lib/harness.js';

const jsQR = jsQRModule.default ?? jsQRModule;

let entorno;
before(async () => { entorno = await iniciarEntorno(); });
after(async () => { await entorno?.cerrar(); });

async function abrirVecinos(pagina) {
  await pagina.click('#nav-vecinos');
  await pagina.locator('#vecinos-lista-container [data-vecino-id]').first().waitFor();
}

const fila = (pagina, texto) => pagina.locator('#vecinos-lista-container [data-vecino-id]', { hasText: texto });
const toast = (pagina, texto) => pagina.locator('#toast-message', { hasText: texto }).waitFor();

async function vecinoPorNombre(nombre) {
  const { datos } = await api('/vecinos', { token: await tokenDe('admin@demo.test') });
  return datos.find((v) => v.nombre === nombre);
}

// The letter's QR image, read back from its pixels.
async function leerQR(pagina) {
  await pagina.waitForFunction(() => {
    const img = document.getElementById('carta-qr');
    return img.complete && img.naturalWidth > 0;
  });
  const { ancho, alto, pixeles } = await pagina.evaluate(() => {
    const img = document.getElementById('carta-qr');
    const lienzo = document.createElement('canvas');
    lienzo.width = img.naturalWidth;
    lienzo.height = img.naturalHeight;
    const ctx = lienzo.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return { ancho: lienzo.width, alto: lienzo.height, pixeles: Array.from(ctx.getImageData(0, 0, lienzo.width, lienzo.height).data) };
  });
  return jsQR(Uint8ClampedArray.from(pixeles), ancho, alto)?.data;
}

async function confirmar(pagina) {
  await pagina.locator('.swal2-confirm').click();
}

test('a resident added without e-mail gets a letter whose QR code activates his account', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  const fuera = [];
  pagina.on('request', (r) => {
    const host = new URL(r.url()).hostname;
    if (!['tavelo.localhost', '127.0.0.1'].includes(host) && !r.url().startsWith('data:')) fuera.push(r.url());
  });
  await abrirVecinos(pagina);
  await pagina.click('#btn-abrir-modal-vecino');
  await pagina.locator('#modal-vecino').waitFor({ state: 'visible' });
  assert.ok(await pagina.isHidden('#container-vecino-bloque'));
  assert.equal(await pagina.inputValue('#select-vecino-rol'), 'vecino');
  await pagina.fill('#input-vecino-nombre', 'Familia Ortega');
  await pagina.fill('#input-vecino-piso', '9º A');
  await pagina.click('#btn-submit-vecino');
  await toast(pagina, 'Vecino creado correctamente');
  await pagina.locator('#modal-vecino').waitFor({ state: 'hidden' });

  // The letter opens by itself with the resident's data.
  await pagina.locator('#modal-invitacion-pdf').waitFor({ state: 'visible' });
  const texto = (id) => pagina.textContent(`#${id}`);
  assert.equal(await texto('carta-vecino-vivienda'), 'Piso 9º A');
  assert.equal(await texto('carta-vecino-vivienda-detalle'), 'Piso 9º A');
  assert.equal(await texto('carta-vecino-nombre'), 'Familia Ortega');
  assert.equal(await texto('carta-vecino-contacto'), 'Contacto: Residente Principal');
  assert.equal(await texto('carta-vecino-password'), 'No configurada');
  assert.equal(await texto('carta-vecino-comunidad'), 'Comunidad de Propietarios Los Olivos');
  assert.equal(await texto('carta-destinatario-buzon'), 'Familia Ortega (Piso 9º A)');
  assert.equal(await texto('carta-fecha'), new Date().toLocaleDateString('es-ES', { day: 'numeric', month: 'long', year: 'numeric' }));
  for (const frase of ['Carta de Invitación para Autoregistro', 'Estimado/a vecino/a de la vivienda:', 'Escanea para registrarte', 'Entregar en:',
    'Nos complace darte la bienvenida al portal digital de nuestra comunidad, Tavelo.', 'El Presidente de la Junta']) {
    assert.ok((await pagina.textContent('#modal-invitacion-content')).includes(frase), frase);
  }
  const { registro_token: codigo } = await vecinoPorNombre('Familia Ortega');
  const enlace = await leerQR(pagina);
  assert.equal(enlace, `${URL_PAGINA}?invite=${codigo}`);
  assert.deepEqual(fuera, [], 'nothing is fetched from outside the machine');
  await capturar(pagina, 'vecinos-carta');

  // Printing: the letter alone, with rules that exist only during the print call.
  await pagina.evaluate(() => {
    window.print = () => { window.reglasImpresion = document.getElementById('temp-print-style')?.textContent; };
    window.imprimirCartaInvitacion();
  });
  assert.equal(await pagina.locator('#temp-print-style').count(), 0);
  await pagina.evaluate(() => {
    const estilo = document.createElement('style');
    estilo.id = 'prueba-impresion';
    estilo.textContent = window.reglasImpresion;
    document.head.appendChild(estilo);
  });
  await pagina.emulateMedia({ media: 'print' });
  const visible = (sel) => pagina.evaluate((s) => {
    const el = document.querySelector(s);
    const estilo = getComputedStyle(el);
    return estilo.display !== 'none' && estilo.visibility === 'visible';
  }, sel);
  assert.equal(await visible('#invitacion-carta-fisica'), true);
  assert.equal(await visible('#carta-vecino-nombre'), true);
  assert.equal(await visible('#modal-invitacion-content > div:first-child'), false);
  assert.equal(await visible('#modal-invitacion-content > div:last-child'), false);
  assert.equal(await visible('#sidebar-app'), false);
  await capturar(pagina, 'vecinos-carta-impresa');
  await pagina.emulateMedia({ media: 'screen' });
  await pagina.evaluate(() => document.getElementById('prueba-impresion').remove());
  await pagina.click('#modal-invitacion-content >> text=Cerrar');
  await pagina.locator('#modal-invitacion-pdf').waitFor({ state: 'hidden' });

  const pendiente = fila(pagina, 'Familia Ortega');
  assert.match(await pendiente.textContent(), /Pendiente QR/);
  assert.match(await pendiente.textContent(), /Auto-registro pendiente/);

  // The resident scans the code: the activation form opens from that address.
  const movil = await entorno.nuevaPagina();
  await movil.goto(enlace);
  await movil.locator('#activation-info-text', { hasText: 'Datos de tu vivienda:' }).waitFor();
  await movil.fill('#activation-email', 'ortega@correo.test');
  await movil.fill('#activation-password', 'clave-ortega');
  await movil.fill('#activation-password-confirm', 'clave-ortega');
  await movil.click('#activation-form button[type="submit"]');
  await movil.locator('.swal2-title', { hasText: '¡Te damos la bienvenida a Tavelo! 🎉' }).waitFor();
  await movil.close();

  await pagina.click('#nav-dashboard');
  await abrirVecinos(pagina);
  // The rows drawn before stay until the reload arrives and redraws them.
  await fila(pagina, 'Familia Ortega').filter({ hasText: 'ortega@correo.test' }).waitFor();
  const activa = fila(pagina, 'Familia Ortega');
  assert.doesNotMatch(await activa.textContent(), /Pendiente QR/);
  assert.match(await activa.textContent(), /ortega@correo\.test/);
  assert.equal(await activa.locator('[title="Ver e Imprimir carta de invitación"]').count(), 0);
  await pagina.close();
});

test('the add dialog works while the residents\' code is still on its way: nothing typed is lost, the form is not sent by the browser', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  let soltar;
  const retenido = new Promise((r) => { soltar = r; });
  await pagina.route(/\/assets\/residents-[\w-]{8}\.js$/, async (ruta) => { await retenido; await ruta.continue(); });
  await pagina.click('#nav-vecinos');
  await pagina.click('#btn-abrir-modal-vecino');
  await pagina.locator('#modal-vecino').waitFor({ state: 'visible' });
  await pagina.fill('#input-vecino-nombre', 'Familia Antes de Tiempo');
  await pagina.fill('#input-vecino-piso', '1º C');
  await pagina.click('#btn-submit-vecino');
  soltar();
  await toast(pagina, 'Vecino creado correctamente');
  assert.equal(new URL(pagina.url()).search, '');
  assert.equal((await vecinoPorNombre('Familia Antes de Tiempo'))?.piso, '1º C');
  await pagina.close();
});

test('a new code opens a new letter and the old link is refused', async () => {
  const pagina = await entorno.paginaDe('presidente@demo.test');
  await abrirVecinos(pagina);
  const antes = (await vecinoPorNombre('Familia Pérez')).registro_token;
  await fila(pagina, 'Familia Pérez').click();
  const id = (await vecinoPorNombre('Familia Pérez')).id;
  await pagina.locator(`#edit-vecino-nombre-${id}`).waitFor();
  assert.equal(await pagina.inputValue(`#edit-vecino-email-${id}`), '');
  assert.equal(await pagina.inputValue(`#edit-vecino-codigo-${id}`), antes);
  await pagina.click(`[data-editor-vecino="${id}"] >> text=Generar nuevo QR`);
  await confirmar(pagina);
  await toast(pagina, 'Token QR generado con éxito');
  await pagina.locator('#modal-invitacion-pdf').waitFor({ state: 'visible' });
  const despues = (await vecinoPorNombre('Familia Pérez')).registro_token;
  assert.notEqual(despues, antes);
  assert.equal(await leerQR(pagina), `${URL_PAGINA}?invite=${despues}`);
  assert.equal(await pagina.locator(`#edit-vecino-nombre-${id}`).count(), 0, 'the editor closed');

  const viejo = await entorno.nuevaPagina();
  await viejo.goto(`${URL_PAGINA}?invite=${antes}`);
  await viejo.locator('#activation-error').waitFor({ state: 'visible' });
  assert.ok(await viejo.isDisabled('#activation-form button[type="submit"]'));
  await viejo.close();
  await pagina.close();
});

test('the template downloads with its exact bytes for one building and for several blocks', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  await abrirVecinos(pagina);
  const descargar = async () => {
    const [descarga] = await Promise.all([pagina.waitForEvent('download'), pagina.click('text=Descargar Plantilla')]);
    return { nombre: descarga.suggestedFilename(), bytes: fs.readFileSync(await descarga.path()) };
  };
  const unitaria = await descargar();
  assert.equal(unitaria.nombre, 'plantilla_vecinos_unitaria.csv');
  assert.deepEqual(unitaria.bytes, Buffer.from('nombre,email,piso,rol,nombre_contacto\nJuan Perez,juan.perez@ejemplo.com,1º A,vecino,Propietario\nMaria Lopez,maria.lopez@ejemplo.com,2º B,vecino,Inquilino', 'utf8'));

  // Several blocks, as the settings say after a reload.
  const token = await tokenDe('admin@demo.test');
  const { datos: config } = await api('/configuracion', { token });
  const r = await api('/configuracion', { metodo: 'PUT', token, json: { ...config, es_mancomunidad: true } });
  assert.equal(r.status, 200, JSON.stringify(r.datos));
  await pagina.reload();
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  await abrirVecinos(pagina);
  const mancomunidad = await descargar();
  assert.equal(mancomunidad.nombre, 'plantilla_vecinos_mancomunidad.csv');
  assert.deepEqual(mancomunidad.bytes, Buffer.from('nombre,email,bloque,piso,rol,nombre_contacto\nJuan Perez,juan.perez@ejemplo.com,Bloque 1,1º A,vecino,Propietario\nMaria Lopez,maria.lopez@ejemplo.com,Bloque 2,2º B,vecino,Inquilino', 'utf8'));
  await pagina.click('#btn-abrir-modal-vecino');
  assert.ok(await pagina.isVisible('#container-vecino-bloque'));
  await pagina.click('#modal-vecino-content >> text=Cancelar');
  await api('/configuracion', { metodo: 'PUT', token, json: { ...config, es_mancomunidad: false } });
  await pagina.close();
});

test('an import with a BOM, a blank e-mail, a duplicate and a superadmin role; the same file twice inserts 0', async () => {
  const pagina = await entorno.paginaDe('admin@demo.test');
  await abrirVecinos(pagina);
  const csv = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(
    'nombre,email,piso,rol,nombre_contacto\r\n'
    + 'Importada Uno,uno@import.test,10º A,vecino,Propietario\r\n'
    + 'Importada Sin Email,,10º B,,"Inquilino, 2ª planta"\n'
    + 'Duplicada,vecino1@demo.test,10º C,vecino,\n'
    + 'Intrusa,intrusa@import.test,10º D,superadmin,\n', 'utf8')]);
  const archivo = { name: 'vecinos.csv', mimeType: 'text/csv', buffer: csv };
  await pagina.setInputFiles('#input-importar-vecinos', archivo);
  await toast(pagina, 'Importación finalizada: 2 insertados');
  await fila(pagina, 'Importada Sin Email').waitFor();
  assert.match(await fila(pagina, 'Importada Sin Email').textContent(), /Pendiente QR/);
  assert.match(await fila(pagina, 'Importada Sin Email').textContent(), /Inquilino, 2ª planta/);
  assert.equal(await fila(pagina, 'Intrusa').count(), 0);
  assert.equal(await pagina.inputValue('#input-importar-vecinos'), '', 'cleared for the next pick');
  await capturar(pagina, 'vecinos-importados');

  await pagina.setInputFiles('#input-importar-vecinos', archivo);
  await toast(pagina, 'Importación finalizada: 0 insertados');

  // A file of another shape is refused with the back end's reason and keeps its pick.
  await pagina.setInputFiles('#input-importar-vecinos', { name: 'otro.csv', mimeType: 'text/csv', buffer: Buffer.from('name,floor\nA,1') });
  await toast(pagina, 'La cabecera del CSV debe tener las columnas nombre y piso');
  assert.notEqual(await pagina.inputValue('#input-importar-vecinos'), '');
  await pagina.close();
});

test('a resident cannot use the directory', async () => {
  const token = await tokenDe('vecino2@demo.test');
  for (const [ruta, metodo, json] of [['/vecinos', 'GET'], ['/vecinos', 'POST', { nombre: 'X', piso: '1' }], ['/vecinos/1', 'DELETE']]) {
    const r = await api(ruta, { metodo, token, json });
    assert.equal(r.status, 403, `${metodo} ${ruta}`);
    assert.equal(typeof r.datos.mensaje, 'string');
  }
  const pagina = await entorno.paginaDe('vecino2@demo.test');
  assert.ok(await pagina.isHidden('#nav-vecinos'));
  await pagina.close();
});

test('names with markup and quotes show literally in the rows and in the editor, and save unchanged', async () => {
  const hostil = `<img src=x onerror="window.__xss=1"> O'Brien "&" <b>negrita</b>`;
  const token = await tokenDe('admin@demo.test');
  const r = await api('/vecinos', { metodo: 'POST', token, json: { nombre: hostil, nombre_contacto: `"><script>window.__xss=2</script>`, email: '', telefono: '', bloque: '', piso: `5º "B"`, rol: 'vecino' } });
  assert.equal(r.status, 201);
  const id = r.datos.usuario.id;

  const pagina = await entorno.paginaDe('admin@demo.test');
  await abrirVecinos(pagina);
  await pagina.fill('#input-buscar-vecinos', "o'brien");
  const filas = pagina.locator('#vecinos-lista-container [data-vecino-id]');
  // The search draws at the next frame.
  assert.ok(await esperarHasta(async () => (await filas.count()) === 1));
  assert.equal(await filas.first().locator('[data-campo="nombre"]').textContent(), hostil);
  assert.match(await filas.first().textContent(), /"><script>window.__xss=2<\/script>/);
  await filas.first().click();
  assert.equal(await pagina.inputValue(`#edit-vecino-nombre-${id}`), hostil);
  assert.equal(await pagina.inputValue(`#edit-vecino-piso-${id}`), `5º "B"`);
  assert.equal(await pagina.inputValue(`#edit-vecino-contacto-${id}`), `"><script>window.__xss=2</script>`);
  await capturar(pagina, 'vecinos-hostil');
  await pagina.click(`[data-editor-vecino="${id}"] >> text=Guardar Cambios`);
  await toast(pagina, 'Vecino actualizado correctamente');
  // Saved with its e-mail still empty: the pending resident's letter opens again, with his code kept.
  await pagina.locator('#modal-invitacion-pdf').waitFor({ state: 'visible' });
  assert.equal(await pagina.textContent('#carta-vecino-nombre'), hostil);
  assert.equal(await pagina.textContent('#carta-vecino-vivienda'), 'Piso 5º "B"');
  const guardado = await vecinoPorNombre(hostil);
  assert.equal(guardado.registro_token, r.datos.usuario.registro_token);
  assert.equal(await pagina.evaluate(() => window.__xss), undefined);
  await pagina.close();
});
