// The markup calls the page's functions by name from inline handlers (`onclick="switchTab('x')"`),
// in web/index.html, web/markup/ and every template written by web/src. This checks both ways
// against the handler registry: a called name that is not registered fails only when clicked,
// and a registered name nothing calls is dead weight on window.
import { describe, it, expect, vi } from 'vitest';
import fs from 'node:fs';
import path from 'node:path';
import { nombresRegistrados, SIN_LLAMADA_EN_EL_MARCADO, instalarManejadores } from '../src/app/manejadores.js';
import { MODULOS, moduloCargado, conModulo, cargarModulo } from '../src/app/modulos.js';
import { abrirNuevaSesion } from '../src/core/store.js';

const web = path.join(import.meta.dirname, '..');

function archivos(carpeta, extension) {
  return fs.readdirSync(carpeta, { withFileTypes: true }).flatMap((e) => {
    const ruta = path.join(carpeta, e.name);
    if (e.isDirectory()) return archivos(ruta, extension);
    return e.name.endsWith(extension) ? [ruta] : [];
  });
}

const PALABRAS = new Set(['if', 'for', 'while', 'switch', 'return', 'function', 'typeof', 'new', 'void', 'catch']);

// The names an inline handler's code calls as globals: at the start of a statement, or through
// `window.` (`window.abrirModalAviso?.()`); `event.stopPropagation()` and the like are methods.
function llamadasEn(valor) {
  // What a template interpolates (`${Number(id)}`) runs when the markup is written, not on the event.
  const codigo = valor.replace(/\$\{[^}]*\}/g, '0');
  return [...codigo.matchAll(/(?:^|[\s;{(!&|,]|window\.)([A-Za-z_$][\w$]*)\s*(?:\?\.)?\(/g)]
    .filter((m) => m.index === 0 || !codigo.slice(0, m.index + m[0].indexOf(m[1])).endsWith('.') || codigo.slice(m.index, m.index + 7) === 'window.')
    .map((m) => m[1])
    .filter((n) => !PALABRAS.has(n));
}

// Every inline `on…=` attribute value, double- or single-quoted (also inside JS template strings).
function manejadoresEn(texto) {
  return [...texto.matchAll(/\bon[a-z]+=(?:"([^"]*)"|'([^']*)')/g)].map((m) => m[1] ?? m[2]);
}

const relativo = (ruta) => path.relative(web, ruta).split(path.sep).join('/');
const fuentes = [path.join(web, 'index.html'), ...archivos(path.join(web, 'markup'), '.html'), ...archivos(path.join(web, 'src'), '.js')];

// name -> the files that call it
const llamados = new Map();
// Functions the markup's own classic scripts declare (they live on window by themselves).
const declaradosEnElMarcado = new Set();
for (const ruta of fuentes) {
  const texto = fs.readFileSync(ruta, 'utf8');
  // A comment that shows an example handler calls nothing.
  const codigoFuente = ruta.endsWith('.js') ? texto.replace(/^\s*\/\/.*$/gm, '') : texto;
  for (const codigo of manejadoresEn(codigoFuente)) {
    for (const nombre of llamadasEn(codigo)) {
      if (!llamados.has(nombre)) llamados.set(nombre, new Set());
      llamados.get(nombre).add(relativo(ruta));
    }
  }
  if (ruta.endsWith('.html')) {
    for (const bloque of texto.matchAll(/<script(?![^>]*\btype="module")[^>]*>([\s\S]*?)<\/script>/g)) {
      for (const m of bloque[1].matchAll(/\bfunction\s+([A-Za-z_$][\w$]*)\s*\(/g)) declaradosEnElMarcado.add(m[1]);
    }
  }
}
const registrados = nombresRegistrados();

describe('inline handlers and the handler registry', () => {
  it('finds the calls of the kinds the markup writes', () => {
    expect(llamadasEn("event.stopPropagation(); eliminarVecino(${Number(v.id)})")).toEqual(['eliminarVecino']);
    expect(llamadasEn('window.dismissWhatsappPrompt?.()')).toEqual(['dismissWhatsappPrompt']);
    expect(llamadasEn("if (event.key === 'Enter') postComentario(3)")).toEqual(['postComentario']);
    expect(llamadasEn("document.getElementById('x').classList.toggle('hidden', !this.checked)")).toEqual([]);
    expect(llamados.get('switchTab')).toBeDefined();
    expect(llamados.size).toBeGreaterThan(50);
  });

  it('every name an inline handler calls is registered (or declared by the markup\'s own script)', () => {
    const sinRegistrar = [...llamados]
      .filter(([nombre]) => !registrados.has(nombre) && !declaradosEnElMarcado.has(nombre))
      .map(([nombre, donde]) => `${nombre}() called in ${[...donde].join(', ')} is not in the registry`);
    expect(sinRegistrar).toEqual([]);
  });

  it('every registered name is called by an inline handler, or listed as called from elsewhere', () => {
    const sinUso = [...registrados]
      .filter(([nombre]) => !llamados.has(nombre) && !SIN_LLAMADA_EN_EL_MARCADO.includes(nombre))
      .map(([nombre, origen]) => `${nombre} (registered by ${origen}) is called by no inline handler`);
    expect(sinUso).toEqual([]);
    const listaDeMas = SIN_LLAMADA_EN_EL_MARCADO
      .filter((nombre) => llamados.has(nombre) || !registrados.has(nombre))
      .map((nombre) => `${nombre}: ${registrados.has(nombre) ? 'the markup calls it' : 'not registered'}, drop it from the list`);
    expect(listaDeMas).toEqual([]);
  });
});

// A feature's names go on window before its code arrives, so its list in src/app/modulos.js must
// be exactly what its module hands over.
describe('features fetched on first use', () => {
  it('each feature lists exactly the names of its module\'s handler table', async () => {
    const distintos = [];
    for (const [carpeta, { importar, manejadores }] of Object.entries(MODULOS)) {
      const reales = Object.keys((await importar()).manejadores ?? {});
      const faltan = reales.filter((n) => !manejadores.includes(n));
      const sobran = manejadores.filter((n) => !reales.includes(n));
      if (faltan.length || sobran.length) distintos.push({ carpeta, faltan, sobran });
    }
    expect(distintos).toEqual([]);
  });

  it('a stand-in stops a form\'s submit at once, fetches the module, calls the real handler and gives way to it', async () => {
    const destino = {};
    instalarManejadores(destino);
    const suplente = destino.handleGuardarPerfil;
    expect(moduloCargado('profile')).toBeUndefined();
    const evento = new Event('submit', { cancelable: true });
    const perfil = await MODULOS.profile.importar();
    const real = vi.spyOn(perfil.manejadores, 'handleGuardarPerfil').mockImplementation(() => 'guardado');
    const resultado = suplente(evento);
    expect(evento.defaultPrevented).toBe(true);
    expect(await resultado).toBe('guardado');
    expect(real).toHaveBeenCalledWith(evento);
    expect(moduloCargado('profile')).toBe(perfil);
    expect(destino.handleGuardarPerfil).not.toBe(suplente);
    // A click is left to the handler: a stand-in must not undo a checkbox's change.
    const clic = new Event('click', { cancelable: true });
    await destino.cerrarModalAviso(clic);
    expect(clic.defaultPrevented).toBe(false);
    real.mockRestore();
  });

  it('what was asked before a sign-out is dropped when the code arrives; code that does not arrive is reported', async () => {
    const destino = {};
    instalarManejadores(destino);
    const votaciones = await MODULOS.polls.importar();
    const real = vi.spyOn(votaciones.manejadores, 'abrirModalVotacion').mockImplementation(() => 'abierto');
    const carga = vi.fn();
    const clic = destino.abrirModalVotacion(3);
    const vista = conModulo('documents', carga);
    abrirNuevaSesion();
    // Neither ever settles for its caller: wait for both features to arrive instead.
    let resuelto = false;
    Promise.race([clic, vista]).then(() => { resuelto = true; }, () => { resuelto = true; });
    await Promise.all([cargarModulo('polls'), cargarModulo('documents')]);
    await new Promise((r) => { setTimeout(r, 10); });
    expect(resuelto).toBe(false);
    expect(real).not.toHaveBeenCalled();
    expect(carga).not.toHaveBeenCalled();
    real.mockRestore();

    document.body.innerHTML = '<div id="toast-notification"><i id="toast-icon"></i><span id="toast-message"></span></div>';
    const importar = MODULOS.payments.importar;
    MODULOS.payments.importar = () => Promise.reject(new TypeError('Failed to fetch dynamically imported module'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      await destino.filtrarRecibosSaaS('todos');
      expect(document.getElementById('toast-message').textContent).toBe('Error de conexión');
    } finally {
      MODULOS.payments.importar = importar;
      vi.restoreAllMocks();
    }
  });
});
