// The same page styled by Tailwind's browser runtime instead of the compiled style sheet, for
// the paint-time comparison only. The runtime script comes from TAILWIND_BROWSER_JS.
import fs from 'node:fs';
import base from '../../web/vite.config.js';

const runtime = process.env.TAILWIND_BROWSER_JS;
const salida = process.env.BENCH_OUT_DIR;
let tema = '';

function sinTailwindCompilado() {
  return {
    name: 'bench-tailwind-en-tiempo-de-ejecucion',
    enforce: 'pre',
    transform(codigo, id) {
      if (!id.endsWith('/web/src/styles.css')) return null;
      tema = codigo.match(/@theme\s*\{[^}]*\}/)[0];
      return { code: codigo.replace(/@import "tailwindcss"[^;]*;/, '').replace(/@source[^;]*;/g, '').replace(tema, ''), map: null };
    },
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const css = fs.readFileSync(new URL('../../web/src/styles.css', import.meta.url), 'utf8');
        const bloque = css.match(/@theme\s*\{[^}]*\}/)[0];
        return html.replace('<title>', `<script src="/tailwind-browser.js"></script>\n  <style type="text/tailwindcss">${bloque}</style>\n  <title>`);
      },
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'tailwind-browser.js', source: fs.readFileSync(runtime) });
    },
  };
}

export default {
  ...base,
  plugins: [sinTailwindCompilado(), ...base.plugins.flat().filter((p) => p && !String(p.name).startsWith('@tailwindcss/'))],
  build: { ...base.build, outDir: salida },
};
