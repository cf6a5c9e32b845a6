// Ships only the icons the page uses: the icon classes are gathered from the markup and the
// scripts at build time, the icon fonts are cut down to those glyphs and only the matching
// rules of the icon style sheets are kept. A class the icon set lacks, or a glyph missing from
// the font its style points at, stops the build with the icon's name and where it was written.
// The page imports "virtual:iconos.css"; the sheet and its fonts are written to Vite's cache
// folder, so Vite hashes and emits the fonts like any other asset.
import fs from 'node:fs';
import path from 'node:path';
import subsetFont from 'subset-font';
import { caracteresDeFuente } from './cmap.js';
import { enCapaDeComponentes } from './vendor-css.js';

export const ID_HOJA = 'virtual:iconos.css';

// The three styles of the free set: the class that picks each one, its sheet and its font.
export const ESTILOS = {
  solid: { clases: ['fa-solid', 'fas'], hoja: 'solid.css', fuente: 'fa-solid-900' },
  regular: { clases: ['fa-regular', 'far'], hoja: 'regular.css', fuente: 'fa-regular-400' },
  brands: { clases: ['fa-brands', 'fab'], hoja: 'brands.css', fuente: 'fa-brands-400' },
};
// A name written without its style class (say in a table of states) is drawn in the first of
// these fonts that has it, as the plain "fa" class would.
const ORDEN_POR_DEFECTO = ['solid', 'regular', 'brands'];
const ESTILO_DE_CLASE = Object.fromEntries(Object.entries(ESTILOS).flatMap(([e, d]) => d.clases.map((c) => [c, e])));

const CLASE_FA = /(?<![\w-])(fa(?:-[a-z0-9]+)+|fa[srb]?)(?![\w-])/g;
// A class list ends at a quote, a tag or attribute boundary, or an interpolation.
const FIN_DE_LISTA = /["'`<>{}=;,()\n]|\$\{/;

// --- What the sources use --------------------------------------------------------------------

// Every "fa" class written in the sources, each with the style class written beside it (null
// when none is: the name comes from data and is joined to its style at run time).
export function usosEnFuentes(fuentes) {
  const usos = [];
  for (const { nombre, texto } of fuentes) {
    for (const lista of texto.split(FIN_DE_LISTA)) {
      const clases = [...lista.matchAll(CLASE_FA)].map((m) => m[1]);
      if (!clases.length) continue;
      const estilo = clases.map((c) => ESTILO_DE_CLASE[c]).find(Boolean) ?? null;
      for (const clase of clases) usos.push({ clase, estilo, fichero: nombre });
    }
  }
  return usos;
}

// --- The package's style sheets --------------------------------------------------------------

// Splits a sheet into its top-level statements: a comment, or a prelude with its block.
export function sentencias(css) {
  const lista = [];
  let i = 0;
  while (i < css.length) {
    while (i < css.length && /\s/.test(css[i])) i++;
    if (i >= css.length) break;
    if (css.startsWith('/*', i)) {
      const fin = css.indexOf('*/', i + 2);
      const hasta = fin < 0 ? css.length : fin + 2;
      lista.push({ comentario: css.slice(i, hasta) });
      i = hasta;
      continue;
    }
    const abre = css.indexOf('{', i);
    if (abre < 0) break;
    let profundidad = 0;
    let j = abre;
    let comilla = null;
    for (; j < css.length; j++) {
      const c = css[j];
      if (comilla) {
        if (c === '\\') j++;
        else if (c === comilla) comilla = null;
      } else if (c === '"' || c === "'") comilla = c;
      else if (c === '{') profundidad++;
      else if (c === '}' && --profundidad === 0) break;
    }
    lista.push({ preludio: css.slice(i, abre).trim(), cuerpo: css.slice(abre + 1, j) });
    i = j + 1;
  }
  return lista;
}

const clasesDeSelector = (selector) => [...selector.matchAll(/\.([\w-]+)/g)].map((m) => m[1]);

// Icon rules: ".fa-NAME::before { content: "\fXXX"; }" (":before" in the brands sheet).
export function iconosDeHoja(css) {
  const iconos = new Map();
  for (const s of sentencias(css)) {
    const contenido = s.cuerpo?.match(/^\s*content:\s*"\\([0-9a-f]+)";\s*$/i);
    if (!contenido) continue;
    for (const selector of s.preludio.split(',')) {
      const m = selector.trim().match(/^\.(fa-[\w-]+)::?before$/);
      if (m) iconos.set(m[1], parseInt(contenido[1], 16));
    }
  }
  return iconos;
}

export function clasesDeHoja(css) {
  const clases = new Set();
  for (const m of css.matchAll(/\.([a-z][\w-]*)/gi)) clases.add(m[1]);
  return clases;
}

function filtrarSentencias(lista, usadas) {
  const salida = [];
  for (const s of lista) {
    if (s.comentario) {
      if (s.comentario.startsWith('/*!')) salida.push(s.comentario);
    } else if (s.preludio.startsWith('@media') || s.preludio.startsWith('@supports')) {
      const dentro = filtrarSentencias(sentencias(s.cuerpo), usadas);
      if (dentro.length) salida.push(`${s.preludio} {\n${dentro.join('\n')}\n}`);
    } else if (/^@(-webkit-)?keyframes\b/.test(s.preludio) || s.preludio.startsWith('@font-face')) {
      salida.push(`${s.preludio} {${s.cuerpo}}`);
    } else {
      const selectores = s.preludio.split(',').map((x) => x.trim())
        .filter((x) => clasesDeSelector(x).every((c) => usadas.has(c)));
      if (selectores.length) salida.push(`${selectores.join(',\n')} {${s.cuerpo}}`);
    }
  }
  return salida;
}

// Keeps the rules whose every selector class is used (rules without classes, like ":root",
// stay), and the keyframes only when a kept rule animates with them.
export function filtrarHoja(css, usadas) {
  const reglas = filtrarSentencias(sentencias(css), usadas);
  const sinFotogramas = reglas.filter((r) => !/^@(-webkit-)?keyframes\b/.test(r)).join('\n');
  return reglas.filter((r) => {
    const nombre = r.match(/^@(?:-webkit-)?keyframes\s+([\w-]+)/)?.[1];
    return !nombre || new RegExp(`animation(?:-name)?\\s*:[^;}]*\\b${nombre}\\b`).test(sinFotogramas);
  }).join('\n\n');
}

// --- From uses to glyphs ---------------------------------------------------------------------

// Decides which classes the sheet keeps and which characters each style's font must hold.
// `hojas`: { base, solid, regular, brands } texts; `fuentes`: style → characters of its font.
export function planDeIconos(usos, hojas, fuentes) {
  const iconos = new Map([...iconosDeHoja(hojas.base), ...iconosDeHoja(hojas.brands)]);
  const conocidas = new Set(Object.values(hojas).flatMap((h) => [...clasesDeHoja(h)]));
  const errores = [];
  const clases = new Set();
  const caracteres = { solid: new Map(), regular: new Map(), brands: new Map() };
  for (const { clase, estilo, fichero } of usos) {
    if (!conocidas.has(clase)) {
      errores.push(`the icon set has no class "${clase}" (${fichero})`);
      continue;
    }
    clases.add(clase);
    if (!iconos.has(clase)) continue;
    const codigo = iconos.get(clase);
    const destino = estilo ?? ORDEN_POR_DEFECTO.find((e) => fuentes[e].has(codigo));
    if (!destino || !fuentes[destino].has(codigo)) {
      errores.push(`icon "${clase}" has no glyph in the ${estilo ?? 'solid, regular or brands'} font (${fichero})`);
      continue;
    }
    caracteres[destino].set(codigo, clase);
    clases.add(ESTILOS[destino].clases[0]);
  }
  if (errores.length) throw new Error(`icons:\n  ${[...new Set(errores)].join('\n  ')}`);
  return { clases, caracteres };
}

function leerFuentes(carpetaPaginas) {
  const archivos = [path.join(carpetaPaginas, 'index.html')];
  const recorrer = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const ruta = path.join(dir, e.name);
      if (e.isDirectory()) recorrer(ruta);
      else if (/\.(html|js)$/.test(e.name)) archivos.push(ruta);
    }
  };
  recorrer(path.join(carpetaPaginas, 'markup'));
  recorrer(path.join(carpetaPaginas, 'src'));
  return archivos.map((ruta) => ({ nombre: path.relative(path.dirname(carpetaPaginas), ruta), texto: fs.readFileSync(ruta, 'utf8') }));
}

// Builds the sheet and the cut fonts into `salida`; returns the sheet's path and the icon list.
export async function construirIconos({ carpetaPaginas, paquete, salida }) {
  const leer = (nombre) => fs.readFileSync(path.join(paquete, 'css', nombre), 'utf8');
  const hojas = { base: leer('fontawesome.css'), solid: leer('solid.css'), regular: leer('regular.css'), brands: leer('brands.css') };
  const originales = {};
  const fuentes = {};
  for (const [estilo, d] of Object.entries(ESTILOS)) {
    originales[estilo] = fs.readFileSync(path.join(paquete, 'webfonts', `${d.fuente}.woff2`));
    fuentes[estilo] = caracteresDeFuente(originales[estilo]);
  }
  const { clases, caracteres } = planDeIconos(usosEnFuentes(leerFuentes(carpetaPaginas)), hojas, fuentes);

  fs.rmSync(salida, { recursive: true, force: true });
  fs.mkdirSync(salida, { recursive: true });
  const partes = [filtrarHoja(hojas.base, clases)];
  for (const [estilo, d] of Object.entries(ESTILOS)) {
    const elegidos = caracteres[estilo];
    if (!elegidos.size) continue;
    const recorte = await subsetFont(originales[estilo], String.fromCodePoint(...elegidos.keys()), { targetFormat: 'woff2' });
    const tiene = caracteresDeFuente(recorte);
    const faltan = [...elegidos].filter(([codigo]) => !tiene.has(codigo)).map(([, clase]) => clase);
    if (faltan.length) throw new Error(`icons: the cut ${estilo} font lacks ${faltan.join(', ')}`);
    fs.writeFileSync(path.join(salida, `${d.fuente}.woff2`), recorte);
    // Only the woff2 source, pointing at the cut font beside the sheet.
    const hoja = hojas[estilo].replace(/src:[^;]+;/, `src: url("./${d.fuente}.woff2") format("woff2");`);
    partes.push(filtrarHoja(hoja, clases));
  }
  const ruta = path.join(salida, 'iconos.css');
  fs.writeFileSync(ruta, enCapaDeComponentes(partes.join('\n\n')));
  const lista = Object.fromEntries(Object.entries(caracteres).map(([e, m]) => [e, [...m.values()].sort()]));
  return { ruta, lista };
}

export function iconosUsados({ carpetaPaginas, paquete }) {
  let salida;
  let ruta;
  return {
    name: 'tavelo-iconos',
    enforce: 'pre',
    configResolved(config) {
      salida = path.join(config.cacheDir, 'tavelo-iconos');
    },
    async buildStart() {
      ({ ruta } = await construirIconos({ carpetaPaginas, paquete, salida }));
    },
    resolveId(id) {
      return id === ID_HOJA ? ruta : null;
    },
  };
}
