// Signs in as the demo administrator, then downloads the document "Presupuesto anual 2026"
// twice in a row and the residents' CSV template, clicking the page's own buttons. The rest
// goes step by step, each step when the desktop test presses F8 (it looks at the window in
// between): the page's toast shows while the window's download notice does; then the
// administrator signs out; then the operator signs in, downloads the document again and, at the
// next F8, switches to another community; at the last F8 the checks made in the page are
// downloaded as "sonda-resultados.txt" ("ok - …" / "not ok - …" lines) for the test to read.
const PLAZO = 90_000;
// The test looks at the window before each press: a loaded machine takes its time.
const PLAZO_PULSACION = 300_000;

async function esperar(hallar, que, plazo = PLAZO) {
  const fin = Date.now() + plazo;
  for (;;) {
    const hallado = hallar();
    if (hallado) return hallado;
    if (Date.now() > fin) throw new Error(`no llegó: ${que}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const visible = (el) => el && el.offsetParent !== null && el;
const $ = (id) => document.getElementById(id);

const resultados = [];
const anotar = (que, bien, detalle = '') => resultados.push(`${bien ? 'ok' : 'not ok'} - ${que}${detalle ? ` (${detalle})` : ''}`);

let pulsaciones = 0;
addEventListener('keydown', (e) => { if (e.key === 'F8') pulsaciones += 1; }, true);
const pulsacion = (n, que) => esperar(() => pulsaciones >= n, `F8 n.º ${n}: ${que}`, PLAZO_PULSACION);

// The page hands each file over through an object address and releases it a moment later.
// The next step waits for that release: leaving the view earlier would drop the click's request,
// and the engine drops a download link clicked while the previous one is still being taken up.
let liberados = 0;
const liberarDireccion = URL.revokeObjectURL;
URL.revokeObjectURL = (direccion) => {
  liberados += 1;
  return liberarDireccion.call(URL, direccion);
};
async function descargarCon(boton, que) {
  const antes = liberados;
  boton.click();
  await esperar(() => liberados > antes, que);
}
const boton = (raiz, texto) => [...raiz.querySelectorAll('button')].find((b) => b.textContent.trim() === texto);

async function entrar(email) {
  await esperar(() => visible($('email')), 'el formulario de acceso');
  $('email').value = email;
  $('password').value = 'demo1234';
  $('login-form').requestSubmit();
  (await esperar(() => visible($('nav-documentos')), 'el menú')).click();
  return esperar(() => [...document.querySelectorAll('#contenedor-documentos article')]
    .find((a) => a.querySelector('h4')?.textContent.includes('Presupuesto anual 2026')), 'el documento');
}

// The engine writes dates in its default locale: Spanish, whatever the system's, so day first.
async function comprobarFechas(tarjeta) {
  anotar('the engine\'s language is es-ES', navigator.language === 'es-ES', navigator.language);
  const ocho = new Date(2026, 11, 8).toLocaleDateString();
  anotar('8 December 2026 reads "8/12/2026"', ocho === '8/12/2026', ocho);
  const respuesta = await fetch('http://127.0.0.1:8787/api/documentos', {
    headers: { Authorization: `Bearer ${localStorage.getItem('tavelo_token')}` },
  });
  const registro = (await respuesta.json()).find((d) => d.id === Number(tarjeta.dataset.documento));
  const dia = new Date(registro.fecha_subida);
  const esperada = `${dia.getDate()}/${dia.getMonth() + 1}/${dia.getFullYear()}`;
  const mostrada = tarjeta.querySelector('p').textContent.split('•')[1]?.trim();
  anotar('the document\'s date reads day first in its card', mostrada === esperada, `${mostrada}, expected ${esperada}`);
}

// The page's toast in its shown state, held while the test looks (its own timer would hide it).
function mantenerAviso() {
  const aviso = $('toast-notification');
  const mostrar = () => {
    $('toast-message').textContent = 'Aviso de prueba sobre la descarga';
    aviso.classList.remove('translate-y-20', 'opacity-0');
  };
  mostrar();
  const sostener = setInterval(mostrar, 200);
  return () => {
    clearInterval(sostener);
    aviso.classList.add('translate-y-20', 'opacity-0');
  };
}

async function conducir() {
  const tarjeta = await entrar('admin@demo.test');
  await comprobarFechas(tarjeta);
  await descargarCon(boton(tarjeta, 'Descargar'), 'el documento descargado');
  await descargarCon(boton(tarjeta, 'Descargar'), 'el documento descargado otra vez');

  $('nav-vecinos').click();
  await descargarCon(await esperar(() => visible(boton(document, 'Descargar Plantilla')), 'la plantilla'), 'la plantilla descargada');

  const soltarAviso = mantenerAviso();
  await pulsacion(1, 'salir');
  soltarAviso();
  document.querySelector('[onclick="logout()"]').click();
  anotar('the administrator signs out', await esperar(() => visible($('login-form')), 'el formulario tras salir').then(Boolean));

  const otra = await entrar('operador@demo.test');
  await descargarCon(boton(otra, 'Descargar'), 'el documento descargado por el operador');
  await pulsacion(2, 'cambiar de comunidad');
  const selector = await esperar(() => [...($('select-comunidad-activa')?.options ?? [])].some((o) => o.value === '2') && $('select-comunidad-activa'), 'el selector de comunidad');
  selector.value = '2';
  selector.dispatchEvent(new Event('change'));
  anotar('the operator switches to "Residencial Mirador del Puerto"',
    await esperar(() => $('header-community-name').textContent === 'Residencial Mirador del Puerto', 'la otra comunidad').then(Boolean));
}

conducir()
  .catch((e) => anotar('the page is driven to the end', false, String(e?.message ?? e)))
  .then(() => pulsacion(3, 'los resultados'))
  .then(() => {
    const enlace = document.createElement('a');
    enlace.href = URL.createObjectURL(new Blob([`${resultados.join('\n')}\n`], { type: 'text/plain' }));
    enlace.download = 'sonda-resultados.txt';
    document.body.append(enlace);
    enlace.click();
  });
