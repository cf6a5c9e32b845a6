// Joins the markup fragments (one per subsystem, web/markup/*.html) into index.html.
// A fragment is cut into regions by "<!-- slot:NAME -->" lines; every region goes to the
// placeholder of the same name in index.html, core.html first, then the others by file name.
import fs from 'node:fs';
import path from 'node:path';

const MARCA = /<!--\s*slot:([a-z-]+)\s*-->/g;

export function regionesDe(texto, nombreFichero) {
  const regiones = [];
  const marcas = [...texto.matchAll(MARCA)];
  if (marcas.length === 0 && texto.trim()) {
    throw new Error(`${nombreFichero}: markup outside any "<!-- slot:NAME -->" region`);
  }
  if (marcas.length && texto.slice(0, marcas[0].index).trim()) {
    throw new Error(`${nombreFichero}: markup before its first slot marker`);
  }
  marcas.forEach((m, i) => {
    const fin = i + 1 < marcas.length ? marcas[i + 1].index : texto.length;
    regiones.push({ slot: m[1], html: texto.slice(m.index + m[0].length, fin).trim() });
  });
  return regiones;
}

export function ordenFragmentos(nombres) {
  return [...nombres].sort((a, b) => (a === 'core.html' ? -1 : b === 'core.html' ? 1 : a.localeCompare(b)));
}

export function unirHtml(pagina, fragmentos) {
  const porSlot = new Map();
  for (const { nombre, texto } of fragmentos) {
    for (const r of regionesDe(texto, nombre)) {
      if (!porSlot.has(r.slot)) porSlot.set(r.slot, []);
      porSlot.get(r.slot).push(`<!-- ${nombre} -->\n${r.html}`);
    }
  }
  const usados = new Set();
  const salida = pagina.replace(MARCA, (_, slot) => {
    usados.add(slot);
    return (porSlot.get(slot) || []).join('\n');
  });
  const sobrantes = [...porSlot.keys()].filter((s) => !usados.has(s));
  if (sobrantes.length) throw new Error(`markup regions with no place in index.html: ${sobrantes.join(', ')}`);
  return salida;
}

function leerFragmentos(carpeta) {
  const nombres = fs.readdirSync(carpeta).filter((n) => n.endsWith('.html'));
  return ordenFragmentos(nombres).map((nombre) => ({ nombre, texto: fs.readFileSync(path.join(carpeta, nombre), 'utf8') }));
}

export function unirFragmentos(carpeta) {
  return {
    name: 'tavelo-fragmentos',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => unirHtml(html, leerFragmentos(carpeta)),
    },
    configureServer(server) {
      server.watcher.add(carpeta);
      server.watcher.on('change', (f) => {
        if (f.startsWith(carpeta)) server.ws.send({ type: 'full-reload' });
      });
    },
  };
}
