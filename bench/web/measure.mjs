// Sizes of the embedded web files and paint times of the login screen; called by run.sh.
import { parseArgs } from 'node:util';
import { tablaDeTamanos, arrancarOrigen, esperarPuerto, lanzarChromium, rondasAlternas, mediana, p90 } from './login-lib.mjs';

const { values: op } = parseArgs({
  options: {
    rondas: { type: 'string', default: '25' },
    origen: { type: 'string' },
    'origen-runtime': { type: 'string' },
    dist: { type: 'string' },
    'dist-runtime': { type: 'string' },
  },
});

const compilado = tablaDeTamanos(op.dist, 'Embedded web files (compiled Tailwind)');
const runtime = tablaDeTamanos(op['dist-runtime'], 'Same page with the Tailwind browser runtime');

const origenes = [arrancarOrigen(op.origen, 18470), arrancarOrigen(op['origen-runtime'], 18471)];
try {
  await esperarPuerto(18470);
  await esperarPuerto(18471);
  const navegador = await lanzarChromium();
  const variantes = [
    { nombre: 'compiled CSS (the build)', url: 'http://tavelo.localhost:18470/' },
    { nombre: 'Tailwind browser runtime', url: 'http://tavelo.localhost:18471/' },
  ];
  const rondas = Number(op.rondas);
  await rondasAlternas(navegador, variantes, rondas);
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
