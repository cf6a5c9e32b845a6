// Long lists open at once: the first batch is drawn now, each next one when the end of the list
// comes near the screen, so hundreds of records never hold the page (nor the desktop window's
// slower engine) for one long task. Every record stays reachable by scrolling on.
export const TANDA = 30;

// How far below the visible part of the list the next batch is already drawn.
const MARGEN = '800px 0px';

// Per container: the observer waiting for the list's end and the scrolling box it watches from.
const estados = new WeakMap();

// The box that scrolls the container up and down: the nearest one the list already overflows,
// else the outermost one (the view area, or a dialog). A box that scrolls only sideways (a
// table's overflow-x-auto wrapper) reports overflow-y auto as well, but its height follows its
// content: taken as the root, the end of the list would always seem in sight and every batch
// would be drawn at once. Asked once the first batch is in place; sizes are read (a layout) only
// when two boxes could scroll the list.
function cajaDesplazable(el) {
  const cajas = [];
  for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === 'auto' || overflowY === 'scroll') cajas.push(p);
  }
  if (cajas.length < 2) return cajas[0] ?? null;
  return cajas.find((c) => c.scrollHeight > c.clientHeight) ?? cajas.at(-1);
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
    estado = { caja: null, observador: null, dibujados: 0 };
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
  estado.caja = cajaDesplazable(contenedor);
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
  estado.marca = marca;
  estado.pausada = false;
  observador.observe(marca);
}

// Holds a list's next batches while something shown after it must stay where it is (a detail
// panel below a table: a batch would push it away from the user), until reanudarTandas.
export function pausarTandas(contenedor) {
  const estado = contenedor && estados.get(contenedor);
  if (!estado?.observador) return;
  estado.observador.disconnect();
  estado.pausada = true;
}

export function reanudarTandas(contenedor) {
  const estado = contenedor && estados.get(contenedor);
  if (!estado?.pausada) return;
  estado.pausada = false;
  if (estado.observador && estado.marca.isConnected) estado.observador.observe(estado.marca);
}

// Table rows drawn in batches and kept by key: drawing a list again (a search key, a filter, a
// reload) keeps the rows it still shows where they are, rewrites only a row whose markup changed
// and draws whatever is new, so a long table costs one batch, whatever its length, and a search
// that still matches the rows on screen touches nothing. `clave(item)` names a row, `html(item)`
// gives its `<tr>` (the caller keeps it, so asking again costs nothing).
export const TANDA_FILAS = 50;
const filas = new WeakMap();

export function detenerFilas(cuerpo) {
  const estado = cuerpo && filas.get(cuerpo);
  if (!estado) return;
  estado.observador?.disconnect();
  filas.delete(cuerpo);
}

function marcaDeFilas(cuerpo) {
  const columnas = cuerpo.closest('table')?.querySelector('thead tr')?.children.length ?? 1;
  const tr = document.createElement('tr');
  tr.setAttribute('aria-hidden', 'true');
  tr.innerHTML = `<td colspan="${columnas}" class="p-0 h-px"></td>`;
  return tr;
}

// Rows parsed as rows wherever the body is (a template keeps <tr> whole).
function filasDe(html) {
  const plantilla = document.createElement('template');
  plantilla.innerHTML = html;
  return plantilla.content;
}

function anadirFilas(cuerpo, estado, items) {
  if (!items.length) return;
  const htmls = items.map(estado.html);
  cuerpo.insertBefore(filasDe(htmls.join('')), estado.marca?.parentNode === cuerpo ? estado.marca : null);
  estado.claves.push(...items.map(estado.clave));
  estado.htmls.push(...htmls);
}

function vigilarFinal(cuerpo, estado) {
  if (!estado.pendientes.length) {
    estado.observador?.disconnect();
    estado.marca?.remove();
    return;
  }
  if (typeof IntersectionObserver === 'undefined') {
    // Without the observer everything is drawn at once.
    anadirFilas(cuerpo, estado, estado.pendientes.splice(0));
    return;
  }
  estado.marca ??= marcaDeFilas(cuerpo);
  if (estado.marca.parentNode !== cuerpo || cuerpo.lastElementChild !== estado.marca) cuerpo.append(estado.marca);
  if (!estado.observador) {
    // Watching from the box that scrolls the table lets the next batch be drawn before the end
    // of the table comes into sight.
    estado.observador = new IntersectionObserver((entradas) => {
      if (!entradas.some((e) => e.isIntersecting)) return;
      anadirFilas(cuerpo, estado, estado.pendientes.splice(0, estado.tanda));
      // Observed again, so a batch that still leaves the end in sight calls for the next.
      estado.observador.unobserve(estado.marca);
      vigilarFinal(cuerpo, estado);
    }, { root: cajaDesplazable(cuerpo), rootMargin: MARGEN });
  }
  estado.observador.observe(estado.marca);
}

export function pintarFilasPorTandas(cuerpo, items, { clave, html, tanda = TANDA_FILAS }) {
  let estado = filas.get(cuerpo);
  if (!estado) {
    cuerpo.replaceChildren();
    estado = { claves: [], htmls: [], pendientes: [], marca: null, observador: null };
    filas.set(cuerpo, estado);
  }
  Object.assign(estado, { clave, html, tanda });
  const viejas = [...cuerpo.children].slice(0, estado.claves.length);
  const posicion = new Map(estado.claves.map((k, i) => [k, i]));
  // As many rows as were drawn (a change in a long table keeps the place on screen), but at most
  // one batch of new ones: a row drawn before is kept, in order, and rewritten only if it changed.
  const limite = Math.max(tanda, viejas.length);
  const claves = [];
  const htmls = [];
  const usadas = new Set();
  let nuevas = 0;
  let ultima = -1;
  let lote = '';
  let hasta = 0;
  const pendientesDeVolcar = [];
  for (; hasta < items.length && hasta < limite; hasta++) {
    const item = items[hasta];
    const k = clave(item);
    const h = html(item);
    const vieja = posicion.get(k);
    if (vieja !== undefined && vieja > ultima) {
      ultima = vieja;
      usadas.add(vieja);
      pendientesDeVolcar.push([viejas[vieja], lote]);
      lote = '';
      if (h !== estado.htmls[vieja]) pendientesDeVolcar.push([viejas[vieja], null, h]);
    } else {
      if (nuevas === tanda) break;
      nuevas += 1;
      lote += h;
    }
    claves.push(k);
    htmls.push(h);
  }
  // Rows not kept go first, then the new ones are put before the row they precede.
  viejas.forEach((fila, i) => { if (!usadas.has(i)) fila.remove(); });
  for (const [fila, antes, reemplazo] of pendientesDeVolcar) {
    if (reemplazo !== undefined) fila.replaceWith(filasDe(reemplazo));
    else if (antes) cuerpo.insertBefore(filasDe(antes), fila);
  }
  if (lote) cuerpo.insertBefore(filasDe(lote), estado.marca?.parentNode === cuerpo ? estado.marca : null);
  estado.claves = claves;
  estado.htmls = htmls;
  estado.pendientes = items.slice(hasta);
  estado.observador?.disconnect();
  vigilarFinal(cuerpo, estado);
}

// A container that shows either a table drawn by pintarFilasPorTandas (`marco` is its markup with
// an empty body marked data-filas) or, with no items, the box `vacio`.
export function pintarTablaPorTandas(contenedor, items, { vacio, marco, ...filas }) {
  let cuerpo = contenedor.querySelector('tbody[data-filas]');
  if (!items.length) {
    detenerFilas(cuerpo);
    contenedor.innerHTML = vacio;
    return;
  }
  if (!cuerpo) {
    contenedor.innerHTML = marco;
    cuerpo = contenedor.querySelector('tbody[data-filas]');
  }
  pintarFilasPorTandas(cuerpo, items, filas);
}

// Empties a container drawn by pintarTablaPorTandas, putting `html` in its place.
export function vaciarTabla(contenedor, html) {
  if (!contenedor) return;
  detenerFilas(contenedor.querySelector('tbody[data-filas]'));
  contenedor.innerHTML = html;
}
