// Steps the render benchmarks share: a view opened on a list the back end is made to answer,
// and the summary of a series of times.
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
