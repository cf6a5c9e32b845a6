// Code of the page that failed to arrive, fetched again under fresh addresses.
//
// Chromium fetches a module script that failed again when it is imported again; WebKitGTK keeps
// the failure for that address until the page reloads, and with it every module that imports
// it. So a retry cannot go through the same addresses: it reads the build's chunk graph
// (`trozos.json`, written by the build), fetches the failed chunk and every chunk it needs that
// has not run yet, and imports them as blob modules that point at each other. Chunks that have
// run (the page's own script and what the given features needed) keep their addresses, so
// their state is not duplicated.

const GRAFO = '/trozos.json';

async function leer(ruta, como) {
  const respuesta = await fetch(new URL(ruta, document.baseURI), { cache: 'no-store' });
  if (!respuesta.ok) throw new Error(`${ruta}: ${respuesta.status}`);
  return respuesta[como]();
}

// Every chunk `clave` needs to run (its static imports, transitively), itself last.
function cierre(grafo, clave, visto = new Set(), orden = []) {
  if (visto.has(clave) || !grafo[clave]) return orden;
  visto.add(clave);
  for (const dep of grafo[clave].imports ?? []) cierre(grafo, dep, visto, orden);
  orden.push(clave);
  return orden;
}

// The graph's key of a feature's entry module: `src/<carpeta>/index.js`, or `src/…/<carpeta>.js`.
export function claveDeModulo(grafo, carpeta) {
  return Object.keys(grafo).find((k) => grafo[k].isDynamicEntry
    && (k.endsWith(`/${carpeta}/index.js`) || k.endsWith(`/${carpeta}.js`)));
}

// The chunk code with its imports of other chunks (`"./name-hash.js"`, quoted any way) pointed at
// `direccion(file)` or left as they are when it gives nothing.
export function reescribirImportaciones(codigo, direccion) {
  return codigo.replace(/(["'`])\.\/([\w.-]+\.js)\1/g, (todo, comilla, nombre) => {
    const nueva = direccion(`assets/${nombre}`);
    return nueva ? `${comilla}${nueva}${comilla}` : todo;
  });
}

// Imports the feature `carpeta` again under fresh addresses. `corridos`: the features whose
// chunks have run at their own addresses.
export async function importarDeNuevo(carpeta, corridos) {
  const grafo = await leer(GRAFO, 'json');
  const clave = claveDeModulo(grafo, carpeta);
  if (!clave) throw new Error(`${carpeta} no está en ${GRAFO}`);
  const hechos = new Set();
  for (const k of Object.keys(grafo)) if (grafo[k].isEntry) cierre(grafo, k).forEach((c) => hechos.add(c));
  for (const otra of corridos) cierre(grafo, claveDeModulo(grafo, otra)).forEach((c) => hechos.add(c));
  const nuevos = cierre(grafo, clave).filter((c) => !hechos.has(c));
  const textos = await Promise.all(nuevos.map((c) => leer(`/${grafo[c].file}`, 'text')));
  const porArchivo = new Map(Object.keys(grafo).map((k) => [grafo[k].file, k]));
  const blobs = new Map();
  try {
    // Dependencies first, so each one's blob exists before a chunk that imports it is written.
    nuevos.forEach((c, i) => {
      const codigo = reescribirImportaciones(textos[i], (archivo) => {
        const otra = porArchivo.get(archivo);
        if (otra === undefined) return null;
        return blobs.get(otra) ?? new URL(`/${archivo}`, document.baseURI).href;
      });
      blobs.set(c, URL.createObjectURL(new Blob([codigo], { type: 'text/javascript' })));
    });
    return await import(/* @vite-ignore */ blobs.get(clave));
  } finally {
    for (const url of blobs.values()) URL.revokeObjectURL(url);
  }
}

// One code path for every dynamic import of the page: `importar()` (an import of `carpeta`'s entry)
// and, once some code of the page has failed to arrive, a failed import tried again at once under
// fresh addresses. The first failure is the caller's to report: the next use tries again.
// `corridos`: the features whose chunks ran at their own addresses (this one joins them when its
// own import works).
let huboFallo = false;

export function importarConReintento(carpeta, importar, corridos = new Set()) {
  return importar().then(
    (modulo) => {
      corridos.add(carpeta);
      return modulo;
    },
    (error) => {
      if (!huboFallo) {
        huboFallo = true;
        throw error;
      }
      return importarDeNuevo(carpeta, corridos).catch((otro) => {
        console.error(`No se pudo cargar ${carpeta} de nuevo:`, otro);
        throw error;
      });
    },
  );
}
