// The page of an earlier commit against this one: what the login screen loads and what the
// host embeds, and the time from navigation to the painted login, in interleaved rounds;
// called by startup.sh.
import { parseArgs } from 'node:util';
import {
  tamanos, suma, kib, arrancarOrigen, esperarPuerto, lanzarChromium, ficherosDelLogin, rondasAlternas, mediana, p90,
} from './login-lib.mjs';

const { values: op } = parseArgs({
  options: {
    rondas: { type: 'string', default: '15' },
    antes: { type: 'string', default: 'before' },
    origen: { type: 'string' },
    'origen-antes': { type: 'string' },
    dist: { type: 'string' },
    'dist-antes': { type: 'string' },
  },
});

const variantes = [
  { nombre: `page at ${op.antes}`, origen: op['origen-antes'], dist: op['dist-antes'], puerto: 18471 },
  { nombre: 'this page', origen: op.origen, dist: op.dist, puerto: 18470 },
];
const origenes = variantes.map((v) => arrancarOrigen(v.origen, v.puerto));
try {
  for (const v of variantes) {
    await esperarPuerto(v.puerto);
    v.url = `http://tavelo.localhost:${v.puerto}/`;
    v.tamanos = tamanos(v.dist);
  }
  const navegador = await lanzarChromium();
  for (const v of variantes) {
    const login = await ficherosDelLogin(navegador, v.url);
    const fuera = login.filter((f) => !v.tamanos.has(f));
    if (fuera.length) throw new Error(`${v.nombre}: the login loads files that are not in dist/: ${fuera.join(', ')}`);
    v.login = login.map((f) => ({ f, ...v.tamanos.get(f) }));
  }
  const rondas = Number(op.rondas);
  await rondasAlternas(navegador, variantes, rondas);
  await navegador.close();

  for (const v of variantes) {
    console.log(`\n${v.nombre}: what the login screen loads${' '.repeat(Math.max(1, 30 - v.nombre.length))}${'inflated KiB'.padStart(12)} ${'brotli KiB'.padStart(10)}`);
    for (const r of v.login) console.log(`  ${r.f.padEnd(58)} ${kib(r.crudo).padStart(12)} ${kib(r.br).padStart(10)}`);
    const l = suma(v.login);
    const t = suma(v.tamanos.values());
    console.log(`  ${'login total'.padEnd(58)} ${kib(l.crudo).padStart(12)} ${kib(l.br).padStart(10)}`);
    console.log(`  ${'embedded total (every file of dist/)'.padEnd(58)} ${kib(t.crudo).padStart(12)} ${kib(t.br).padStart(10)}`);
    v.totalLogin = l;
    v.total = t;
  }

  console.log(`\nNavigation to the painted login, fresh context each, ${rondas} rounds interleaved (ms)`);
  console.log(`${'variant'.padEnd(24)} ${'median'.padStart(8)} ${'p90'.padStart(8)} ${'FCP med'.padStart(8)} ${'+fonts med'.padStart(11)}`);
  for (const v of variantes) {
    console.log(`${v.nombre.padEnd(24)} ${mediana(v.t).toFixed(1).padStart(8)} ${p90(v.t).toFixed(1).padStart(8)} ${mediana(v.fcp).toFixed(1).padStart(8)} ${mediana(v.fuentes).toFixed(1).padStart(11)}`);
  }
  const [antes, ahora] = variantes;
  const razon = (a, b) => (a / b).toFixed(2);
  console.log(`\nthis page / page at ${op.antes} (medians):`);
  console.log(`  painted login          ${razon(mediana(ahora.t), mediana(antes.t))}x`);
  console.log(`  painted in its fonts   ${razon(mediana(ahora.fuentes), mediana(antes.fuentes))}x`);
  console.log(`  login transfer         ${kib(ahora.totalLogin.br)} KiB brotli against ${kib(antes.totalLogin.br)} (${razon(ahora.totalLogin.br, antes.totalLogin.br)}x)`);
  console.log(`  embedded total         ${kib(ahora.total.br)} KiB brotli / ${kib(ahora.total.crudo)} KiB inflated against ${kib(antes.total.br)} / ${kib(antes.total.crudo)}`);
} finally {
  for (const o of origenes) o.kill('SIGTERM');
}
