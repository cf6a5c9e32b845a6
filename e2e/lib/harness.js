// Shared set-up of the browser tests: a fresh back end with the demo community, the page's
// origin server serving the embedded web files as the desktop host does, and Debian's Chromium.
// Binaries come from build/bin, or from TAVELO_BIN_DIR.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const DIR_BINARIOS = process.env.TAVELO_BIN_DIR || path.join(raiz, 'build/bin');
export const URL_PAGINA = 'http://tavelo.localhost:18470/';
export const API = 'http://127.0.0.1:8787/api';
export const CONTRASENA_DEMO = 'demo-e2e-2468';

// Deadlines fit for a loaded machine (the suite shares it with builds and other suites; a load
// average of 30 on 8 cores is not rare). Every browser step waits on its condition up to PLAZO;
// a step that moves megabytes (a file of several MB into an input, up to the back end and
// answered) gets PLAZO_MEGAS. Waits end as soon as their condition holds: a generous deadline
// costs nothing on a quiet machine.
export const PLAZO = 90_000;
export const PLAZO_MEGAS = 240_000;

// How every browser test and benchmark launches Debian's Chromium (the path is looked up when the
// options are read, so importing this file needs no browser).
export const OPCIONES_CHROMIUM = {
  get executablePath() { return execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(); },
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
};

function esperarLinea(proceso, patron, nombre, ms = PLAZO) {
  return new Promise((resolver, rechazar) => {
    let salida = '';
    const plazo = setTimeout(() => rechazar(new Error(`${nombre} did not start in ${ms} ms:\n${salida}`)), ms);
    const leer = (trozo) => {
      salida += trozo;
      if (patron.test(salida)) {
        clearTimeout(plazo);
        resolver();
      }
    };
    proceso.stdout.on('data', leer);
    proceso.stderr.on('data', leer);
    proceso.once('exit', (codigo) => {
      clearTimeout(plazo);
      rechazar(new Error(`${nombre} exited with ${codigo}:\n${salida}`));
    });
  });
}

export function puertoAbierto(puerto) {
  return new Promise((resolver) => {
    const s = net.connect(puerto, '127.0.0.1');
    s.once('connect', () => { s.destroy(); resolver(true); });
    s.once('error', () => resolver(false));
  });
}

// Polls `condicion` (sync or async) every `paso` ms until it yields a truthy value or `plazo`
// has passed, and yields its last value: a wait on a condition, never on a count of attempts
// (which a loaded machine runs through before anything happened). The caller's own assertion
// then says what was missing.
export async function esperarHasta(condicion, { plazo = PLAZO, paso = 100 } = {}) {
  const fin = Date.now() + plazo;
  for (;;) {
    const valor = await condicion();
    if (valor || Date.now() >= fin) return valor;
    await new Promise((r) => setTimeout(r, paso));
  }
}

async function esperarPuerto(puerto, proceso, nombre, ms = PLAZO) {
  const abierto = await esperarHasta(async () => {
    if (proceso.exitCode !== null) throw new Error(`${nombre} exited with ${proceso.exitCode}`);
    return puertoAbierto(puerto);
  }, { plazo: ms, paso: 50 });
  if (!abierto) throw new Error(`${nombre} is not listening on ${puerto} after ${ms} ms`);
}

function binario(nombre) {
  const ruta = path.join(DIR_BINARIOS, nombre);
  if (!fs.existsSync(ruta)) throw new Error(`missing ${ruta}: build it, or point TAVELO_BIN_DIR at a build's bin folder`);
  return ruta;
}

function detener(proceso) {
  if (!proceso || proceso.exitCode !== null || proceso.signalCode) return Promise.resolve();
  return new Promise((resolver) => {
    proceso.once('exit', resolver);
    process.kill(proceso.pid, 'SIGTERM');
    setTimeout(() => proceso.exitCode === null && !proceso.signalCode && process.kill(proceso.pid, 'SIGKILL'), 3000).unref();
  });
}

// The back end on 127.0.0.1:8787 with a fresh data folder (kept across restarts of one environment),
// answering the pages served from `origenes` (the first builds its links back to the page).
// A benchmark may give it a data folder of its own (`datos`, kept by `borrar`) and another
// address (`escuchar`, port 0 for a free one); `url` is where it listens once started.
export class BackEnd {
  constructor(origenes = [URL_PAGINA], { datos, escuchar = '127.0.0.1:8787' } = {}) {
    this.origenes = origenes;
    this.propia = !datos;
    this.datos = datos ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tavelo-e2e-datos-'));
    this.escuchar = escuchar;
    this.url = `http://${escuchar}`;
    this.proceso = null;
  }

  async iniciar() {
    this.proceso = spawn(binario('tavelo-server'), [
      '--listen', this.escuchar, '--data', this.datos, '--seed-demo',
      ...this.origenes.flatMap((o) => ['--page-origin', o.replace(/\/$/, '')]),
    ], { env: { ...process.env, TAVELO_DEMO_PASSWORD: CONTRASENA_DEMO }, stdio: ['ignore', 'pipe', 'pipe'] });
    let salida = '';
    this.proceso.stdout.on('data', (t) => { salida += t; });
    await esperarLinea(this.proceso, /listening/i, 'tavelo-server');
    this.url = salida.match(/listening on (http:\/\/\S+)/)?.[1] ?? this.url;
  }

  detener() {
    return detener(this.proceso);
  }

  // The messages the back end wrote instead of sending them, oldest first.
  bandejaDeSalida() {
    const dir = path.join(this.datos, 'outbox');
    if (!fs.existsSync(dir)) return [];
    return fs.readdirSync(dir).sort().map((f) => JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8')));
  }

  borrar() {
    if (this.propia) fs.rmSync(this.datos, { recursive: true, force: true });
  }
}

// Everything one test file needs; `cerrar` stops it all.
export async function iniciarEntorno() {
  const backEnd = new BackEnd();
  await backEnd.iniciar();
  const origen = spawn(binario('tavelo-origin'), ['--port', '18470'], { stdio: ['ignore', 'pipe', 'pipe'] });
  origen.stdout.resume();
  origen.stderr.resume();
  await esperarPuerto(18470, origen, 'tavelo-origin');
  const perfil = fs.mkdtempSync(path.join(os.tmpdir(), 'tavelo-e2e-chromium-'));
  // Spanish, as the desktop window's engine is whatever the system's locale: the page writes
  // dates in the engine's default locale, day first in both.
  const navegador = await chromium.launchPersistentContext(perfil, {
    ...OPCIONES_CHROMIUM,
    viewport: { width: 1280, height: 800 },
    locale: 'es-ES',
  });
  navegador.setDefaultTimeout(PLAZO);
  navegador.setDefaultNavigationTimeout(PLAZO);
  // Files handed to inputs by path: a buffer would travel base64-encoded through the browser's
  // protocol, which takes minutes for megabytes on a loaded machine.
  const archivos = fs.mkdtempSync(path.join(os.tmpdir(), 'tavelo-e2e-archivos-'));
  let numeroArchivo = 0;
  const entorno = {
    backEnd,
    navegador,
    // Writes `contenido` to a file named `nombre` on disk and yields its path (a folder of its
    // own for each, so equal names never clash); removed by `cerrar`.
    archivoEnDisco(nombre, contenido) {
      numeroArchivo += 1;
      const carpeta = path.join(archivos, String(numeroArchivo));
      fs.mkdirSync(carpeta);
      const ruta = path.join(carpeta, nombre);
      fs.writeFileSync(ruta, contenido);
      return ruta;
    },
    // A page of the program as a first run shows it: the profile's storage is emptied first.
    async nuevaPagina() {
      const pagina = await navegador.newPage();
      pagina.on('pageerror', (e) => console.error('pageerror:', e.message));
      await pagina.goto(URL_PAGINA);
      await pagina.evaluate(() => { localStorage.clear(); sessionStorage.clear(); });
      await pagina.reload();
      return pagina;
    },
    // A fresh page already signed in as the given user, on the app shell.
    async paginaDe(email) {
      const pagina = await this.nuevaPagina();
      await entrar(pagina, email);
      return pagina;
    },
    async cerrar() {
      await navegador.close().catch(() => {});
      await detener(origen);
      await backEnd.detener();
      backEnd.borrar();
      fs.rmSync(perfil, { recursive: true, force: true });
      fs.rmSync(archivos, { recursive: true, force: true });
    },
  };
  return entorno;
}

// Signs in through the login form as a user would.
export async function iniciarSesion(pagina, email, password = CONTRASENA_DEMO) {
  await pagina.fill('#email', email);
  await pagina.fill('#password', password);
  await pagina.click('#login-form button[type="submit"]');
}

// Signs in and waits for the app shell.
export async function entrar(pagina, email) {
  await iniciarSesion(pagina, email);
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
}

// Screenshots for looking at a flow by eye, only when TAVELO_SHOTS_DIR names a folder.
export async function capturar(pagina, nombre) {
  const carpeta = process.env.TAVELO_SHOTS_DIR;
  if (carpeta) await pagina.screenshot({ path: path.join(carpeta, `${nombre}.png`) });
}

// Counts the `metodo` requests the page sends to URLs matching `patron` and holds the first one
// (every one with `todas`) until `soltar()` is called: a test clicks twice, then lets the first
// request go, so a second one sent by the second click is counted however fast the back end
// answers; or it ends a session while a request is held.
export async function retenerPrimera(pagina, metodo, patron, { todas = false } = {}) {
  const envios = [];
  let soltar;
  const suelta = new Promise((r) => { soltar = r; });
  await pagina.route(patron, async (ruta) => {
    if (ruta.request().method() !== metodo) return ruta.continue();
    envios.push(ruta.request().url());
    if (todas || envios.length === 1) await suelta;
    // The page may have aborted the request meanwhile.
    return ruta.continue().catch(() => {});
  });
  return { envios, soltar };
}

// Calls the back end directly (test set-up only), as the page would.
export async function api(ruta, { metodo = 'GET', token, json } = {}) {
  const headers = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (json !== undefined) headers['Content-Type'] = 'application/json';
  const r = await fetch(API + ruta, { method: metodo, headers, body: json === undefined ? undefined : JSON.stringify(json) });
  const texto = await r.text();
  let datos = null;
  try { datos = JSON.parse(texto); } catch { datos = texto; }
  return { status: r.status, datos };
}

export async function tokenDe(email, password = CONTRASENA_DEMO) {
  const r = await api('/auth/login', { metodo: 'POST', json: { email, password } });
  if (r.status !== 200) throw new Error(`login of ${email} refused: ${JSON.stringify(r.datos)}`);
  return r.datos.token;
}

// Imports `cuantos` residents into the admin's community through the CSV import (set-up of the
// tests at a large community's size), named `<nombre> 0`, `<nombre> 1`, ... with e-mails
// `<prefijo>0@demo.test`, ...
export async function importarVecinos(cuantos, nombre, prefijo) {
  const filas = Array.from({ length: cuantos }, (_, i) => `${nombre} ${i},${prefijo}${i}@demo.test,${(i % 12) + 1}º ${'ABCDEFGH'[i % 8]},vecino,Propietario`);
  const formulario = new FormData();
  formulario.append('archivo', new Blob([['nombre,email,piso,rol,nombre_contacto', ...filas].join('\n')], { type: 'text/csv' }), 'vecinos.csv');
  const r = await fetch(`${API}/vecinos/importar`, { method: 'POST', headers: { Authorization: `Bearer ${await tokenDe('admin@demo.test')}` }, body: formulario });
  if (r.status !== 200) throw new Error(`import refused: ${r.status} ${await r.text()}`);
}
