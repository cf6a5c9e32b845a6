import { describe, it, expect, beforeEach, afterEach } from 'vitest';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { regionesDe, ordenFragmentos, unirHtml } from '../vite-plugins/fragments.js';
import { quitarFormatosAntiguos, enlacesDePrecarga } from '../vite-plugins/vendor-css.js';
import { ajustesDeCompilacion } from '../vite-plugins/settings.js';
import { usosEnFuentes, filtrarHoja, construirIconos } from '../vite-plugins/icons.js';
import { caracteresDeFuente } from '../vite-plugins/cmap.js';

const raizRepo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

describe('markup fragments', () => {
  it('puts each region at its slot, core first, then by file name', () => {
    const pagina = '<main><!-- slot:views --></main><!-- slot:page-dialogs -->';
    const html = unirHtml(pagina, [
      { nombre: 'polls.html', texto: '<!-- slot:views -->\n<section id="view-votaciones"></section>' },
      { nombre: 'board.html', texto: '<!-- slot:views -->\n<section id="view-avisos"></section>\n<!-- slot:page-dialogs -->\n<div id="modal-aviso"></div>' },
    ].sort((a, b) => a.nombre.localeCompare(b.nombre)));
    expect(html.indexOf('view-avisos')).toBeLessThan(html.indexOf('view-votaciones'));
    expect(html).toMatch(/<\/main><!-- board.html -->\n<div id="modal-aviso"><\/div>$/);
    expect(ordenFragmentos(['polls.html', 'core.html', 'board.html'])).toEqual(['core.html', 'board.html', 'polls.html']);
  });

  it('fails the build on a region without a place or markup outside any region', () => {
    expect(() => unirHtml('<!-- slot:views -->', [{ nombre: 'x.html', texto: '<!-- slot:vistas -->\n<p></p>' }])).toThrow(/vistas/);
    expect(() => regionesDe('<p>loose</p>', 'x.html')).toThrow(/x.html/);
    expect(() => regionesDe('<p>before</p><!-- slot:views --><p></p>', 'x.html')).toThrow(/before its first/);
  });
});

it('keeps only the woff2 source of a font face', () => {
  const css = `src: url("../webfonts/fa-solid-900.woff2") format("woff2"), url("../webfonts/fa-solid-900.ttf") format("truetype"); }
src: url(./files/inter-latin-400-normal.woff2) format('woff2'), url(./files/inter-latin-400-normal.woff) format('woff');`;
  expect(quitarFormatosAntiguos(css)).toBe(`src: url("../webfonts/fa-solid-900.woff2") format("woff2"); }
src: url(./files/inter-latin-400-normal.woff2) format('woff2');`);
});

it('preloads the login screen\'s three faces and nothing else', () => {
  const enlaces = enlacesDePrecarga(['assets/inter-latin-300-normal-a.woff2', 'assets/inter-latin-400-normal-b.woff2', 'assets/inter-latin-700-normal-c.woff2', 'assets/fa-solid-900-d.woff2', 'assets/fa-brands-400-e.woff2']);
  expect(enlaces.match(/href="[^"]+"/g)).toEqual(['href="/assets/inter-latin-400-normal-b.woff2"', 'href="/assets/inter-latin-700-normal-c.woff2"', 'href="/assets/fa-solid-900-d.woff2"']);
  expect(enlaces).toContain('crossorigin');
});

describe('build settings', () => {
  it('defaults to the local back end, no demo account and no push', () => {
    const { pagina, firebase } = ajustesDeCompilacion({});
    expect(pagina.urlBaseApi).toBe('http://127.0.0.1:8787/api');
    expect(pagina.demo).toBeNull();
    expect(firebase).toBeNull();
  });

  it('takes the demo account only whole, and the Firebase project only with all six values', () => {
    expect(ajustesDeCompilacion({ TAVELO_DEMO_EMAIL: 'a@b.c' }).pagina.demo).toBeNull();
    expect(ajustesDeCompilacion({ TAVELO_DEMO_EMAIL: 'a@b.c', TAVELO_DEMO_PASSWORD: 'x' }).pagina.demo).toEqual({ email: 'a@b.c', password: 'x' });
    const seis = {
      TAVELO_FIREBASE_API_KEY: 'k', TAVELO_FIREBASE_AUTH_DOMAIN: 'd', TAVELO_FIREBASE_PROJECT_ID: 'p',
      TAVELO_FIREBASE_STORAGE_BUCKET: 's', TAVELO_FIREBASE_MESSAGING_SENDER_ID: 'm', TAVELO_FIREBASE_APP_ID: 'a',
    };
    expect(ajustesDeCompilacion(seis).firebase).toEqual({ apiKey: 'k', authDomain: 'd', projectId: 'p', storageBucket: 's', messagingSenderId: 'm', appId: 'a' });
    expect(ajustesDeCompilacion({ ...seis, TAVELO_FIREBASE_APP_ID: '' }).firebase).toBeNull();
  });
});

describe('icons', () => {
  const paquete = path.join(raizRepo, 'node_modules/@fortawesome/fontawesome-free');

  it('pairs every icon class with the style class written beside it, none for names held in data', () => {
    const usos = usosEnFuentes([
      { nombre: 'a.html', texto: '<i class="fa-regular fa-clock"></i> <i class="fa-solid fa-clock fa-spin"></i><i class="fa-brands fa-whatsapp text-xl">' },
      { nombre: 'b.js', texto: "const t = { hecho: 'fa-check' };\nel.innerHTML = `<i class=\"fa-solid ${t.hecho} w-4\"></i>`; // sofa-bed fa" },
    ]);
    expect(usos.map(({ clase, estilo }) => `${clase}:${estilo}`)).toEqual([
      'fa-regular:regular', 'fa-clock:regular', 'fa-solid:solid', 'fa-clock:solid', 'fa-spin:solid',
      'fa-brands:brands', 'fa-whatsapp:brands', 'fa-check:null', 'fa-solid:solid', 'fa:null',
    ]);
    expect(usos.find((u) => u.clase === 'fa-check').fichero).toBe('b.js');
  });

  it('keeps the rules whose classes are all used, and keyframes only when a kept rule runs them', () => {
    const css = `/*! licence */
.fa, .fa-solid { display: inline-block; }
.fa-spin { animation-name: fa-spin; }
.fa-beat { animation-name: fa-beat; }
@media (prefers-reduced-motion: reduce) { .fa-beat, .fa-spin { animation-delay: -1ms; } }
@keyframes fa-spin { 0% { transform: rotate(0deg); } }
@keyframes fa-beat { 0% { transform: scale(1); } }
.fa-eye::before { content: "\\f06e"; }
.fa-ban::before, .fa-cancel::before { content: "\\f05e"; }
:root { --fa-x: 1; }`;
    const hoja = filtrarHoja(css, new Set(['fa-solid', 'fa-spin', 'fa-cancel']));
    expect(hoja.replace(/\s+/g, ' ')).toBe('/*! licence */ .fa-solid { display: inline-block; } .fa-spin { animation-name: fa-spin; } '
      + '@media (prefers-reduced-motion: reduce) { .fa-spin { animation-delay: -1ms; } } @keyframes fa-spin { 0% { transform: rotate(0deg); } } '
      + '.fa-cancel::before { content: "\\f05e"; } :root { --fa-x: 1; }');
  });

  describe('built from a page', () => {
    let carpeta;
    beforeEach(() => {
      carpeta = fs.mkdtempSync(path.join(os.tmpdir(), 'tavelo-iconos-'));
      fs.mkdirSync(path.join(carpeta, 'web/markup'), { recursive: true });
      fs.mkdirSync(path.join(carpeta, 'web/src/x'), { recursive: true });
      fs.writeFileSync(path.join(carpeta, 'web/index.html'), '<i class="fa-solid fa-building"></i><i class="fa-solid fa-circle-notch fa-spin"></i>');
      fs.writeFileSync(path.join(carpeta, 'web/markup/a.html'), '<i class="fa-regular fa-clock"></i>');
    });
    afterEach(() => fs.rmSync(carpeta, { recursive: true, force: true }));
    const construir = () => construirIconos({ carpetaPaginas: path.join(carpeta, 'web'), paquete, salida: path.join(carpeta, 'salida') });
    const escribir = (texto) => fs.writeFileSync(path.join(carpeta, 'web/src/x/tabla.js'), texto);

    it('cuts each used style\'s font to exactly its icons and keeps only their rules', async () => {
      escribir("export const ICONOS = { hecho: 'fa-check', chat: 'fa-whatsapp' };");
      const { ruta, lista } = await construir();
      expect(lista).toEqual({ solid: ['fa-building', 'fa-check', 'fa-circle-notch'], regular: ['fa-clock'], brands: ['fa-whatsapp'] });
      const fuente = (n) => [...caracteresDeFuente(fs.readFileSync(path.join(carpeta, 'salida', `${n}.woff2`)))].sort();
      expect(fuente('fa-solid-900')).toEqual([0xf00c, 0xf1ad, 0xf1ce]);
      expect(fuente('fa-regular-400')).toEqual([0xf017]);
      expect(fuente('fa-brands-400')).toEqual([0xf232]);
      const hoja = fs.readFileSync(ruta, 'utf8');
      const reglas = [...hoja.matchAll(/\.(fa-[\w-]+)::?before/g)].map((m) => m[1]).sort();
      expect(reglas).toEqual(['fa-building', 'fa-check', 'fa-circle-notch', 'fa-clock', 'fa-whatsapp']);
      expect(hoja).toMatch(/^@layer components \{/);
      expect(hoja).toContain('@keyframes fa-spin');
      expect(hoja).not.toMatch(/fa-beat|\.ttf|webfonts/);
    });

    it('leaves out a style nothing uses', async () => {
      escribir('');
      const { ruta } = await construir();
      expect(fs.existsSync(path.join(carpeta, 'salida/fa-brands-400.woff2'))).toBe(false);
      expect(fs.readFileSync(ruta, 'utf8')).not.toContain('Font Awesome 6 Brands');
    });

    it.each([
      ['an icon the set lacks', "const icono = 'fa-no-such-icon';", /"fa-no-such-icon".*web\/src\/x\/tabla\.js/],
      ['an icon its style\'s font lacks', 'const html = \'<i class="fa-regular fa-bolt"></i>\';', /"fa-bolt" has no glyph in the regular font/],
    ])('fails the build on %s, naming it', async (_, texto, mensaje) => {
      escribir(texto);
      await expect(construir()).rejects.toThrow(mensaje);
    });
  });
});
