// JSON read keeping each object's key order. JSON.parse builds plain objects, whose keys that
// look like whole numbers ("5", "10") always come first, in numeric order, whatever order the
// text gave them. Where the back end's key order means something (a poll's options) the reply
// is read with `parsearJsonOrdenado` and the object walked with `entradasEnOrden`; the values
// are the very ones JSON.parse would give.

const ORDEN = Symbol('orden de las claves');

const ESPACIO = /[ \t\n\r]*/y;
// A JSON string admits no raw control character, so the class names them on purpose.
// eslint-disable-next-line no-control-regex
const CADENA = /"(?:[^"\\\u0000-\u001f]|\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4}))*"/y;
const NUMERO = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const LITERALES = { t: ['true', true], f: ['false', false], n: ['null', null] };

// Throws a SyntaxError on text that is not JSON, as JSON.parse does.
export function parsearJsonOrdenado(texto) {
  const fuente = String(texto);
  let pos = 0;
  const fallo = () => new SyntaxError(`JSON no válido en la posición ${pos}`);
  const saltarEspacio = () => {
    ESPACIO.lastIndex = pos;
    ESPACIO.exec(fuente);
    pos = ESPACIO.lastIndex;
  };
  const leer = (patron) => {
    patron.lastIndex = pos;
    const hallado = patron.exec(fuente);
    if (!hallado) throw fallo();
    pos = patron.lastIndex;
    return hallado[0];
  };
  const esperar = (signo) => {
    saltarEspacio();
    if (fuente[pos] !== signo) throw fallo();
    pos += 1;
  };
  // Reads `{`/`[` … `}`/`]`, calling `elemento` for each member.
  const secuencia = (cierre, elemento) => {
    pos += 1;
    saltarEspacio();
    if (fuente[pos] === cierre) {
      pos += 1;
      return;
    }
    for (;;) {
      elemento();
      saltarEspacio();
      if (fuente[pos] !== ',') break;
      pos += 1;
    }
    esperar(cierre);
  };

  function valor() {
    saltarEspacio();
    const signo = fuente[pos];
    if (signo === '{') return objeto();
    if (signo === '[') {
      const lista = [];
      secuencia(']', () => lista.push(valor()));
      return lista;
    }
    if (signo === '"') return JSON.parse(leer(CADENA));
    if (Object.hasOwn(LITERALES, signo)) {
      const [palabra, literal] = LITERALES[signo];
      if (!fuente.startsWith(palabra, pos)) throw fallo();
      pos += palabra.length;
      return literal;
    }
    return Number(leer(NUMERO));
  }

  function objeto() {
    const salida = {};
    const orden = [];
    secuencia('}', () => {
      saltarEspacio();
      const clave = JSON.parse(leer(CADENA));
      esperar(':');
      const contenido = valor();
      // A repeated key keeps its first place and its last value, as JSON.parse does; defined,
      // not assigned, so a key "__proto__" stays a key.
      if (!Object.hasOwn(salida, clave)) orden.push(clave);
      Object.defineProperty(salida, clave, { value: contenido, writable: true, enumerable: true, configurable: true });
    });
    Object.defineProperty(salida, ORDEN, { value: orden });
    return salida;
  }

  const resultado = valor();
  saltarEspacio();
  if (pos !== fuente.length) throw fallo();
  return resultado;
}

// [key, value] pairs in the order the text gave; any other object in its own key order.
export function entradasEnOrden(objeto) {
  if (!objeto || typeof objeto !== 'object') return [];
  const orden = objeto[ORDEN];
  if (!orden) return Object.entries(objeto);
  return orden.filter((clave) => Object.hasOwn(objeto, clave)).map((clave) => [clave, objeto[clave]]);
}
