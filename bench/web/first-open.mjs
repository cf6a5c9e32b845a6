// First open of the page's views: the page of an earlier commit against this one, in rounds
// interleaved, a fresh headless Chromium context for each sign-in, one back end for both origins.
// (1) the back office's client list with 1,000 communities, from the click on its button to the
// next frame after its first card; (2) every view a role sees in the sidebar, from the click to
// the next frame after the view is shown and no longer marked busy (aria-busy="true", while its
// code loads). Timed inside the page, so the browser protocol's round trips do not count.
// Called by first-open.sh (it builds the binaries and holds the web lock).
import { parseArgs } from 'node:util';
import { BackEnd, PLAZO, entrar } from '../../e2e/lib/harness.js';
import { arrancarOrigen, esperarPuerto, lanzarChromium, mediana, p90 } from './login-lib.mjs';
import { comunidadesDeOperador, entrarConLista } from './render-lib.mjs';

const { values: op } = parseArgs({
  options: {
    rondas: { type: 'string', default: '5' },
    comunidades: { type: 'string', default: '1000' },
    antes: { type: 'string', default: 'before' },
    origen: { type: 'string' },
    'origen-antes': { type: 'string' },
  },
});
const RONDAS = Number(op.rondas);
const OBJETIVO = 100;
const ROLES = [
  { rol: 'resident', email: 'vecino1@demo.test' },
  { rol: 'president', email: 'presidente@demo.test' },
  { rol: 'administrator', email: 'admin@demo.test' },
  { rol: 'operator', email: 'operador@demo.test' },
];

const variantes = [
  { nombre: `page at ${op.antes}`, corto: op.antes, origen: op['origen-antes'], puerto: 18471 },
  { nombre: 'this page', corto: 'this page', origen: op.origen, puerto: 18470 },
];
for (const v of variantes) {
  v.url = `http://tavelo.localhost:${v.puerto}/`;
  v.oficina = [];
  v.vistas = new Map();
  v.errores = [];
}

// In the page: a synthetic click on `boton`, then the time until the next frame after `listo`
// holds (the first card `tarjeta` exists, or the view `vista` is shown and not busy).
async function medirClic(pagina, { boton, vista, tarjeta }) {
  return pagina.evaluate(async ({ boton, vista, tarjeta, plazo }) => {
    const siguienteFotograma = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const listo = () => {
      if (tarjeta) return document.querySelector(tarjeta) !== null;
      const v = document.getElementById(vista);
      return v !== null && v.checkVisibility() && v.getAttribute('aria-busy') !== 'true';
    };
    await siguienteFotograma();
    const t0 = performance.now();
    document.getElementById(boton).click();
    await new Promise((resolver, rechazar) => {
      if (listo()) { resolver(); return; }
      const fin = setTimeout(() => { obs.disconnect(); rechazar(new Error(`${tarjeta ?? vista} not ready ${plazo} ms after the click on ${boton}`)); }, plazo);
      const obs = new MutationObserver(() => {
        if (!listo()) return;
        obs.disconnect();
        clearTimeout(fin);
        resolver();
      });
      obs.observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'style', 'hidden', 'aria-busy'] });
    });
    await siguienteFotograma();
    return performance.now() - t0;
  }, { boton, vista, tarjeta, plazo: PLAZO });
}

// Waits until the page has had no request in flight for a while, so that what an earlier step
// started (the sign-in's loads, the last view's data) does not run into the next click.
const enVuelo = new WeakMap();
async function esperarQuietud(pagina, ms = 250) {
  const fin = Date.now() + PLAZO;
  let quieta = Date.now();
  while (Date.now() - quieta < ms) {
    if (Date.now() > fin) throw new Error(`requests still in flight after ${PLAZO} ms`);
    if (enVuelo.get(pagina) > 0) quieta = Date.now();
    await new Promise((r) => setTimeout(r, 25));
  }
}

// A fresh context on the variant's login screen, its requests in flight counted.
function entorno(navegador, v) {
  return {
    async nuevaPagina() {
      const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
      contexto.setDefaultTimeout(PLAZO);
      const pagina = await contexto.newPage();
      pagina.on('pageerror', (e) => v.errores.push(e.message));
      enVuelo.set(pagina, 0);
      pagina.on('request', () => enVuelo.set(pagina, enVuelo.get(pagina) + 1));
      for (const fin of ['requestfinished', 'requestfailed']) pagina.on(fin, () => enVuelo.set(pagina, enVuelo.get(pagina) - 1));
      await pagina.goto(v.url);
      return pagina;
    },
  };
}

async function primeraAperturaOficina(navegador, v, lista, anotar) {
  const pagina = await entrarConLista(entorno(navegador, v), { ruta: '**/api/master/comunidades', lista, email: 'operador@demo.test' });
  await esperarQuietud(pagina);
  const t = await medirClic(pagina, { boton: 'nav-master-comunidades', tarjeta: '#contenedor-master-comunidades article' });
  if (anotar) v.oficina.push(t);
  await pagina.context().close();
}

// Every sidebar view the role sees, in the sidebar's order, but the one the sign-in shows.
async function primerasAperturasDelRol(navegador, v, { rol, email }, anotar) {
  const pagina = await entorno(navegador, v).nuevaPagina();
  await entrar(pagina, email);
  await esperarQuietud(pagina);
  const { pestanas, inicial } = await pagina.evaluate(() => {
    const botones = [...document.querySelectorAll('#sidebar-app nav button[id^="nav-"]')].filter((b) => b.checkVisibility());
    const nombres = botones.map((b) => b.id.slice('nav-'.length));
    return { pestanas: nombres, inicial: nombres.filter((t) => document.getElementById(`view-${t}`)?.checkVisibility()) };
  });
  v.inicial ??= new Map();
  v.inicial.set(rol, inicial);
  for (const tab of pestanas.filter((t) => !inicial.includes(t))) {
    const t = await medirClic(pagina, { boton: `nav-${tab}`, vista: `view-${tab}` });
    if (anotar) {
      const clave = `${rol}\t${tab}`;
      if (!v.vistas.has(clave)) v.vistas.set(clave, []);
      v.vistas.get(clave).push(t);
    }
    await esperarQuietud(pagina);
  }
  await pagina.context().close();
}

// The back end with the demo communities, answering both origins.
const servidor = new BackEnd(variantes.map((v) => v.url));
const origenes = variantes.map((v) => arrancarOrigen(v.origen, v.puerto));
let navegador;
try {
  await servidor.iniciar();
  for (const v of variantes) await esperarPuerto(v.puerto);
  navegador = await lanzarChromium();
  const lista = comunidadesDeOperador(Number(op.comunidades));
  const escenarios = [
    (v, anotar) => primeraAperturaOficina(navegador, v, lista, anotar),
    ...ROLES.map((r) => (v, anotar) => primerasAperturasDelRol(navegador, v, r, anotar)),
  ];
  // Round 0 warms the browser process and the back end, unmeasured; the order flips every round.
  for (let i = 0; i <= RONDAS; i++) {
    for (const escenario of escenarios) {
      for (const v of (i % 2 ? [...variantes].reverse() : variantes)) await escenario(v, i > 0);
    }
    if (i > 0) process.stderr.write(`round ${i}/${RONDAS} done\n`);
  }

  const [antes, ahora] = variantes;
  const razon = (a, b) => `${(a / b).toFixed(2)}x`;
  const ms = (x) => x.toFixed(1);
  console.log(`\n1. Back office, first open of the client list with ${op.comunidades} communities: click to the next frame after the first card (ms, ${RONDAS} rounds)`);
  console.log(`${'variant'.padEnd(24)} ${'median'.padStart(8)} ${'p90'.padStart(8)}`);
  for (const v of variantes) console.log(`${v.nombre.padEnd(24)} ${ms(mediana(v.oficina)).padStart(8)} ${ms(p90(v.oficina)).padStart(8)}`);
  console.log(`this page / page at ${op.antes} (medians): ${razon(mediana(ahora.oficina), mediana(antes.oficina))}`);

  console.log(`\n2. First open of each sidebar view per role: click to the next frame with the view shown and not busy (median ms over ${RONDAS} rounds)`);
  console.log(`${'role'.padEnd(14)} ${'view'.padEnd(20)} ${antes.corto.padStart(10)} ${ahora.corto.padStart(10)} ${'ratio'.padStart(7)}`);
  const claves = [...new Set([...antes.vistas.keys(), ...ahora.vistas.keys()])];
  const med = (v, k) => (v.vistas.has(k) ? mediana(v.vistas.get(k)) : NaN);
  for (const k of claves) {
    const [rol, tab] = k.split('\t');
    const a = med(antes, k);
    const b = med(ahora, k);
    console.log(`${rol.padEnd(14)} ${tab.padEnd(20)} ${ms(a).padStart(10)} ${ms(b).padStart(10)} ${razon(b, a).padStart(7)}`);
  }
  for (const { rol } of ROLES) {
    const [a, b] = variantes.map((v) => (v.inicial?.get(rol) ?? []).join(', '));
    console.log(`  ${rol}: shown by the sign-in, not measured: ${a}${a === b ? '' : ` (this page: ${b})`}`);
  }
  for (const v of variantes) {
    const porVista = [...v.vistas].map(([k, t]) => ({ k: k.replace('\t', ' '), m: mediana(t), max: Math.max(...t) }));
    const peor = porVista.reduce((x, y) => (y.m > x.m ? y : x));
    const peorUna = porVista.reduce((x, y) => (y.max > x.max ? y : x));
    const lentas = porVista.filter((r) => r.m > OBJETIVO).map((r) => r.k);
    console.log(`${v.nombre}: worst view ${ms(peor.m)} ms median (${peor.k}); slowest single open ${ms(peorUna.max)} ms (${peorUna.k}); `
      + `views over ${OBJETIVO} ms median: ${lentas.length ? lentas.join(', ') : 'none'}`);
  }
  for (const v of variantes) {
    if (v.errores.length) console.log(`${v.nombre}: ${v.errores.length} page errors, first: ${v.errores[0]}`);
  }
} finally {
  await navegador?.close();
  for (const o of origenes) o.kill('SIGTERM');
  await servidor.detener();
  servidor.borrar();
}
