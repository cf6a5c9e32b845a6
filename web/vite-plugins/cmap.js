// Reads which characters a font maps to a glyph (its cmap), from a TrueType/OpenType file or a
// WOFF2 file, with nothing beyond Node: the icon build checks its subsets with it, and the
// browser test checks the fonts the page really loaded.
import zlib from 'node:zlib';

const SFNT_TRUETYPE = 0x00010000;
const FIRMA_WOFF2 = 0x774f4632; // "wOF2"
// The tags WOFF2 encodes by index; only the ones this reader needs are named.
const INDICE_CMAP = 0;
const INDICE_GLYF = 10;
const INDICE_LOCA = 11;
const ETIQUETA_LIBRE = 63;

function tablaSfnt(datos, etiqueta) {
  const numTablas = datos.readUInt16BE(4);
  for (let i = 0; i < numTablas; i++) {
    const registro = 12 + 16 * i;
    if (datos.toString('latin1', registro, registro + 4) === etiqueta) {
      const inicio = datos.readUInt32BE(registro + 8);
      return datos.subarray(inicio, inicio + datos.readUInt32BE(registro + 12));
    }
  }
  return null;
}

function leerBase128(datos, pos) {
  let valor = 0;
  for (let i = 0; i < 5; i++) {
    const b = datos[pos.p++];
    valor = valor * 128 + (b & 0x7f);
    if (!(b & 0x80)) return valor;
  }
  throw new Error('WOFF2: malformed UIntBase128');
}

// WOFF2 keeps every table in one Brotli stream, in directory order and unpadded; the cmap is
// never transformed, so it is read as it stands once the stream is inflated.
function cmapWoff2(datos) {
  const numTablas = datos.readUInt16BE(12);
  const pos = { p: 48 };
  const tablas = [];
  for (let i = 0; i < numTablas; i++) {
    const banderas = datos[pos.p++];
    const indice = banderas & 0x3f;
    const version = banderas >> 6;
    if (indice === ETIQUETA_LIBRE) pos.p += 4;
    const largo = leerBase128(datos, pos);
    const transformada = (indice === INDICE_GLYF || indice === INDICE_LOCA) ? version === 0 : version !== 0;
    tablas.push({ indice, largo: transformada ? leerBase128(datos, pos) : largo });
  }
  const comprimido = datos.readUInt32BE(20);
  const flujo = zlib.brotliDecompressSync(datos.subarray(pos.p, pos.p + comprimido));
  let desplazamiento = 0;
  for (const t of tablas) {
    if (t.indice === INDICE_CMAP) return flujo.subarray(desplazamiento, desplazamiento + t.largo);
    desplazamiento += t.largo;
  }
  return null;
}

function formato4(t, codigos) {
  const segmentos = t.readUInt16BE(6) / 2;
  const finales = 14;
  const iniciales = finales + 2 * segmentos + 2;
  const deltas = iniciales + 2 * segmentos;
  const rangos = deltas + 2 * segmentos;
  for (let s = 0; s < segmentos; s++) {
    const fin = t.readUInt16BE(finales + 2 * s);
    const inicio = t.readUInt16BE(iniciales + 2 * s);
    const delta = t.readUInt16BE(deltas + 2 * s);
    const rango = t.readUInt16BE(rangos + 2 * s);
    for (let c = inicio; c <= fin && c !== 0xffff; c++) {
      let glifo;
      if (rango === 0) glifo = (c + delta) & 0xffff;
      else {
        const g = t.readUInt16BE(rangos + 2 * s + rango + 2 * (c - inicio));
        glifo = g === 0 ? 0 : (g + delta) & 0xffff;
      }
      if (glifo !== 0) codigos.add(c);
    }
  }
}

function formato12(t, codigos) {
  const grupos = t.readUInt32BE(12);
  for (let g = 0; g < grupos; g++) {
    const base = 16 + 12 * g;
    const inicio = t.readUInt32BE(base);
    const fin = t.readUInt32BE(base + 4);
    const glifo = t.readUInt32BE(base + 8);
    for (let c = inicio; c <= fin; c++) if (glifo + (c - inicio) !== 0) codigos.add(c);
  }
}

// The characters with a glyph, from every Unicode subtable (formats 4 and 12).
export function caracteresDeFuente(bytes) {
  const datos = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes);
  const firma = datos.readUInt32BE(0);
  let cmap;
  if (firma === FIRMA_WOFF2) cmap = cmapWoff2(datos);
  else if (firma === SFNT_TRUETYPE || datos.toString('latin1', 0, 4) === 'OTTO') cmap = tablaSfnt(datos, 'cmap');
  else throw new Error('not a TrueType/OpenType or WOFF2 font');
  if (!cmap) throw new Error('the font has no cmap table');
  const codigos = new Set();
  const subtablas = cmap.readUInt16BE(2);
  for (let i = 0; i < subtablas; i++) {
    const plataforma = cmap.readUInt16BE(4 + 8 * i);
    const codificacion = cmap.readUInt16BE(6 + 8 * i);
    const unicode = plataforma === 0 || (plataforma === 3 && (codificacion === 1 || codificacion === 10));
    if (!unicode) continue;
    const t = cmap.subarray(cmap.readUInt32BE(8 + 8 * i));
    const formato = t.readUInt16BE(0);
    if (formato === 4) formato4(t, codigos);
    else if (formato === 12) formato12(t, codigos);
  }
  return codigos;
}
