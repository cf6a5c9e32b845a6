// Runs before every web unit file (vitest.config.js, setupFiles). A passing run is quiet and
// never leaves the process:
// - a request the test did not fake (a call to the back end, or the DOM's own: XMLHttpRequest,
//   frames, scripts, styles) fails as a network error would, never reaches a server that happens
//   to run on this machine, and fails the test naming it. Fake fetch with vi.stubGlobal, as the
//   feature tests do; data: and blob: addresses stay in the process and are let through;
// - what the page or the DOM writes with console.error or console.warn is kept, not printed,
//   and fails the test unless the test takes it with tomarConsola() (and asserts it where it
//   matters).
import { afterEach } from 'vitest';
import consolaDeNode from 'node:console';
import { format } from 'node:util';

const sinFingir = [];
const consola = [];

// Takes what was written to the console during this test so far, one "nivel: texto" each.
export function tomarConsola() {
  return consola.splice(0);
}

const enElProceso = (url) => /^(data|blob):/i.test(url);

function rechazo(metodo, url) {
  sinFingir.push(`${metodo} ${url}`);
  return new TypeError(`Failed to fetch: no test faked ${metodo} ${url}`);
}

const fetchDelDom = globalThis.fetch;
globalThis.fetch = async (recurso, opciones = {}) => {
  const url = typeof recurso === 'object' && 'url' in recurso ? recurso.url : String(recurso);
  if (enElProceso(url)) return fetchDelDom(recurso, opciones);
  throw rechazo((opciones.method ?? recurso?.method ?? 'GET').toUpperCase(), url);
};
window.happyDOM.settings.fetch.interceptor = {
  beforeAsyncRequest: async ({ request }) => {
    if (!enElProceso(request.url)) throw rechazo(request.method, request.url);
  },
  beforeSyncRequest: ({ request }) => {
    if (!enElProceso(request.url)) throw rechazo(request.method, request.url);
  },
};

// The DOM writes to the console it was given when the environment started, which is Node's own
// rather than the one the tests see.
for (const destino of new Set([console, consolaDeNode])) {
  for (const nivel of ['error', 'warn']) {
    destino[nivel] = (...argumentos) => { consola.push(`${nivel}: ${format(...argumentos)}`); };
  }
}

afterEach(() => {
  const faltas = [
    ...sinFingir.splice(0).map((llamada) => `a request no test faked: ${llamada}`),
    ...consola.splice(0).map((linea) => `console output the test did not take (tomarConsola): ${linea}`),
  ];
  if (faltas.length) throw new Error(faltas.join('\n'));
});
