// Rendering of the incident list with 2,000 incidents in the built page, in headless Chromium:
// chips and counters, the sidebar pill, the filter and the cards, then style and layout.
// Run through incidents-render.sh (it builds the binaries and holds the web lock).
import { parseArgs } from 'node:util';
import { iniciarEntorno, api, tokenDe } from '../../e2e/lib/harness.js';
import { abrirVistaConLista, resumen, medirDesplazamiento, lineaDesplazamiento } from './render-lib.mjs';

const { values: op } = parseArgs({
  options: {
    incidencias: { type: 'string', default: '2000' },
    rondas: { type: 'string', default: '30' },
  },
});
const TOTAL = Number(op.incidencias);
const RONDAS = Number(op.rondas);
const ESTADOS = ['pendiente', 'pendiente', 'en_proceso', 'solucionado', 'resuelto', 'archivada'];
const FILTROS = ['todas', 'pendiente', 'en_proceso', 'solucionado'];

// A community with a long history: every state, texts of ordinary length, a photo on one in four.
function incidencias(fotoUrl) {
  return Array.from({ length: TOTAL }, (_, i) => ({
    id: i + 1,
    titulo: `Incidencia ${i + 1}: luz del portal ${i % 7} fundida`,
    descripcion: 'La lámpara junto a la puerta no enciende desde ayer por la noche.\nSe ha avisado al portero.',
    estado: ESTADOS[i % ESTADOS.length],
    foto_url: i % 4 === 0 ? fotoUrl : null,
    autor: i % 9 === 0 ? null : `Vecino ${i % 40}`,
    puerta: `${(i % 8) + 1}º ${'ABCD'[i % 4]}`,
    fecha_creacion: new Date(Date.UTC(2025, 0, 1) - i * 3600e3).toISOString(),
    usuario_id: (i % 40) + 1,
  }));
}

const entorno = await iniciarEntorno();
try {
  const { datos } = await api('/incidencias', { token: await tokenDe('vecino1@demo.test') });
  const foto = datos.find((i) => i.foto_url)?.foto_url ?? null;
  const lista = incidencias(foto);
  const pagina = await abrirVistaConLista(entorno, {
    ruta: '**/api/incidencias', lista, email: 'vecino1@demo.test', nav: '#nav-incidencias', tarjeta: '#contenedor-incidencias article',
  });

  // One render: the synchronous work plus the style and layout it causes; and, apart, the time
  // until the next frame has been produced.
  const tiempos = await pagina.evaluate(async ({ filtros, rondas }) => {
    const siguienteFotograma = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const salida = Object.fromEntries(filtros.map((f) => [f, { render: [], fotograma: [] }]));
    for (let i = 0; i < rondas; i += 1) {
      for (const f of filtros) {
        await siguienteFotograma();
        const t0 = performance.now();
        window.cambiarFiltroIncidencias(f);
        void document.getElementById('contenedor-incidencias').offsetHeight;
        const t1 = performance.now();
        await siguienteFotograma();
        salida[f].render.push(t1 - t0);
        salida[f].fotograma.push(performance.now() - t0);
      }
    }
    return salida;
  }, { filtros: FILTROS, rondas: RONDAS });

  // Scrolling to the end under "todas" draws the rest batch by batch; each batch is timed too.
  const desplazamiento = await medirDesplazamiento(pagina, 'contenedor-incidencias', TOTAL, 'cambiarFiltroIncidencias', 'todas');
  const chips = await pagina.locator('#filtros-incidencias button').allTextContents();

  console.log(`incident list, ${TOTAL} incidents, ${RONDAS} rounds per filter, headless Chromium`);
  console.log(`chips: ${chips.join(' | ')}`);
  console.log(`${'filter'.padEnd(12)}   render ms (median / p95 / max)   to next frame ms (median / p95)`);
  for (const f of FILTROS) {
    const r = resumen(tiempos[f].render);
    const q = resumen(tiempos[f].fotograma);
    console.log(`${f.padEnd(12)}   ${r.mediana.toFixed(1).padStart(6)} / ${r.p95.toFixed(1).padStart(6)} / ${r.max.toFixed(1).padStart(6)}        ${q.mediana.toFixed(1).padStart(6)} / ${q.p95.toFixed(1).padStart(6)}`);
  }
  console.log(lineaDesplazamiento('todas', desplazamiento));
  await pagina.close();
} finally {
  await entorno.cerrar();
}
