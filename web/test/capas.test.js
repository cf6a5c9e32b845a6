// The page's modules depend one way: main.js and app/ (the composition root) -> features ->
// shared/ -> core/. This reads every import of web/src (static, re-exports and import()) and
// names the file and the import that breaks the rule.
import { describe, it, expect } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';

const fuentes = path.join(import.meta.dirname, '../src');

function archivos(carpeta) {
  return fs.readdirSync(carpeta, { withFileTypes: true }).flatMap((e) => {
    const ruta = path.join(carpeta, e.name);
    if (e.isDirectory()) return archivos(ruta);
    return e.name.endsWith('.js') ? [ruta] : [];
  });
}

const sinComentarios = (texto) => texto.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');

// The relative specifiers a module loads: `import … from`, `export … from`, `import '…'`, `import('…')`.
function importsDe(texto) {
  const patron = /\b(?:import|export)\s[^'"`;]*?from\s*['"]([^'"]+)['"]|\bimport\s*['"]([^'"]+)['"]|\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g;
  return [...sinComentarios(texto).matchAll(patron)].map((m) => m[1] ?? m[2] ?? m[3]).filter((e) => e.startsWith('.'));
}

// core, shared, app (main.js and app/), workers, or the feature's folder name.
function capaDe(relativo) {
  const [primero, ...resto] = relativo.split('/');
  if (!resto.length || primero === 'app') return 'app';
  return primero;
}

const RANGO = { core: 0, shared: 1, app: 3, workers: 0 };
const rango = (capa) => RANGO[capa] ?? 2;

function grafo() {
  const aristas = new Map();
  for (const archivo of archivos(fuentes)) {
    const desde = path.relative(fuentes, archivo).split(path.sep).join('/');
    const destinos = importsDe(fs.readFileSync(archivo, 'utf8')).map((e) => path.relative(fuentes, path.resolve(path.dirname(archivo), e)).split(path.sep).join('/'));
    aristas.set(desde, destinos);
  }
  return aristas;
}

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

describe('module layers of web/src', () => {
  const aristas = grafo();

  it('reads the imports it checks', () => {
    expect(importsDe(`import { a } from './a.js';\nexport { b } from '../b.js';\nimport './c.js';\nconst d = import('./d.js');\n// import { e } from './e.js';\nimport x from 'paquete';`))
      .toEqual(['./a.js', '../b.js', './c.js', './d.js']);
    expect(aristas.get('main.js')).toContain('app/manejadores.js');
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
