// Style sheets of the npm packages (fonts, dialogs; the icons' sheet is built by icons.js),
// adjusted on their way into dist/:
// - each font face keeps its woff2 source only: every engine that shows this page reads woff2;
// - their rules go into the "components" cascade layer, below Tailwind's utilities, so a class
//   written in our markup (say "hidden" on an icon, or a dialog's title size) wins over them.
//   Unlayered, they would beat every utility whatever its specificity.
const PAQUETES = ['/@fontsource/', '/sweetalert2/dist/'];
const FORMATO_ANTIGUO = /,\s*url\(\s*["']?[^"')]+\.(?:woff|ttf)["']?\s*\)\s*format\(\s*["'](?:woff|truetype)["']\s*\)/g;

export function quitarFormatosAntiguos(css) {
  return css.replace(FORMATO_ANTIGUO, '');
}

export function enCapaDeComponentes(css) {
  return `@layer components {\n${css}\n}\n`;
}

// The faces the login screen paints with: fetched from the start instead of after the first
// layout, which is when the browser would otherwise discover them.
const FUENTES_INICIALES = [/^assets\/inter-latin-400-normal-.*\.woff2$/, /^assets\/inter-latin-700-normal-.*\.woff2$/, /^assets\/fa-solid-900-.*\.woff2$/];

export function enlacesDePrecarga(nombres) {
  return FUENTES_INICIALES.map((patron) => nombres.find((n) => patron.test(n)))
    .filter(Boolean)
    .map((n) => `<link rel="preload" href="/${n}" as="font" type="font/woff2" crossorigin>`)
    .join('\n  ');
}

export function cssDePaquetes() {
  return {
    name: 'tavelo-css-de-paquetes',
    enforce: 'pre',
    transform(codigo, id) {
      const ruta = id.split('?')[0];
      if (!ruta.endsWith('.css') || !PAQUETES.some((p) => ruta.includes(p))) return null;
      return { code: enCapaDeComponentes(quitarFormatosAntiguos(codigo)), map: null };
    },
    transformIndexHtml: {
      order: 'post',
      handler(html, contexto) {
        if (!contexto.bundle) return html;
        const enlaces = enlacesDePrecarga(Object.keys(contexto.bundle));
        return enlaces ? html.replace('</title>', `</title>\n  ${enlaces}`) : html;
      },
    },
  };
}
