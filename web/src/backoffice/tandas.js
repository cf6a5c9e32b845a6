// Long back-office lists are drawn in batches: the first at once, each next one when the end of
// the list comes near the screen, so a thousand client communities still open the view at once.
export const TANDA = 24;

// Per container: the items still to draw and the observer waiting for the list's end.
const estados = new WeakMap();

function detener(contenedor) {
  const estado = estados.get(contenedor);
  if (estado) estado.observador.disconnect();
  estados.delete(contenedor);
}

// Replaces the container's content with `items` drawn by `htmlDe` (a template of many items),
// `tanda` at a time.
export function pintarPorTandas(contenedor, items, htmlDe, tanda = TANDA) {
  detener(contenedor);
  if (items.length <= tanda || typeof IntersectionObserver === 'undefined') {
    contenedor.innerHTML = htmlDe(items);
    return;
  }
  contenedor.innerHTML = `${htmlDe(items.slice(0, tanda))}<div class="col-span-full h-px" aria-hidden="true"></div>`;
  const pendientes = items.slice(tanda);
  const observador = new IntersectionObserver((entradas) => {
    for (const e of entradas) {
      if (!e.isIntersecting) continue;
      const marca = e.target;
      marca.insertAdjacentHTML('beforebegin', htmlDe(pendientes.splice(0, tanda)));
      observador.unobserve(marca);
      if (pendientes.length) observador.observe(marca);
      else {
        marca.remove();
        detener(contenedor);
      }
    }
  }, { rootMargin: '800px 0px' });
  estados.set(contenedor, { observador });
  observador.observe(contenedor.lastElementChild);
}
