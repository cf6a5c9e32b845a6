// Files handed to the user as downloads: one made in the page, or the body of a reply.

// Hands the Blob to the browser as a download saved under `nombre`.
export function guardarArchivo(blob, nombre) {
  const url = URL.createObjectURL(blob);
  const enlace = document.createElement('a');
  enlace.href = url;
  enlace.download = nombre;
  enlace.style.display = 'none';
  document.body.append(enlace);
  enlace.click();
  enlace.remove();
  // Revoked a moment later: some engines read the address after the click returns.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// JSON text may open with white space, then one of these bytes: { [ " - 0-9 t f n.
const ESPACIOS_JSON = new Set([0x20, 0x09, 0x0a, 0x0d]);
const INICIOS_JSON = new Set([0x7b, 0x5b, 0x22, 0x2d, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x74, 0x66, 0x6e]);

// True when the bytes read as JSON text (UTF-8, an optional byte order mark first). Most files
// fail on their first byte, so a large one is never decoded just to find that out.
export function bytesSonJson(bytes) {
  const vista = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let i = vista[0] === 0xef && vista[1] === 0xbb && vista[2] === 0xbf ? 3 : 0;
  while (i < vista.length && ESPACIOS_JSON.has(vista[i])) i += 1;
  if (!INICIOS_JSON.has(vista[i])) return false;
  try {
    JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(vista));
    return true;
  } catch {
    return false;
  }
}

// Saves a reply that should be a file. The body is read once, as bytes: a refusal, or a 2xx
// body that reads as JSON (an answer, not the file: whatever its content type says) rejects
// and nothing is saved.
export async function descargarRespuesta(respuesta, nombre) {
  if (!respuesta.ok) throw new Error('Error al descargar el archivo');
  const bytes = await respuesta.arrayBuffer();
  if (bytesSonJson(bytes)) throw new Error('Se esperaba un archivo, pero se recibió JSON');
  guardarArchivo(new Blob([bytes], { type: respuesta.headers.get('Content-Type') || '' }), nombre);
}
