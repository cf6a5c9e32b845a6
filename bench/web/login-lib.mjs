// Shared steps of the login benchmarks (measure.mjs, startup.mjs): sizes of a built page as the
// host embeds it, origin servers for two builds, and the time from navigation to the painted
// login in a fresh headless Chromium context.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawn } from 'node:child_process';
import { chromium } from 'playwright-core';
import { OPCIONES_CHROMIUM, esperarHasta, puertoAbierto } from '../../e2e/lib/harness.js';

export function ficheros(dir, base = dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const ruta = path.join(dir, e.name);
    return e.isDirectory() ? ficheros(ruta, base) : [path.relative(base, ruta)];
  });
}

// Brotli with the settings the host's embedding uses (quality 11, 22-bit window).
export function brotli(datos) {
  return zlib.brotliCompressSync(datos, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_LGWIN]: 22, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: datos.length },
  }).length;
}

// Every file of a dist/ folder with its inflated and Brotli sizes, by path from the root.
export function tamanos(dist) {
  return new Map(ficheros(dist).sort().map((f) => {
    const datos = fs.readFileSync(path.join(dist, f));
    return [f, { crudo: datos.length, br: brotli(datos) }];
  }));
}

export function suma(filas) {
  return [...filas].reduce((a, r) => ({ crudo: a.crudo + r.crudo, br: a.br + r.br }), { crudo: 0, br: 0 });
}

export const kib = (n) => (n / 1024).toFixed(1);

export function tablaDeTamanos(dist, titulo) {
  const filas = tamanos(dist);
  console.log(`\n${titulo}\n${'file'.padEnd(52)} ${'inflated KiB'.padStart(12)} ${'brotli KiB'.padStart(10)}`);
  for (const [f, r] of filas) console.log(`${f.padEnd(52)} ${kib(r.crudo).padStart(12)} ${kib(r.br).padStart(10)}`);
  const total = suma(filas.values());
  console.log(`${'total'.padEnd(52)} ${kib(total.crudo).padStart(12)} ${kib(total.br).padStart(10)}`);
  return total;
}

export function arrancarOrigen(binario, puerto) {
  return spawn(binario, ['--port', String(puerto)], { stdio: 'ignore' });
}

export async function esperarPuerto(puerto) {
  if (!(await esperarHasta(() => puertoAbierto(puerto), { paso: 50 }))) throw new Error(`nothing listens on ${puerto}`);
}

export function lanzarChromium() {
  return chromium.launch(OPCIONES_CHROMIUM);
}

// Marks the first frame in which the login card is fully styled (fixed overlay, brand button),
// and the first frame after that in which the faces the login paints with (Inter 400 and 700,
// the solid icons) are loaded too.
const SONDA = `(() => {
  const caras = ['400 16px Inter', '700 16px Inter', '900 16px "Font Awesome 6 Free"'];
  const mirar = () => {
    const pantalla = document.getElementById('login-screen');
    const boton = document.querySelector('#login-form button[type="submit"]');
    const estilado = pantalla && boton && getComputedStyle(pantalla).position === 'fixed'
      && getComputedStyle(boton).backgroundColor === 'rgb(0, 61, 128)';
    if (estilado && window.__pintado === undefined) requestAnimationFrame(() => { window.__pintado = performance.now(); });
    if (estilado && caras.every((c) => document.fonts.check(c))) {
      requestAnimationFrame(() => { window.__conFuentes = performance.now(); });
      return;
    }
    requestAnimationFrame(mirar);
  };
  requestAnimationFrame(mirar);
})();`;

// One navigation in a fresh context. Painted: the later of the first contentful paint and the
// first fully styled frame (text may still be in a fallback face); `conFuentes`: also in its own.
export async function medirLogin(navegador, url) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
  await contexto.addInitScript(SONDA);
  const pagina = await contexto.newPage();
  await pagina.goto(url);
  await pagina.waitForFunction(() => window.__conFuentes !== undefined, null, { timeout: 10000 });
  const r = await pagina.evaluate(() => ({
    pintado: window.__pintado,
    conFuentes: window.__conFuentes,
    fcp: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
  }));
  await contexto.close();
  return { ...r, pintado: Math.max(r.pintado, r.fcp || 0), conFuentes: Math.max(r.conFuentes, r.fcp || 0) };
}

// The files the login screen loads by itself, once the page is quiet, as paths in dist/.
export async function ficherosDelLogin(navegador, url) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
  const pagina = await contexto.newPage();
  const rutas = new Set();
  pagina.on('requestfinished', (r) => {
    const u = new URL(r.url());
    if (u.origin === new URL(url).origin) rutas.add(u.pathname === '/' ? 'index.html' : u.pathname.slice(1));
  });
  await pagina.goto(url, { waitUntil: 'networkidle' });
  await pagina.locator('#login-form button[type="submit"]').waitFor({ state: 'visible' });
  await pagina.evaluate(() => document.fonts.ready);
  await contexto.close();
  return [...rutas].sort();
}

export const mediana = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
export const p90 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length * 0.9)]; };

// Measures the variants in `rondas` interleaved rounds (the order flips every round), after one
// unmeasured visit each to warm the browser process. Fills each variant's `t`, `fuentes`, `fcp`.
export async function rondasAlternas(navegador, variantes, rondas) {
  for (const v of variantes) await medirLogin(navegador, v.url);
  for (let i = 0; i < rondas; i++) {
    for (const v of (i % 2 ? [...variantes].reverse() : variantes)) {
      const r = await medirLogin(navegador, v.url);
      (v.t ??= []).push(r.pintado);
      (v.fuentes ??= []).push(r.conFuentes);
      (v.fcp ??= []).push(r.fcp);
    }
  }
}
