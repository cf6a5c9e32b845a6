// One search keystroke in the queries view with 2,000 queries, in the built page, in headless
// Chromium: the filter over question, author and answer, then the cards, style and layout.
// Run through queries-search.sh (it builds the binaries and holds the web lock).
import { parseArgs } from 'node:util';
import { iniciarEntorno, iniciarSesion } from '../../e2e/lib/harness.js';

const { values: op } = parseArgs({
  options: {
    consultas: { type: 'string', default: '2000' },
    rondas: { type: 'string', default: '20' },
  },
});
const TOTAL = Number(op.consultas);
const RONDAS = Number(op.rondas);

// A community with years of questions: half answered, a third private, texts of ordinary length.
const TEMAS = ['agua', 'garaje', 'ascensor', 'piscina', 'recibo', 'derrama', 'portal', 'jardín', 'ruido', 'llaves'];
function consultas() {
  return Array.from({ length: TOTAL }, (_, i) => {
    const tema = TEMAS[i % TEMAS.length];
    const respondida = i % 2 === 0;
    return {
      id: i + 1,
      titulo: `Consulta ${i + 1} sobre el ${tema}`,
      mensaje: `Buenos días, quería saber qué pasa con el ${tema} del bloque ${i % 4}. Gracias.\nUn saludo.`,
      autor: `Vecino ${i % 60}`,
      bloque: i % 3 === 0 ? `Bloque ${i % 4}` : null,
      piso: `${(i % 8) + 1}º ${'ABCD'[i % 4]}`,
      es_publica: i % 3 !== 0,
      estado: respondida ? 'respondida' : 'pendiente',
      respuesta: respondida ? `Se ha revisado el ${TEMAS[(i + 3) % TEMAS.length]} y queda resuelto.` : null,
      fecha_respuesta: respondida ? new Date(Date.UTC(2025, 0, 2) - i * 3600e3).toISOString() : null,
      fecha_creacion: new Date(Date.UTC(2025, 0, 1) - i * 3600e3).toISOString(),
      usuario_id: (i % 60) + 1,
    };
  });
}

// What a user types: a word letter by letter, then erases it; the last step empties the field.
const TECLEO = ['r', 're', 'rec', 'reci', 'recib', 'recibo', 'recib', 'reci', 'rec', 're', 'r', ''];

function resumen(valores) {
  const v = [...valores].sort((a, b) => a - b);
  const q = (p) => v[Math.min(v.length - 1, Math.floor(p * v.length))];
  return { mediana: q(0.5), p95: q(0.95), max: v[v.length - 1] };
}

const entorno = await iniciarEntorno();
try {
  const lista = consultas();
  const pagina = await entorno.nuevaPagina();
  await pagina.route('**/api/consultas', (ruta) => ruta.fulfill({ json: lista }));
  await iniciarSesion(pagina, 'admin@demo.test');
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  await pagina.click('#nav-consultas');
  await pagina.locator('#consultas-container article').first().waitFor();

  // One keystroke: the field's value changes and its input event runs the search, then the
  // style and layout it causes; and, apart, the time until the next frame has been produced.
  const tiempos = await pagina.evaluate(async ({ tecleo, rondas }) => {
    const campo = document.getElementById('search-consultas');
    const contenedor = document.getElementById('consultas-container');
    const siguienteFotograma = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const render = [];
    const fotograma = [];
    const tarjetas = {};
    for (let i = 0; i < rondas; i += 1) {
      for (const texto of tecleo) {
        await siguienteFotograma();
        const t0 = performance.now();
        campo.value = texto;
        campo.dispatchEvent(new Event('input', { bubbles: true }));
        void contenedor.offsetHeight;
        const t1 = performance.now();
        await siguienteFotograma();
        render.push(t1 - t0);
        fotograma.push(performance.now() - t0);
        tarjetas[texto] = contenedor.querySelectorAll('article').length;
      }
    }
    return { render, fotograma, tarjetas };
  }, { tecleo: TECLEO, rondas: RONDAS });

  // How many questions each text matches, for the record.
  const coincidencias = await pagina.evaluate((tecleo) => Object.fromEntries(tecleo.map((t) => {
    const campo = document.getElementById('search-consultas');
    campo.value = t;
    campo.dispatchEvent(new Event('input', { bubbles: true }));
    return [t || '(vacío)', document.querySelectorAll('#consultas-container article').length];
  })), ['r', 'recibo', '']);

  const r = resumen(tiempos.render);
  const f = resumen(tiempos.fotograma);
  console.log(`queries view, ${TOTAL} queries, ${RONDAS} rounds of ${TECLEO.length} keystrokes, headless Chromium`);
  console.log(`cards drawn at once: ${JSON.stringify(coincidencias)} (the rest as the list is scrolled)`);
  console.log(`keystroke re-render ms (median / p95 / max): ${r.mediana.toFixed(2)} / ${r.p95.toFixed(2)} / ${r.max.toFixed(2)}`);
  console.log(`keystroke to next frame ms (median / p95):  ${f.mediana.toFixed(2)} / ${f.p95.toFixed(2)}`);
  await pagina.close();
} finally {
  await entorno.cerrar();
}
