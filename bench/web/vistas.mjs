// Every view, sub-tab and search keystroke of each role, on the demo data and at a large
// customer's size, in headless Chromium and in the desktop engine (WebKitGTK under Xvfb). The
// measuring runs inside the page (vistas-en-pagina.js), the same script in both engines; this
// file starts the back end and the origin, drives the runs and prints the tables.
// Called by vistas.sh (it builds the binaries, holds the web lock and starts the display).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import { BackEnd, CONTRASENA_DEMO, URL_PAGINA, PLAZO } from '../../e2e/lib/harness.js';
import { arrancarOrigen, esperarPuerto, lanzarChromium, mediana } from './login-lib.mjs';
import { carpetaGrande, copiaDe } from './sembrar-grande.mjs';

const { values: op } = parseArgs({
  options: {
    rondas: { type: 'string', default: '3' },
    'rondas-ventana': { type: 'string', default: '1' },
    origen: { type: 'string' },
    ventana: { type: 'string' },
    build: { type: 'string' },
    solo: { type: 'string' },
  },
});
const RONDAS = Number(op.rondas);
const RONDAS_VENTANA = Number(op['rondas-ventana']);
const ESCENARIO = path.join(path.dirname(fileURLToPath(import.meta.url)), 'vistas-en-pagina.js');
const ROLES = [
  { rol: 'resident', email: 'vecino1@demo.test' },
  { rol: 'president', email: 'presidente@demo.test' },
  { rol: 'admin', email: 'admin@demo.test' },
  { rol: 'operator', email: 'operador@demo.test' },
].filter((r) => !op.solo || op.solo.split(',').includes(r.rol));
// What is typed into each search box: the first keys match nearly every record, the last few.
const PALABRAS = {
  'input-buscar-vecinos': 'martín gil',
  'input-busqueda-facturas': 'cuota saas tavelo (estándar) - periodo 12',
  'input-busqueda-emisiones': 'comunidad cliente 12',
  'input-busqueda-master': 'comunidad cliente 12',
  'search-consultas': 'consulta 12',
};
const LIMITE_TECLA = 100;
const LIMITE_VENTANA = 2000;
const limite = (demo) => Math.max(5 * demo, 250);
const carga = () => os.loadavg()[0].toFixed(2);

function anotar(destino, rol, { filas, teclas }) {
  for (const f of filas) {
    const k = `${rol}\t${f.vista}`;
    if (!destino.vistas.has(k)) destino.vistas.set(k, []);
    destino.vistas.get(k).push(f);
  }
  for (const t of teclas) {
    const k = `${rol}\t${t.campo}`;
    if (!destino.teclas.has(k)) destino.teclas.set(k, []);
    destino.teclas.get(k).push(t);
  }
}

async function conServidores(datos, fn) {
  const servidor = new BackEnd(undefined, datos ? { datos } : {});
  const origen = arrancarOrigen(op.origen, 18470);
  try {
    await servidor.iniciar();
    await esperarPuerto(18470);
    return await fn();
  } finally {
    origen.kill('SIGTERM');
    await servidor.detener();
    servidor.borrar();
  }
}

async function medirEnChromium(datos, etiqueta) {
  const r = { vistas: new Map(), teclas: new Map(), errores: [], cargas: [carga()] };
  await conServidores(datos, async () => {
    const navegador = await lanzarChromium();
    try {
      for (let i = 0; i < RONDAS; i++) {
        for (const { rol, email } of ROLES) {
          const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
          contexto.setDefaultTimeout(PLAZO);
          await contexto.addInitScript({ path: ESCENARIO });
          const pagina = await contexto.newPage();
          pagina.on('pageerror', (e) => r.errores.push(`${rol}: ${e.message}`));
          await pagina.goto(URL_PAGINA);
          const res = await pagina.evaluate((p) => window.__medirVistas(p), { email, clave: CONTRASENA_DEMO, palabras: PALABRAS });
          r.errores.push(...res.errores.map((e) => `${rol}: ${e}`));
          anotar(r, rol, res);
          await contexto.close();
          process.stderr.write(`${etiqueta}: round ${i + 1}/${RONDAS}, ${rol} done (load ${carga()})\n`);
        }
      }
    } finally {
      await navegador.close();
    }
  });
  r.cargas.push(carga());
  return r;
}

function correrSonda(params) {
  return new Promise((resolver, rechazar) => {
    const p = spawn(op.ventana, [URL_PAGINA, ESCENARIO, JSON.stringify(params), '1500'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let salida = '';
    let errores = '';
    p.stdout.on('data', (t) => { salida += t; });
    p.stderr.on('data', (t) => { errores += t; });
    p.on('exit', (codigo) => {
      const linea = salida.trim().split('\n').pop();
      try {
        const r = JSON.parse(linea);
        if (r.error) rechazar(new Error(r.error));
        else resolver(r);
      } catch {
        rechazar(new Error(`the window probe ended with ${codigo} without a report:\n${errores.slice(-2000)}`));
      }
    });
  });
}

async function medirEnVentana(datos, etiqueta) {
  const r = { vistas: new Map(), teclas: new Map(), errores: [], cargas: [carga()] };
  await conServidores(datos, async () => {
    for (let i = 0; i < RONDAS_VENTANA; i++) {
      for (const { rol, email } of ROLES) {
        const res = await correrSonda({ email, clave: CONTRASENA_DEMO, palabras: PALABRAS, plazo: 600000 });
        r.errores.push(...res.errores.map((e) => `${rol}: ${e}`));
        anotar(r, rol, res);
        process.stderr.write(`${etiqueta}: round ${i + 1}/${RONDAS_VENTANA}, ${rol} done (load ${carga()})\n`);
      }
    }
  });
  r.cargas.push(carga());
  return r;
}

const build = op.build;
const grande = await carpetaGrande(build, { informar: (t) => process.stderr.write(`seeding: ${t}\n`) });
const copia = () => copiaDe(grande);
const conCopia = async (fn) => {
  const c = copia();
  try {
    return await fn(c);
  } finally {
    fs.rmSync(c, { recursive: true, force: true });
  }
};

const demo = await medirEnChromium(null, 'Chromium, demo');
const grandeChromium = await conCopia((c) => medirEnChromium(c, 'Chromium, large'));
const ventana = op.ventana ? await conCopia((c) => medirEnVentana(c, 'window, large')) : null;

// ---- tables ----
const ms = (x) => (Number.isFinite(x) ? x.toFixed(0) : '—');
const med = (lista, campo) => (lista?.length ? mediana(lista.map((x) => x[campo])) : NaN);
const maximo = (lista, campo) => (lista?.length ? Math.max(...lista.map((x) => x[campo])) : NaN);
const agotado = (lista) => (lista?.some((x) => x.agotado) ? ' (timed out)' : '');

console.log(`\nViews and sub-tabs: click to the first frame after the view's last change (ms); median of ${RONDAS} Chromium rounds, ${RONDAS_VENTANA} window round(s).`);
console.log(`"stall" is the longest gap between two frames meanwhile; "elements" counts the page's elements afterwards; the limit is max(5 x demo, 250 ms) in Chromium and ${LIMITE_VENTANA} ms in the window.`);
console.log(`load average (1 min) at start / end: demo ${demo.cargas.join(' / ')}, large ${grandeChromium.cargas.join(' / ')}${ventana ? `, window ${ventana.cargas.join(' / ')}` : ''}; ${os.cpus().length} cores`);
const cab = `${'role'.padEnd(10)} ${'view'.padEnd(52)} ${'demo'.padStart(7)} ${'large'.padStart(7)} ${'stall'.padStart(6)} ${'elements'.padStart(8)} ${'window'.padStart(7)} ${'w.stall'.padStart(7)}  verdict`;
console.log(cab);
const claves = [...new Set([...demo.vistas.keys(), ...grandeChromium.vistas.keys(), ...(ventana?.vistas.keys() ?? [])])];
const fallos = [];
for (const k of claves) {
  const [rol, vista] = k.split('\t');
  const d = med(demo.vistas.get(k), 'ms');
  const g = med(grandeChromium.vistas.get(k), 'ms');
  const p = med(grandeChromium.vistas.get(k), 'pausa');
  const e = med(grandeChromium.vistas.get(k), 'elementos');
  const w = med(ventana?.vistas.get(k), 'ms');
  const wp = med(ventana?.vistas.get(k), 'pausa');
  const malo = [];
  if (Number.isFinite(g) && Number.isFinite(d) && g > limite(d)) malo.push(`large > ${ms(limite(d))}`);
  if (Number.isFinite(w) && w > LIMITE_VENTANA) malo.push(`window > ${LIMITE_VENTANA}`);
  const veredicto = malo.length ? `SLOW: ${malo.join(', ')}` : 'ok';
  if (malo.length) fallos.push(`${rol} ${vista}`);
  console.log(`${rol.padEnd(10)} ${vista.padEnd(52)} ${ms(d).padStart(7)} ${ms(g).padStart(7)} ${ms(p).padStart(6)} ${ms(e).padStart(8)} ${ms(w).padStart(7)} ${ms(wp).padStart(7)}  ${veredicto}${agotado(grandeChromium.vistas.get(k))}${agotado(ventana?.vistas.get(k))}`);
}

console.log(`\nSearch keystrokes: input to the next frame (ms, slowest key of the word, median over rounds); "result" is the last key to the list drawn; "stall" the longest frame gap while typing. Limit ${LIMITE_TECLA} ms a key.`);
console.log(`${'role'.padEnd(10)} ${'field'.padEnd(26)} ${'keys'.padStart(4)} ${'demo'.padStart(6)} ${'large'.padStart(6)} ${'result'.padStart(7)} ${'stall'.padStart(6)} ${'window'.padStart(7)} ${'w.stall'.padStart(7)}  verdict`);
const clavesT = [...new Set([...demo.teclas.keys(), ...grandeChromium.teclas.keys(), ...(ventana?.teclas.keys() ?? [])])];
const peorTecla = (lista) => (lista?.length ? mediana(lista.map((x) => Math.max(...x.teclas))) : NaN);
for (const k of clavesT) {
  const [rol, campo] = k.split('\t');
  const g = grandeChromium.teclas.get(k);
  // Keys typed: the whole word, or up to the first that took over 5 s.
  const tecleadas = Math.min(...(g ?? demo.teclas.get(k) ?? [{ teclas: [] }]).map((x) => x.teclas.length));
  const lg = peorTecla(g);
  const pg = med(g, 'pausa');
  const veredicto = Number.isFinite(lg) && Math.max(lg, pg) > LIMITE_TECLA ? `SLOW: over ${LIMITE_TECLA} ms` : 'ok';
  if (veredicto !== 'ok') fallos.push(`${rol} ${campo} keys`);
  console.log(`${rol.padEnd(10)} ${campo.padEnd(26)} ${String(tecleadas).padStart(4)} ${ms(peorTecla(demo.teclas.get(k))).padStart(6)} ${ms(lg).padStart(6)} ${ms(med(g, 'resultado')).padStart(7)} ${ms(pg).padStart(6)} ${ms(peorTecla(ventana?.teclas.get(k))).padStart(7)} ${ms(med(ventana?.teclas.get(k), 'pausa')).padStart(7)}  ${veredicto}`);
}
console.log(`\n${fallos.length ? `over the limits: ${fallos.join('; ')}` : 'every view and key within its limit'}`);
for (const [nombre, r] of [['demo', demo], ['large', grandeChromium], ['window', ventana]]) {
  const unicos = [...new Set(r?.errores ?? [])];
  if (unicos.length) console.log(`${nombre}: ${unicos.length} page errors, first: ${unicos[0]}`);
}
void maximo;
