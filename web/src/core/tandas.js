// Long lists open at once: the first batch is drawn now, each next one when the end of the list
// comes near the screen, so hundreds of records never hold the page (nor the desktop window's
// slower engine) for one long task. Every record stays reachable by scrolling on.
export const TANDA = 30;

// How far below the visible part of the list the next batch is already drawn.
const MARGEN = '800px 0px';

// Per container: the observer waiting for the list's end and the scrolling box it watches from.
const estados = new WeakMap();

// The nearest box that scrolls the container: the view area, or a dialog's body.
function cajaDesplazable(el) {
  for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === 'auto' || overflowY === 'scroll') return p;
  }
  return null;
}

function crearMarca(contenedor) {
  const enTabla = contenedor.tagName === 'TBODY' || contenedor.tagName === 'TABLE';
  const marca = document.createElement(enTabla ? 'tr' : 'div');
  if (enTabla) marca.innerHTML = '<td colspan="99" class="h-px p-0"></td>';
  else marca.className = 'col-span-full h-px';
  marca.setAttribute('aria-hidden', 'true');
  return marca;
}

function poner(marca, dibujo) {
  if (typeof dibujo === 'string') marca.insertAdjacentHTML('beforebegin', dibujo);
  else marca.before(...dibujo);
}

// Drops what the container still had to draw (its content stays as it is).
export function detenerTandas(contenedor) {
  const estado = contenedor && estados.get(contenedor);
  if (!estado) return;
  estado.observador?.disconnect();
  estado.observador = null;
}

function estadoDe(contenedor) {
  let estado = estados.get(contenedor);
  if (!estado) {
    estado = { caja: cajaDesplazable(contenedor), observador: null, dibujados: 0 };
    estados.set(contenedor, estado);
  }
  return estado;
}

// Replaces the container's content with `items`; `dibujar(parte)` yields a part's markup (a
// string) or its elements (an array of nodes), and is called once per batch.
export function pintarPorTandas(contenedor, items, dibujar, { tanda = TANDA } = {}) {
  detenerTandas(contenedor);
  const estado = estadoDe(contenedor);
  // Drawn again while the user is down the list (a vote, an edit, a pin): as many as were there,
  // so the place is kept.
  const primera = estado.caja?.scrollTop > 0 ? Math.max(tanda, estado.dibujados) : tanda;
  if (items.length <= primera || typeof IntersectionObserver === 'undefined') {
    const dibujo = dibujar(items);
    if (typeof dibujo === 'string') contenedor.innerHTML = dibujo;
    else contenedor.replaceChildren(...dibujo);
    estado.dibujados = items.length;
    return;
  }
  const marca = crearMarca(contenedor);
  contenedor.replaceChildren(marca);
  poner(marca, dibujar(items.slice(0, primera)));
  let siguiente = primera;
  estado.dibujados = siguiente;
  const observador = new IntersectionObserver((entradas) => {
    if (!entradas.some((e) => e.isIntersecting)) return;
    if (!marca.isConnected) {
      observador.disconnect();
      return;
    }
    poner(marca, dibujar(items.slice(siguiente, siguiente + tanda)));
    siguiente += tanda;
    estado.dibujados = Math.min(siguiente, items.length);
    // Observed afresh so a batch that leaves the end still in sight draws the next one too.
    observador.unobserve(marca);
    if (siguiente < items.length) observador.observe(marca);
    else {
      marca.remove();
      observador.disconnect();
    }
  }, { root: estado.caja, rootMargin: MARGEN });
  estado.observador = observador;
  observador.observe(marca);
}
