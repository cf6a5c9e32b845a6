// A large customer's data, seeded through the back end's API on top of the demo seed: community 1
// ("Los Olivos") with 600 residents, 3,000 incidents, 500 notices, 400 answered queries, 300 ads,
// 150 polls with votes, 300 documents and 5,000 bookings; the operator with 400 more client
// communities and 5,000 invoices. Writes go out many at a time; routes that hash a password run
// on the back end's small pool and are retried while it answers 503.
//
// `carpetaGrande(build)` keeps one seeded data folder per seeding code and day (bookings are
// dated from the day of the seed) under the build folder, seeding it on first use; a benchmark
// copies it and starts its back end on the copy. `sembrarGrande(api)` seeds a running back end.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BackEnd, CONTRASENA_DEMO } from '../../e2e/lib/harness.js';

export const TAMANO = {
  vecinos: 600, incidencias: 3000, avisos: 500, consultas: 400, anuncios: 300,
  votaciones: 150, documentos: 300, reservas: 5000, comunidades: 400, facturas: 5000,
};
// Residents who activate their invitation: they report, ask, post, vote and book.
const ACTIVOS = 40;
const VOTOS_POR_VOTACION = 25;
const EN_PARALELO = 16;
const EN_PARALELO_LENTAS = 3;

const NOMBRES = ['María', 'José', 'Carmen', 'Antonio', 'Lucía', 'Manuel', 'Ana', 'Francisco', 'Laura', 'David', 'Marta', 'Javier', 'Isabel', 'Daniel', 'Elena', 'Pablo', 'Rosa', 'Martín', 'Pilar', 'Sergio'];
const APELLIDOS = ['García', 'Martínez', 'López', 'Sánchez', 'Pérez', 'Gómez', 'Martín', 'Jiménez', 'Ruiz', 'Hernández', 'Díaz', 'Moreno', 'Álvarez', 'Romero', 'Navarro', 'Torres', 'Domínguez', 'Vázquez', 'Ramos', 'Gil'];
const PROBLEMAS = ['Fuga de agua en', 'Luz fundida en', 'Puerta averiada en', 'Humedad en', 'Ruido en', 'Ascensor parado en', 'Baldosa rota en', 'Timbre sin funcionar en'];
const LUGARES = ['el portal', 'el garaje', 'la escalera B', 'el trastero 12', 'la piscina', 'la azotea', 'el patio interior', 'el cuarto de contadores'];
const CATEGORIAS_ANUNCIO = ['venta', 'busqueda', 'servicios', 'mascotas', 'otros'];
const CATEGORIAS_DOCUMENTO = ['actas', 'cuentas', 'contratos', 'normativa', 'otros'];
const TIPOS_AVISO = ['general', 'general', 'evento', 'urgente'];
const ESTADOS_INCIDENCIA = ['pendiente', 'en_proceso', 'solucionado'];
const ESTADOS_COMUNIDAD = ['activa', 'activa', 'activa', 'en_prueba', 'suspendida'];
const PLANES = ['Estándar', 'Estándar', 'Personalizado', 'Gratuito'];
const PAGOS = ['al_dia', 'al_dia', 'pendiente', 'vencido'];
const CICLOS = ['mensual', 'trimestral', 'anual'];
const METODOS = ['transferencia', 'domiciliacion', 'tarjeta', 'bizum'];
const ESTADOS_FACTURA = ['pagada', 'pagada', 'pendiente', 'anulada'];
const DIAS = ['lunes', 'martes', 'miercoles', 'jueves', 'viernes', 'sabado', 'domingo'];
const PDF = Buffer.from('%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n');

const nombreDe = (i) => `${NOMBRES[i % NOMBRES.length]} ${APELLIDOS[(i * 7) % APELLIDOS.length]} ${APELLIDOS[(i * 3 + 5) % APELLIDOS.length]}`;
const pad = (n, w = 3) => String(n).padStart(w, '0');
const espera = (ms) => new Promise((r) => setTimeout(r, ms));

// yyyy-mm-dd of the day `dias` from today, local time (the back end counts bookings in its own).
function diaLocal(dias) {
  const d = new Date();
  d.setDate(d.getDate() + dias);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;
}

// Runs `trabajo(i)` for i in [0, total) with at most `n` at a time.
async function enParalelo(total, n, trabajo) {
  let siguiente = 0;
  const hilo = async () => {
    while (siguiente < total) await trabajo(siguiente++);
  };
  await Promise.all(Array.from({ length: Math.min(n, total) }, hilo));
}

function cliente(base) {
  // One call; 503 (the slow pool or the reply memory is full) is tried again after a pause.
  async function llamar(ruta, { metodo = 'GET', token, json, formulario, esperado } = {}) {
    for (let intento = 0; ; intento++) {
      const headers = {};
      if (token) headers.Authorization = `Bearer ${token}`;
      let body;
      if (json !== undefined) {
        headers['Content-Type'] = 'application/json';
        body = JSON.stringify(json);
      } else if (formulario) {
        body = new FormData();
        for (const [k, v] of Object.entries(formulario)) {
          if (v instanceof Blob) body.append(k, v, v.name ?? 'archivo');
          else body.append(k, String(v));
        }
      }
      const r = await fetch(base + ruta, { method: metodo, headers, body });
      const texto = await r.text();
      if (r.status === 503 && intento < 200) {
        await espera(50 + Math.random() * 100);
        continue;
      }
      if (!r.ok || (esperado && r.status !== esperado)) throw new Error(`${metodo} ${ruta}: ${r.status} ${texto.slice(0, 300)}`);
      return texto ? JSON.parse(texto) : null;
    }
  }
  return llamar;
}

// Seeds the large customer into the back end at `base` (…/api), which holds the demo seed
// with `clave` as the demo password. `informar(texto)` hears each step.
export async function sembrarGrande(base, { clave = CONTRASENA_DEMO, informar = () => {} } = {}) {
  const llamar = cliente(base);
  const entrar = async (email) => (await llamar('/auth/login', { metodo: 'POST', json: { email, password: clave } })).token;
  const [admin, operador, vecino1] = await Promise.all(['admin@demo.test', 'operador@demo.test', 'vecino1@demo.test'].map(entrar));
  const paso = async (texto, fn) => {
    const t = Date.now();
    await fn();
    informar(`${texto} (${((Date.now() - t) / 1000).toFixed(1)} s)`);
  };

  // Residents: one CSV import, then a few activate their invitation and get a session each.
  const vecinos = [];
  await paso(`${TAMANO.vecinos} residents`, async () => {
    const filas = ['nombre,email,piso,bloque,rol,telefono'];
    for (let i = 0; i < TAMANO.vecinos; i++) {
      const email = i % 6 === 5 ? '' : `residente${pad(i)}@grande.test`;
      const rol = i === 0 ? 'admin' : 'vecino';
      filas.push(`${nombreDe(i)},${email},${1 + (i % 12)}º ${'ABCDEFGH'[i % 8]},${'Bloque ' + (1 + Math.floor(i / 96))},${rol},6${pad(10000000 + i * 37, 8)}`);
    }
    const archivo = new Blob([filas.join('\n')], { type: 'text/csv' });
    archivo.name = 'vecinos.csv';
    await llamar('/vecinos/importar', { metodo: 'POST', token: admin, formulario: { archivo } });
    const lista = await llamar('/vecinos', { token: admin });
    // Those without an e-mail wait for their invitation; some take it up with an address of their own.
    const pendientes = lista.filter((v) => v.registro_token).slice(0, ACTIVOS);
    if (pendientes.length < ACTIVOS) throw new Error(`only ${pendientes.length} residents wait for an invitation`);
    await enParalelo(pendientes.length, EN_PARALELO_LENTAS, async (i) => {
      const v = pendientes[i];
      const r = await llamar('/auth/invite/complete', {
        metodo: 'POST',
        json: { token: v.registro_token, nombre: v.nombre, email: `activado${pad(i)}@grande.test`, password: clave },
      });
      vecinos.push(r.token);
    });
  });
  const autores = [vecino1, ...vecinos];
  const autor = (i) => autores[i % autores.length];

  await paso(`${TAMANO.incidencias} incidents`, () => enParalelo(TAMANO.incidencias, EN_PARALELO, async (i) => {
    const inc = await llamar('/incidencias', {
      metodo: 'POST', token: autor(i),
      formulario: {
        titulo: `${PROBLEMAS[i % PROBLEMAS.length]} ${LUGARES[(i >> 3) % LUGARES.length]} (${i + 1})`,
        descripcion: `Lo he visto esta mañana al bajar. ${PROBLEMAS[i % PROBLEMAS.length]} ${LUGARES[(i >> 3) % LUGARES.length]}: por favor, que lo revise el técnico cuanto antes. Aviso número ${i + 1}.`,
      },
    });
    const estado = ESTADOS_INCIDENCIA[i % 3];
    if (estado !== 'pendiente') await llamar(`/incidencias/${inc.id}`, { metodo: 'PUT', token: admin, json: { estado } });
  }));

  await paso(`${TAMANO.avisos} notices`, () => enParalelo(TAMANO.avisos, EN_PARALELO, (i) => llamar('/avisos', {
    metodo: 'POST', token: admin,
    json: {
      titulo: `Aviso ${i + 1}: ${['Corte de agua', 'Junta ordinaria', 'Limpieza de garaje', 'Revisión del ascensor', 'Fiesta de verano'][i % 5]}`,
      contenido: `Os informamos de que el próximo día habrá ${['un corte de agua', 'junta de propietarios', 'limpieza a fondo', 'una revisión', 'una fiesta'][i % 5]}. Gracias por vuestra colaboración. (${i + 1})`,
      tipo: TIPOS_AVISO[i % TIPOS_AVISO.length],
      es_destacado: i % 50 === 0,
    },
  })));

  await paso(`${TAMANO.consultas} answered queries`, () => enParalelo(TAMANO.consultas, EN_PARALELO, async (i) => {
    const c = await llamar('/consultas', {
      metodo: 'POST', token: autor(i),
      json: { titulo: `Consulta ${i + 1} sobre ${LUGARES[i % LUGARES.length]}`, mensaje: `¿Podría la junta aclarar qué pasa con ${LUGARES[i % LUGARES.length]}? Gracias. (${i + 1})`, es_publica: i % 3 !== 0 },
    });
    await llamar(`/consultas/${c.id}/responder`, { metodo: 'PUT', token: admin, json: { respuesta: `Respuesta de la junta a la consulta ${i + 1}: se tratará en la próxima reunión.` } });
  }));

  await paso(`${TAMANO.anuncios} ads`, () => enParalelo(TAMANO.anuncios, EN_PARALELO, (i) => llamar('/anuncios', {
    metodo: 'POST', token: autor(i),
    formulario: {
      titulo: `${['Vendo bicicleta', 'Busco plaza de garaje', 'Clases de inglés', 'Paseo perros', 'Regalo muebles'][i % 5]} (${i + 1})`,
      categoria: CATEGORIAS_ANUNCIO[i % CATEGORIAS_ANUNCIO.length],
      descripcion: `En buen estado, a buen precio. Preguntad sin compromiso. Anuncio ${i + 1}.`,
      datos_contacto: `Piso ${1 + (i % 12)}º, teléfono 6${pad(20000000 + i, 8)}`,
    },
  })));

  await paso(`${TAMANO.votaciones} polls with votes`, () => enParalelo(TAMANO.votaciones, EN_PARALELO, async (i) => {
    const v = await llamar('/votaciones', {
      metodo: 'POST', token: admin,
      formulario: {
        titulo: `Votación ${i + 1}: ${['Pintar la fachada', 'Cambiar la empresa de limpieza', 'Instalar placas solares', 'Horario de la piscina'][i % 4]}`,
        descripcion: `Votad antes de la fecha límite. Propuesta número ${i + 1}.`,
        fecha_fin: i % 3 === 0 ? '' : diaLocal(30 + (i % 60)),
        opciones: JSON.stringify(['A favor', 'En contra', 'Abstención']),
      },
    });
    const votantes = autores.slice(0, VOTOS_POR_VOTACION);
    await Promise.all(votantes.map((t, k) => llamar(`/votaciones/${v.id}/votar`, {
      metodo: 'POST', token: t, json: { opcion: ['A favor', 'En contra', 'Abstención'][(i + k) % 3] },
    })));
  }));

  await paso(`${TAMANO.documentos} documents`, () => enParalelo(TAMANO.documentos, EN_PARALELO, (i) => {
    const archivo = new Blob([PDF], { type: 'application/pdf' });
    archivo.name = `documento-${i + 1}.pdf`;
    return llamar('/documentos', {
      metodo: 'POST', token: admin,
      formulario: { titulo: `${['Acta de la junta', 'Cuentas del trimestre', 'Contrato de mantenimiento', 'Normas de la piscina', 'Circular'][i % 5]} ${i + 1}`, categoria: CATEGORIAS_DOCUMENTO[i % 5], archivo },
    });
  }));

  // Bookings: two facilities open every day 08:00–22:00 in one-hour slots, filled from tomorrow.
  await paso(`${TAMANO.reservas} bookings`, async () => {
    const horarios = DIAS.map((dia) => ({ dia, activo: true, tramos: [{ inicio: '08:00', fin: '22:00' }] }));
    const instalaciones = [];
    for (const nombre of ['Pista de pádel grande', 'Sala de reuniones grande']) {
      instalaciones.push(await llamar('/instalaciones', {
        metodo: 'POST', token: admin,
        json: { nombre, duracion_minutos: 60, limite_reservas: 1000, periodo_limite: 'mes', normas: 'Dejad la instalación como la encontrasteis.', horarios },
      }));
    }
    const nombres = ['Pista de pádel grande', 'Sala de reuniones grande'];
    await enParalelo(TAMANO.reservas, EN_PARALELO, (i) => {
      const hueco = Math.floor(i / 2);
      const hora = 8 + (hueco % 14);
      return llamar('/reservas', {
        metodo: 'POST', token: autor(i),
        json: { instalacion: nombres[i % 2], fecha: diaLocal(1 + Math.floor(hueco / 14)), hora_inicio: `${pad(hora, 2)}:00`, hora_fin: `${pad(hora + 1, 2)}:00` },
      });
    });
  });

  // The operator: client communities (their route runs on the slow pool), then invoices.
  const comunidades = [];
  await paso(`${TAMANO.comunidades} client communities`, () => enParalelo(TAMANO.comunidades, EN_PARALELO_LENTAS * 2, async (i) => {
    const dias = ((i * 37) % 500) - 60;
    const r = await llamar('/master/comunidades', {
      metodo: 'POST', token: operador,
      json: {
        nombre: `Comunidad Cliente ${pad(i + 1)} ${['Calle Mayor', 'Avenida del Mar', 'Plaza de España', 'Camino Real'][i % 4]}`,
        cif: `H${pad(30000000 + i, 8)}`,
        direccion: `${['Calle Mayor', 'Avenida del Mar', 'Plaza de España', 'Camino Real'][i % 4]} ${i + 1}, 28001 Madrid`,
        estado: ESTADOS_COMUNIDAD[i % ESTADOS_COMUNIDAD.length],
        plan: PLANES[i % PLANES.length],
        precio_suscripcion: PLANES[i % PLANES.length] === 'Gratuito' ? 0 : 30 + (i % 50),
        ciclo_facturacion: CICLOS[i % 3],
        fecha_inicio_contrato: diaLocal(dias - 365),
        fecha_fin_contrato: i % 25 === 0 ? null : diaLocal(dias),
        estado_pago: PAGOS[i % PAGOS.length],
        metodo_pago: METODOS[i % METODOS.length],
        iban: i % 4 === 1 ? `ES91 2100 0418 45${pad(i, 4)} 0005 1332` : null,
        contacto_nombre: `Administración de Fincas ${i % 40}`,
        contacto_email: `fincas${i}@grande.test`,
        contacto_telefono: `600 ${pad(100 + (i % 900))} ${pad(i % 1000)}`,
      },
    });
    comunidades.push(r.comunidad);
  }));

  await paso(`${TAMANO.facturas} invoices`, () => enParalelo(TAMANO.facturas, EN_PARALELO, (i) => {
    const c = comunidades[i % comunidades.length];
    const base = 30 + (i % 50);
    return llamar('/master/facturas', {
      metodo: 'POST', token: operador,
      json: {
        comunidad_id: c.id,
        numero_factura: null,
        concepto: `Cuota SaaS Tavelo (${c.plan}) - periodo ${1 + (i % 12)}/${2025 + Math.floor(i / 2500)}`,
        base_imponible: base,
        iva_porcentaje: 21,
        fecha_emision: diaLocal(-(i % 400)),
        fecha_vencimiento: diaLocal(30 - (i % 400)),
        estado: ESTADOS_FACTURA[i % ESTADOS_FACTURA.length],
        metodo_pago: METODOS[i % METODOS.length],
        notas: i % 5 === 0 ? `Remesa ${i}` : null,
      },
    });
  }));
}

const ESTE_FICHERO = fileURLToPath(import.meta.url);

// A seeded data folder for this seeding code and today, made on first use (through a back end
// started on it at a free port); yields its path. Older folders are removed.
export async function carpetaGrande(build, { informar = () => {} } = {}) {
  const huella = crypto.createHash('sha256').update(fs.readFileSync(ESTE_FICHERO)).digest('hex').slice(0, 12);
  const raiz = path.join(build, 'bench/web/datos-grande');
  const carpeta = path.join(raiz, `${huella}-${diaLocal(0)}`);
  if (fs.existsSync(path.join(carpeta, 'sembrada'))) return carpeta;
  fs.rmSync(raiz, { recursive: true, force: true });
  fs.mkdirSync(carpeta, { recursive: true });
  const servidor = new BackEnd(undefined, { datos: carpeta, escuchar: '127.0.0.1:0' });
  try {
    await servidor.iniciar();
    const t = Date.now();
    await sembrarGrande(`${servidor.url}/api`, { informar });
    informar(`seeded in ${((Date.now() - t) / 1000).toFixed(1)} s into ${carpeta}`);
  } finally {
    await servidor.detener();
  }
  fs.writeFileSync(path.join(carpeta, 'sembrada'), new Date().toISOString());
  return carpeta;
}

// A copy of the seeded folder for one run (its sessions and logs stay out of the kept one).
export function copiaDe(carpeta) {
  const copia = fs.mkdtempSync(path.join(path.dirname(carpeta), 'copia-'));
  fs.cpSync(carpeta, copia, { recursive: true });
  return copia;
}

// Seeds a back end already running: node bench/web/sembrar-grande.mjs [base]  (default the
// browser tests' http://127.0.0.1:8787/api; the demo password is the tests' own).
if (process.argv[1] === ESTE_FICHERO) {
  await sembrarGrande(process.argv[2] ?? 'http://127.0.0.1:8787/api', { informar: (t) => console.error(t) });
}
