// What the three views of the board share: the engine-locale dates and long lists drawn in
// batches.
import { escaparHtml } from '../core/escape.js';

// A date (or date and time) in the engine's own locale; empty when missing or unreadable.
export function fechaMotor(iso, conHora = false) {
  if (!iso) return '';
  const fecha = new Date(iso);
  if (Number.isNaN(fecha.getTime())) return '';
  return conHora ? fecha.toLocaleString() : fecha.toLocaleDateString();
}

export function htmlLineaRoja(texto) {
  return `<p class="col-span-full text-center text-red-500 font-medium py-10">${escaparHtml(texto)}</p>`;
}

// A long list opens at once: the first batch is drawn now, each next one when the end of the
// list nears the screen. Drawing again (a keystroke in a search) drops what was still pending.
export function crearPintorPorTandas(tanda, margen = '800px 0px') {
  let pendientes = [];
  let htmlDe = null;
  let observador = null;

  function detener() {
    observador?.disconnect();
    observador = null;
    pendientes = [];
  }

  function siguiente(marca) {
    const lote = pendientes.splice(0, tanda);
    marca.insertAdjacentHTML('beforebegin', lote.map(htmlDe).join(''));
    observador.unobserve(marca);
    if (pendientes.length) observador.observe(marca);
    else marca.remove();
  }

  return {
    detener,
    pintar(contenedor, lista, htmlElemento) {
      detener();
      htmlDe = htmlElemento;
      if (lista.length <= tanda || typeof IntersectionObserver === 'undefined') {
        contenedor.innerHTML = lista.map(htmlDe).join('');
        return;
      }
      contenedor.innerHTML = `${lista.slice(0, tanda).map(htmlDe).join('')}<div class="col-span-full h-px" aria-hidden="true"></div>`;
      pendientes = lista.slice(tanda);
      observador = new IntersectionObserver((entradas) => {
        for (const e of entradas) if (e.isIntersecting) siguiente(e.target);
      }, { rootMargin: margen });
      observador.observe(contenedor.lastElementChild);
    },
  };
}
