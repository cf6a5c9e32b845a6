// Shared steps of the render benchmarks in the built page: a view opened on a list the back end
// is made to answer, summaries of timings, and the drawing of a batched list's later batches
// while scrolling to its end.
import { iniciarSesion } from '../../e2e/lib/harness.js';

// A fresh page signed in as `email`, on the view of `nav`, its list answered with `lista`.
export async function abrirVistaConLista(entorno, { ruta, lista, email, nav, tarjeta }) {
  const pagina = await entorno.nuevaPagina();
  await pagina.route(ruta, (r) => r.fulfill({ json: lista }));
  await iniciarSesion(pagina, email);
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  await pagina.click(nav);
  await pagina.locator(tarjeta).first().waitFor();
  return pagina;
}

export function resumen(valores) {
  const v = [...valores].sort((a, b) => a - b);
  const q = (p) => v[Math.min(v.length - 1, Math.floor(p * v.length))];
  return { mediana: q(0.5), p95: q(0.95), max: v[v.length - 1] };
}

// Scrolls the view area to the end until the list holds `total` articles, timing each batch
// from the scroll to the next frame. `preparar` names a window function to call first with `arg`.
export async function medirDesplazamiento(pagina, idLista, total, preparar, arg) {
  return pagina.evaluate(async ({ idLista, total, preparar, arg }) => {
    window[preparar](arg);
    const vista = document.getElementById('main-scroll');
    const lista = document.getElementById(idLista);
    const tandas = [];
    let antes = lista.children.length;
    for (let i = 0; i < 1000 && lista.querySelectorAll('article').length < total; i += 1) {
      vista.scrollTop = vista.scrollHeight;
      const t = performance.now();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      if (lista.children.length !== antes) tandas.push(performance.now() - t);
      antes = lista.children.length;
    }
    return { tarjetas: lista.querySelectorAll('article').length, tandas };
  }, { idLista, total, preparar, arg });
}

export function lineaDesplazamiento(filtro, { tarjetas, tandas }) {
  const b = resumen(tandas);
  return `scrolling to the end of "${filtro}": ${tarjetas} cards drawn in ${tandas.length} later batches; `
    + `batch to next frame ms (median / p95 / max) ${b.mediana.toFixed(1)} / ${b.p95.toFixed(1)} / ${b.max.toFixed(1)}`;
}
