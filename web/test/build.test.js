import { describe, it, expect } from 'vitest';
import { regionesDe, ordenFragmentos, unirHtml } from '../vite-plugins/fragments.js';
import { quitarFormatosAntiguos, enlacesDePrecarga } from '../vite-plugins/vendor-css.js';
import { ajustesDeCompilacion } from '../vite-plugins/settings.js';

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
