// The font packages offer each face as woff2 plus an older format (woff or ttf). Every engine
// that shows this page reads woff2, so the older files are dropped before they reach dist/.
const PAQUETES_DE_FUENTES = ['/@fontsource/', '/@fortawesome/fontawesome-free/css/'];
const FORMATO_ANTIGUO = /,\s*url\(\s*["']?[^"')]+\.(?:woff|ttf)["']?\s*\)\s*format\(\s*["'](?:woff|truetype)["']\s*\)/g;

export function quitarFormatosAntiguos(css) {
  return css.replace(FORMATO_ANTIGUO, '');
}

export function soloWoff2() {
  return {
    name: 'tavelo-solo-woff2',
    enforce: 'pre',
    transform(codigo, id) {
      if (!id.endsWith('.css') || !PAQUETES_DE_FUENTES.some((p) => id.includes(p))) return null;
      return { code: quitarFormatosAntiguos(codigo), map: null };
    },
  };
}
