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
    // The view scrolls inside its own area: watching there lets the next batch be drawn before
    // the end of the table comes into sight.
    const raiz = document.getElementById('main-scroll');
    estado.observador = new IntersectionObserver((entradas) => {
      if (!entradas.some((e) => e.isIntersecting)) return;
      anadirFilas(cuerpo, estado, estado.pendientes.splice(0, estado.tanda));
      // Observed again, so a batch that still leaves the end in sight calls for the next.
      estado.observador.unobserve(estado.marca);
      vigilarFinal(cuerpo, estado);
    }, { root: raiz?.contains(cuerpo) ? raiz : null, rootMargin: '800px 0px' });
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
