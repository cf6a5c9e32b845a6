// Sizes of the embedded web files and paint times of the login screen; called by run.sh.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import net from 'node:net';
import { spawn, execFileSync } from 'node:child_process';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';

const { values: op } = parseArgs({
  options: {
    rondas: { type: 'string', default: '25' },
    origen: { type: 'string' },
    'origen-runtime': { type: 'string' },
    dist: { type: 'string' },
    'dist-runtime': { type: 'string' },
  },
});

function ficheros(dir, base = dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const ruta = path.join(dir, e.name);
    return e.isDirectory() ? ficheros(ruta, base) : [path.relative(base, ruta)];
  });
}

// Brotli with the settings the host's embedding uses (quality 11, 22-bit window).
function brotli(datos) {
  return zlib.brotliCompressSync(datos, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_LGWIN]: 22, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: datos.length },
  }).length;
}

function tablaDeTamanos(dist, titulo) {
  const filas = ficheros(dist).sort().map((f) => {
    const datos = fs.readFileSync(path.join(dist, f));
    return { f, crudo: datos.length, br: brotli(datos) };
  });
  const kb = (n) => (n / 1024).toFixed(1).padStart(8);
  console.log(`\n${titulo}\n${'file'.padEnd(52)} ${'inflated KiB'.padStart(12)} ${'brotli KiB'.padStart(10)}`);
  for (const r of filas) console.log(`${r.f.padEnd(52)} ${kb(r.crudo).padStart(12)} ${kb(r.br).padStart(10)}`);
  const total = filas.reduce((a, r) => ({ crudo: a.crudo + r.crudo, br: a.br + r.br }), { crudo: 0, br: 0 });
  console.log(`${'total'.padEnd(52)} ${kb(total.crudo).padStart(12)} ${kb(total.br).padStart(10)}`);
  return total;
}

function arrancarOrigen(binario, puerto) {
  const p = spawn(binario, ['--port', String(puerto)], { stdio: 'ignore' });
  return p;
}

async function esperarPuerto(puerto) {
  for (let i = 0; i < 200; i++) {
    const ok = await new Promise((r) => {
      const s = net.connect(puerto, '127.0.0.1');
      s.once('connect', () => { s.destroy(); r(true); });
      s.once('error', () => r(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`nothing listens on ${puerto}`);
}

// Marks the first frame in which the login card is fully styled (fixed overlay, brand button).
const SONDA = `(() => {
  const mirar = () => {
    const pantalla = document.getElementById('login-screen');
    const boton = document.querySelector('#login-form button[type="submit"]');
    if (pantalla && boton && getComputedStyle(pantalla).position === 'fixed'
        && getComputedStyle(boton).backgroundColor === 'rgb(0, 61, 128)') {
      requestAnimationFrame(() => { window.__pintado = performance.now(); });
      return;
    }
    requestAnimationFrame(mirar);
  };
  requestAnimationFrame(mirar);
})();`;

async function medir(navegador, url) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
  await contexto.addInitScript(SONDA);
  const pagina = await contexto.newPage();
  await pagina.goto(url);
  await pagina.waitForFunction(() => window.__pintado !== undefined, null, { timeout: 10000 });
  const r = await pagina.evaluate(() => ({
    pintado: window.__pintado,
    fcp: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
  }));
  await contexto.close();
  return r;
}

const mediana = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const p90 = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length * 0.9)]; };

const compilado = tablaDeTamanos(op.dist, 'Embedded web files (compiled Tailwind)');
const runtime = tablaDeTamanos(op['dist-runtime'], 'Same page with the Tailwind browser runtime');

const origenes = [arrancarOrigen(op.origen, 18470), arrancarOrigen(op['origen-runtime'], 18471)];
try {
  await esperarPuerto(18470);
  await esperarPuerto(18471);
  const navegador = await chromium.launch({
    executablePath: execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const variantes = [
    { nombre: 'compiled CSS (the build)', url: 'http://tavelo.localhost:18470/', t: [], fcp: [] },
    { nombre: 'Tailwind browser runtime', url: 'http://tavelo.localhost:18471/', t: [], fcp: [] },
  ];
  for (const v of variantes) await medir(navegador, v.url); // warm the browser process
  const rondas = Number(op.rondas);
  for (let i = 0; i < rondas; i++) {
    for (const v of (i % 2 ? [...variantes].reverse() : variantes)) {
      const r = await medir(navegador, v.url);
      // Painted: the later of the first contentful paint and the first fully styled frame.
      v.t.push(Math.max(r.pintado, r.fcp || 0));
      v.fcp.push(r.fcp);
    }
  }
  await navegador.close();
  console.log(`\nNavigation to login screen painted, fresh context each, ${rondas} rounds interleaved (ms)`);
  console.log(`${'variant'.padEnd(28)} ${'median'.padStart(8)} ${'p90'.padStart(8)} ${'FCP med'.padStart(8)}`);
  for (const v of variantes) {
    console.log(`${v.nombre.padEnd(28)} ${mediana(v.t).toFixed(1).padStart(8)} ${p90(v.t).toFixed(1).padStart(8)} ${mediana(v.fcp).toFixed(1).padStart(8)}`);
  }
  console.log(`runtime / compiled (median): ${(mediana(variantes[1].t) / mediana(variantes[0].t)).toFixed(2)}x`);
  console.log(`size: compiled ${(compilado.br / 1024).toFixed(1)} KiB brotli / ${(compilado.crudo / 1024).toFixed(1)} KiB inflated; runtime variant ${(runtime.br / 1024).toFixed(1)} / ${(runtime.crudo / 1024).toFixed(1)} KiB`);
} finally {
  for (const o of origenes) o.kill('SIGTERM');
}
