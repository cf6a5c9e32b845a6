// Shared steps of the render benchmarks in the built page: the operator's client communities, a
// signed-in page whose list the back end is made to answer (and its view opened), summaries of
// timings, and the drawing of a batched list's later batches while scrolling to its end.
import { iniciarSesion } from '../../e2e/lib/harness.js';

const ESTADOS = ['activa', 'activa', 'en_prueba', 'suspendida'];
const PLANES = ['Estándar', 'Estándar', 'Personalizado', 'Gratuito'];
const PAGOS = ['al_dia', 'al_dia', 'pendiente', 'vencido'];
const CICLOS = ['mensual', 'trimestral', 'anual'];

// An operator with many clients: every state, plan and band, contacts of ordinary length.
export function comunidadesDeOperador(total) {
  const hoy = Date.UTC(2026, 0, 1);
  return Array.from({ length: total }, (_, i) => {
    const dias = (i * 7) % 500 - 60;
    return {
      id: i + 10,
      nombre: `Comunidad de Propietarios Calle ${i + 1}`,
      cif: `H${String(i).padStart(8, '0')}`,
      direccion: `Calle Mayor ${i + 1}, 28001 Madrid`,
      estado: ESTADOS[i % 4],
      plan: PLANES[i % 4],
      precio_suscripcion: 30 + (i % 50) + 0.5,
      ciclo_facturacion: CICLOS[i % 3],
      fecha_inicio_contrato: '2024-01-01',
      fecha_fin_contrato: i % 25 === 0 ? null : new Date(hoy + dias * 86400e3).toISOString().slice(0, 10),
      dias_restantes_contrato: i % 25 === 0 ? null : dias,
      estado_pago: PAGOS[i % 4],
      metodo_pago: 'transferencia',
      iban: null,
      contacto_nombre: `Administración de Fincas ${i % 40}`,
      contacto_email: `fincas${i}@demo.test`,
      contacto_telefono: `600 000 ${String(i % 1000).padStart(3, '0')}`,
      notas: null,
    };
  });
}

// A fresh page signed in as `email`, on the app shell, the route `ruta` answered with `lista`.
export async function entrarConLista(entorno, { ruta, lista, email }) {
  const pagina = await entorno.nuevaPagina();
  await pagina.route(ruta, (r) => r.fulfill({ json: lista }));
  await iniciarSesion(pagina, email);
  await pagina.locator('#app-content').waitFor({ state: 'visible' });
  return pagina;
}

// The same, then on the view of `nav` with its first card drawn.
export async function abrirVistaConLista(entorno, { ruta, lista, email, nav, tarjeta }) {
  const pagina = await entrarConLista(entorno, { ruta, lista, email });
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
