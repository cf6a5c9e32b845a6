// Signs in as the demo administrator, then downloads the document "Presupuesto anual 2026"
// twice in a row and the residents' CSV template, clicking the page's own buttons.
const PLAZO = 60_000;

async function esperar(hallar, que) {
  const fin = Date.now() + PLAZO;
  for (;;) {
    const hallado = hallar();
    if (hallado) return hallado;
    if (Date.now() > fin) throw new Error(`no llegó: ${que}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const visible = (el) => el && el.offsetParent !== null && el;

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

async function conducir() {
  await esperar(() => visible(document.querySelector('#email')), 'el formulario de acceso');
  document.querySelector('#email').value = 'admin@demo.test';
  document.querySelector('#password').value = 'demo1234';
  document.querySelector('#login-form').requestSubmit();

  (await esperar(() => visible(document.querySelector('#nav-documentos')), 'el menú')).click();
  const tarjeta = await esperar(() => [...document.querySelectorAll('#contenedor-documentos article')]
    .find((a) => a.querySelector('h4')?.textContent.includes('Presupuesto anual 2026')), 'el documento');
  await descargarCon(boton(tarjeta, 'Descargar'), 'el documento descargado');
  await descargarCon(boton(tarjeta, 'Descargar'), 'el documento descargado otra vez');

  document.querySelector('#nav-vecinos').click();
  await descargarCon(await esperar(() => visible(boton(document, 'Descargar Plantilla')), 'la plantilla'), 'la plantilla descargada');
}

conducir().catch((e) => console.error(e));
