// The back end under concurrent use at a large customer's size, for concurrencia.sh: seeds the
// large customer through the API, then five bursts of 400 concurrent notices, 200 concurrent
// readers of the largest lists and 16 concurrent invoice writers. Each line counts the requests
// that got no reply (a reset, or the connection closed unanswered) apart from every status.
//   node bench/server/concurrencia.mjs BASE PASSWORD
import fs from 'node:fs';
import { sembrarGrande } from '../web/sembrar-grande.mjs';

const [base, clave] = process.argv.slice(2);
const api = `${base}/api`;
const carga = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0];

// One call: its status and bytes, or why no reply came.
async function llamar(ruta, { metodo = 'GET', token, json } = {}) {
  const headers = { Authorization: `Bearer ${token}` };
  if (json !== undefined) headers['Content-Type'] = 'application/json';
  try {
    const r = await fetch(api + ruta, { method: metodo, headers, body: json === undefined ? undefined : JSON.stringify(json) });
    const cuerpo = await r.arrayBuffer();
    return { status: r.status, bytes: cuerpo.byteLength };
  } catch (e) {
    return { sinRespuesta: e.cause?.code ?? e.cause?.message ?? e.message };
  }
}

// Runs `n` calls at once (`trabajo(i)`), `veces` each; prints one line of counts.
async function rafaga(texto, n, veces, trabajo) {
  const cuenta = new Map();
  const causas = new Map();
  let bytes = 0;
  const antes = carga();
  const t = performance.now();
  await Promise.all(Array.from({ length: n }, async (_, i) => {
    for (let k = 0; k < veces; k++) {
      const r = await trabajo(i * veces + k);
      if (r.sinRespuesta) causas.set(r.sinRespuesta, (causas.get(r.sinRespuesta) ?? 0) + 1);
      else cuenta.set(r.status, (cuenta.get(r.status) ?? 0) + 1);
      bytes += r.bytes ?? 0;
    }
  }));
  const s = (performance.now() - t) / 1000;
  const sinRespuesta = [...causas.values()].reduce((a, b) => a + b, 0);
  const estados = [...cuenta].sort().map(([st, c]) => `${c}×${st}`).join(' ');
  const porque = [...causas].map(([c, k]) => `${k}×${c}`).join(' ');
  console.log(`${texto.padEnd(44)} ${s.toFixed(1).padStart(6)} s  ${(bytes / s / 1048576).toFixed(1).padStart(6)} MiB/s  ` +
    `sin respuesta ${sinRespuesta}${porque ? ` (${porque})` : ''}  500: ${cuenta.get(500) ?? 0}  503: ${cuenta.get(503) ?? 0}  ` +
    `[${estados}]  carga ${antes} -> ${carga()}`);
  return { sinRespuesta, errores500: cuenta.get(500) ?? 0 };
}

const t0 = performance.now();
try {
  await sembrarGrande(api, { clave });
  console.log(`large customer seeded in ${((performance.now() - t0) / 1000).toFixed(0)} s (load ${carga()})`);
} catch (e) {
  console.log(`seeding failed after ${((performance.now() - t0) / 1000).toFixed(0)} s: ${e.cause?.code ?? e.message}`);
}
const entrar = async (email) => {
  const r = await fetch(`${api}/auth/login`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email, password: clave }),
  });
  return (await r.json()).token;
};
const [admin, operador] = [await entrar('admin@demo.test'), await entrar('operador@demo.test')];
const facturas = await (await fetch(`${api}/master/facturas`, { headers: { Authorization: `Bearer ${operador}` } })).json();
const comunidades = [...new Set(facturas.map((f) => f.comunidad_id))];
console.log(`${facturas.length} invoices of ${comunidades.length} communities`);

for (let r = 1; r <= 5; r++) {
  // Each burst finds the last one's connections idle for nearly the server's idle time.
  if (r > 1) await new Promise((listo) => setTimeout(listo, 3500));
  await rafaga(`burst ${r}: 400 × POST /api/avisos`, 400, 1, (i) => llamar('/avisos', {
    metodo: 'POST', token: admin,
    json: { titulo: `Aviso de ráfaga ${r}.${i}`, contenido: 'Corte de agua el martes de 9 a 11 en el portal 2.', tipo: 'general' },
  }));
}
const listas = [['/master/facturas', operador], ['/incidencias', admin], ['/vecinos', admin]];
await rafaga('200 readers × 5 of the large lists', 200, 5, (i) => llamar(listas[i % listas.length][0], { token: listas[i % listas.length][1] }));
await rafaga(`16 × 20 POST /api/master/facturas (${facturas.length}+)`, 16, 20, (i) => llamar('/master/facturas', {
  metodo: 'POST', token: operador,
  json: {
    comunidad_id: comunidades[i % comunidades.length], numero_factura: null, concepto: `Cuota de prueba ${i}`,
    base_imponible: 40, iva_porcentaje: 21, estado: 'pendiente', metodo_pago: 'transferencia',
  },
}));
