// Style sheets of the npm packages (fonts, icons, dialogs), adjusted on their way into dist/:
// - each font face keeps its woff2 source only: every engine that shows this page reads woff2;
// - their rules go into the "components" cascade layer, below Tailwind's utilities, so a class
//   written in our markup (say "hidden" on an icon, or a dialog's title size) wins over them.
//   Unlayered, they would beat every utility whatever its specificity.
const PAQUETES = ['/@fontsource/', '/@fortawesome/fontawesome-free/css/', '/sweetalert2/dist/'];
const FORMATO_ANTIGUO = /,\s*url\(\s*["']?[^"')]+\.(?:woff|ttf)["']?\s*\)\s*format\(\s*["'](?:woff|truetype)["']\s*\)/g;

export function quitarFormatosAntiguos(css) {
  return css.replace(FORMATO_ANTIGUO, '');
}

export function enCapaDeComponentes(css) {
  return `@layer components {\n${css}\n}\n`;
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
  };
}
