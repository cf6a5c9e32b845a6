// The page's modules depend one way: main.js and app/ (the composition root) -> features ->
// shared/ -> core/. The bundler itself reads every module of web/src (static imports, re-exports
// and import()) and resolves each import as it does for the build; the test names the file and
// the import that breaks the rule. An import is relative or names a package (or one of our own
// build plugins' `virtual:` modules): anything else would be resolved by a rule of the dev server
// and the build alone, past the layers.
import { describe, it, expect } from 'vitest';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { rolldown } from 'rolldown';

const fuentes = path.join(import.meta.dirname, '../src');

function archivos(carpeta) {
  return fs.readdirSync(carpeta, { withFileTypes: true }).flatMap((e) => {
    const ruta = path.join(carpeta, e.name);
    if (e.isDirectory()) return archivos(ruta);
    return e.name.endsWith('.js') ? [ruta] : [];
  });
}

const relativa = (especificador) => /^\.\.?\//.test(especificador);
const dePaquete = (especificador) => /^(?:@[\w.-]+\/)?[\w][\w.-]*(?:\/|$)/.test(especificador) && !especificador.includes(':');
const virtual = (especificador) => especificador.startsWith('virtual:');
const relativoAFuentes = (ruta) => path.relative(fuentes, ruta).split(path.sep).join('/');

// Every module's imports as the bundler resolves them (paths relative to web/src; packages and
// virtual modules left out), and the imports that are neither relative nor a package.
async function leerGrafo(entradas, raiz = fuentes) {
  const aristas = new Map();
  const ajenas = [];
  const lector = await rolldown({
    input: entradas,
    logLevel: 'silent',
    plugins: [{
      name: 'capas',
      async resolveId(especificador, importador) {
        if (!importador) return null;
        if (virtual(especificador) || dePaquete(especificador)) return { id: especificador, external: true };
        if (!relativa(especificador)) {
          ajenas.push(`${path.relative(raiz, importador)}: ${especificador}`);
          return { id: especificador, external: true };
        }
        // Style sheets are the style pipeline's; only scripts are read further.
        const resuelto = await this.resolve(especificador, importador, { skipSelf: true });
        return resuelto && !resuelto.id.endsWith('.js') ? { id: resuelto.id, external: true } : resuelto;
      },
      buildEnd() {
        for (const id of this.getModuleIds()) {
          const info = this.getModuleInfo(id);
          if (info.isExternal) continue;
          const destinos = [...info.importedIds, ...info.dynamicallyImportedIds]
            .filter((d) => path.isAbsolute(d) && d.endsWith('.js'))
            .map((d) => relativoAFuentes(d));
          aristas.set(relativoAFuentes(id), destinos);
        }
      },
    }],
  });
  await lector.generate({});
  await lector.close();
  return { aristas, ajenas };
}

// core, shared, app (main.js and app/), workers, or the feature's folder name.
function capaDe(relativo) {
  const [primero, ...resto] = relativo.split('/');
  if (!resto.length || primero === 'app') return 'app';
  return primero;
}

const RANGO = { core: 0, shared: 1, app: 3, workers: 0 };
const rango = (capa) => RANGO[capa] ?? 2;

// Why an import from `desde` to `hasta` breaks the layering, or null.
function faltaDeCapa(desde, hasta) {
  const a = capaDe(desde);
  const b = capaDe(hasta);
  if (hasta.startsWith('..')) return `${desde} imports ${hasta}, outside web/src`;
  if (a === 'workers') return `${desde}: the worker imports nothing of the page (${hasta})`;
  if (a === b) return null;
  if (a === 'core') return `${desde} imports ${hasta}: core/ imports only core/`;
  if (a === 'shared' && b !== 'core') return `${desde} imports ${hasta}: shared/ imports only shared/ and core/`;
  if (rango(a) === 2 && rango(b) === 2) return `${desde} imports ${hasta}: a feature (${a}/) never imports another feature (${b}/)`;
  if (rango(b) > rango(a)) return `${desde} imports ${hasta}: ${b === 'app' ? 'main.js and app/' : `${b}/`} sit above ${a}/`;
  return null;
}

// Every import circle, as the path that closes it.
function circulos(aristas) {
  const encontrados = [];
  const estado = new Map();
  const pila = [];
  const visitar = (nodo) => {
    estado.set(nodo, 'abierto');
    pila.push(nodo);
    for (const siguiente of aristas.get(nodo) ?? []) {
      if (estado.get(siguiente) === 'abierto') encontrados.push([...pila.slice(pila.indexOf(siguiente)), siguiente].join(' -> '));
      else if (!estado.has(siguiente)) visitar(siguiente);
    }
    pila.pop();
    estado.set(nodo, 'cerrado');
  };
  for (const nodo of aristas.keys()) if (!estado.has(nodo)) visitar(nodo);
  return encontrados;
}

const { aristas, ajenas } = await leerGrafo(archivos(fuentes));

describe('module layers of web/src', () => {
  it('reads what the bundler reads, and refuses an import that is neither relative nor a package', async () => {
    expect(aristas.get('main.js')).toContain('app/manejadores.js');
    expect(aristas.get('app/modulos.js')).toContain('board/index.js');
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'capas-'));
    try {
      fs.mkdirSync(path.join(dir, 'b'));
      fs.writeFileSync(path.join(dir, 'b/c.js'), 'export const c = 1;\n');
      fs.writeFileSync(path.join(dir, 'a.js'), [
        "import { c } from '/src/b/c.js';",
        "import q from 'qrcode';",
        "export { c as d } from './b/c.js';",
        "// import x from 'src/nada.js';",
        "export const m = () => import('./b/' + 'c.js');",
        'export { c, q };',
      ].join('\n'));
      const leido = await leerGrafo([path.join(dir, 'a.js')], dir);
      expect(leido.ajenas).toEqual(['a.js: /src/b/c.js']);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it('every import is relative or names a package', () => {
    expect(ajenas).toEqual([]);
  });

  it('every import points down: app -> features -> shared -> core, and no feature imports another', () => {
    const faltas = [...aristas].flatMap(([desde, destinos]) => destinos.map((hasta) => faltaDeCapa(desde, hasta)).filter(Boolean));
    expect(faltas).toEqual([]);
  });

  it('no import circle, not even inside a folder', () => {
    expect(circulos(aristas)).toEqual([]);
  });

  it('every imported module exists', () => {
    const faltan = [...aristas].flatMap(([desde, destinos]) => destinos.filter((d) => !aristas.has(d)).map((d) => `${desde} -> ${d}`));
    expect(faltan).toEqual([]);
  });
});
