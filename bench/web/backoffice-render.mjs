// Rendering of the back-office community list with 1,000 client communities in the built page,
// in headless Chromium: the grid under each state filter and the renewals list (first batch), each
// with the style and layout it causes, then the later batches while scrolling to the end.
// Run through backoffice-render.sh (it builds the binaries and holds the web lock).
import { parseArgs } from 'node:util';
import { iniciarEntorno } from '../../e2e/lib/harness.js';
import { comunidadesDeOperador, entrarConLista, resumen, medirDesplazamiento, lineaDesplazamiento } from './render-lib.mjs';

const { values: op } = parseArgs({
  options: {
    comunidades: { type: 'string', default: '1000' },
    rondas: { type: 'string', default: '30' },
  },
});
const TOTAL = Number(op.comunidades);
const RONDAS = Number(op.rondas);
const FILTROS = ['todas', 'activa', 'en_prueba', 'suspendida', 'pago_pendiente'];

const entorno = await iniciarEntorno();
try {
  const lista = comunidadesDeOperador(TOTAL);
  const pagina = await entrarConLista(entorno, { ruta: '**/api/master/comunidades', lista, email: 'operador@demo.test' });
  await pagina.click('#nav-master-comunidades');
  await pagina.waitForFunction((n) => document.querySelectorAll('#contenedor-master-comunidades article').length > 0
    && document.querySelectorAll('#select-comunidad-activa option').length === n, TOTAL);

  // One render: the synchronous work plus the style and layout it causes; and, apart, the time
  // until the next frame has been produced.
  const tiempos = await pagina.evaluate(async ({ filtros, rondas }) => {
    const siguienteFotograma = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const medir = async (salida, clave, accion, contenedor) => {
      await siguienteFotograma();
      const t0 = performance.now();
      accion();
      void document.getElementById(contenedor).offsetHeight;
      const t1 = performance.now();
      await siguienteFotograma();
      salida[clave] ??= { render: [], fotograma: [], tarjetas: 0 };
      salida[clave].render.push(t1 - t0);
      salida[clave].fotograma.push(performance.now() - t0);
      salida[clave].tarjetas = document.getElementById(contenedor).children.length;
    };
    const salida = {};
    for (let i = 0; i < rondas; i += 1) {
      for (const f of filtros) {
        await medir(salida, f, () => window.cambiarFiltroEstadoMaster(f), 'contenedor-master-comunidades');
      }
    }
    window.cambiarFiltroEstadoMaster('todas');
    window.switchMasterSubtab('vencimientos');
    for (let i = 0; i < rondas; i += 1) {
      await medir(salida, 'renovaciones', () => window.switchMasterSubtab('vencimientos'), 'contenedor-master-vencimientos');
    }
    window.switchMasterSubtab('comunidades');
    return salida;
  }, { filtros: FILTROS, rondas: RONDAS });

  // Scrolling to the end under "todas" draws the rest batch by batch; each batch is timed too.
  const desplazamiento = await medirDesplazamiento(pagina, 'contenedor-master-comunidades', TOTAL, 'cambiarFiltroEstadoMaster', 'todas');

  console.log(`back-office list, ${TOTAL} communities, ${RONDAS} rounds each, headless Chromium; load average ${(await import('node:os')).loadavg().map((x) => x.toFixed(2)).join(' ')}`);
  console.log(`${'list'.padEnd(16)} cards   render ms (median / p95 / max)   to next frame ms (median / p95)`);
  for (const [clave, t] of Object.entries(tiempos)) {
    const r = resumen(t.render);
    const q = resumen(t.fotograma);
    console.log(`${clave.padEnd(16)} ${String(t.tarjetas).padStart(5)}   ${r.mediana.toFixed(1).padStart(6)} / ${r.p95.toFixed(1).padStart(6)} / ${r.max.toFixed(1).padStart(6)}        ${q.mediana.toFixed(1).padStart(6)} / ${q.p95.toFixed(1).padStart(6)}`);
  }
  console.log(lineaDesplazamiento('todas', desplazamiento));
  await pagina.close();
} finally {
  await entorno.cerrar();
}
