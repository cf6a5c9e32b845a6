// Runs inside the page, the same in headless Chromium and in the desktop engine (WebKitGTK): put
// in before the page's own scripts, it counts the requests in flight and keeps a clock of frames;
// `window.__medirVistas({ email, clave, palabras, plazo })` then signs in through the form and
// opens every view the role reaches from the sidebar (and the profile), each sub-tab and filter
// of each view (its buttons), and types into each search box, one key at a time.
//
// A view (or sub-tab) is timed from the click to the first frame after its last change: the time
// when no request is in flight, nothing in the view has changed for a while and the view is shown
// and not busy. With it: the longest gap between two frames meanwhile (a long task shows as one)
// and the number of elements in the page afterwards. A key is timed from the input to the next
// frame; the search's result from the last key to the first frame after the list's last change
// (a word is left after a key that took over 5 s).
// Yields { filas: [{ vista, ms, pausa, elementos }], teclas: [{ campo, texto, teclas: [ms], pausa, resultado }] }.
// When the desktop probe sets `window.__parametrosMedicion` the run starts by itself and reports
// through the probe's message handler.
(() => {
  let enVuelo = 0;
  let ultimoCambio = 0;
  const fetchOriginal = window.fetch;
  window.fetch = function medido(...args) {
    enVuelo += 1;
    const fin = () => { enVuelo -= 1; ultimoCambio = Math.max(ultimoCambio, performance.now()); };
    return fetchOriginal.apply(this, args).then((r) => {
      // The body is read later by the caller: count until it has been.
      const clon = r.clone();
      clon.arrayBuffer().then(fin, fin);
      return r;
    }, (e) => { fin(); throw e; });
  };

  // Frame clock: each frame's time once the frame has been produced.
  const fotogramas = [];
  const latir = () => requestAnimationFrame(() => setTimeout(() => { fotogramas.push(performance.now()); latir(); }, 0));

  const esperar = (ms) => new Promise((r) => setTimeout(r, ms));
  const siguienteFotograma = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const $ = (id) => document.getElementById(id);
  const visible = (el) => Boolean(el) && el.getClientRects().length > 0;

  async function hasta(cond, plazo) {
    const fin = performance.now() + plazo;
    for (;;) {
      let v = false;
      try { v = cond(); } catch { v = false; }
      if (v) return true;
      if (performance.now() > fin) return false;
      await esperar(20);
    }
  }

  // Waits until `listo()` holds with no request in flight and nothing changed under `raiz` for
  // `quietud` ms; yields the first frame after the last change (or after `t0`) and the longest
  // frame gap from t0 to then.
  async function hastaQuieta(raiz, t0, listo, { plazo, quietud = 300 }) {
    let cambio = t0;
    const obs = new MutationObserver(() => { cambio = performance.now(); });
    obs.observe(raiz, { subtree: true, childList: true, attributes: true, characterData: true });
    const bien = await hasta(() => {
      const ahora = performance.now();
      const ultimo = Math.max(cambio, ultimoCambio);
      return enVuelo === 0 && listo() && ahora - ultimo >= quietud;
    }, plazo);
    obs.disconnect();
    const ultimo = Math.max(cambio, ultimoCambio >= t0 ? ultimoCambio : t0);
    const tras = fotogramas.find((f) => f > ultimo) ?? performance.now();
    let pausa = 0;
    let antes = t0;
    for (const f of fotogramas) {
      if (f <= t0) continue;
      pausa = Math.max(pausa, f - antes);
      antes = f;
      if (f >= tras) break;
    }
    return { ms: tras - t0, pausa, agotado: !bien };
  }

  const elementos = () => document.getElementsByTagName('*').length;
  const vistaLista = (v) => () => visible(v) && v.getAttribute('aria-busy') !== 'true';

  // Buttons inside a view that switch a sub-tab or a filter: `name('key')` calls.
  const SUBTAB = /^\s*((switch\w+Tab|switch\w*Subtab|filter\w*|cambiarFiltro\w*))\('([\w-]+)'\)\s*;?\s*$/;
  const subtabsDe = (vista) => [...vista.querySelectorAll('button[onclick], [role="tab"][onclick]')]
    .filter((b) => SUBTAB.test(b.getAttribute('onclick')) && visible(b));

  async function escribir(campo, texto, palabrasPlazo) {
    const vista = campo.closest('section') ?? document.body;
    const teclas = [];
    let pausa = 0;
    let resultado = 0;
    for (let i = 1; i <= texto.length; i++) {
      const t0 = performance.now();
      campo.value = texto.slice(0, i);
      campo.dispatchEvent(new Event('input', { bubbles: true }));
      await siguienteFotograma();
      teclas.push(performance.now() - t0);
      // A page that takes seconds a key is not typed into to the end: the slowest key is known.
      const cortar = teclas.at(-1) > 5000;
      if (i < texto.length && !cortar) {
        // A brisk typist: about 120 ms between keys.
        const resta = 120 - (performance.now() - t0);
        if (resta > 0) await esperar(resta);
        const f = fotogramas.filter((x) => x > t0);
        for (let k = 1; k < f.length; k++) pausa = Math.max(pausa, f[k] - f[k - 1]);
      } else {
        const r = await hastaQuieta(vista, t0, () => true, { plazo: palabrasPlazo });
        pausa = Math.max(pausa, r.pausa);
        resultado = r.ms;
        break;
      }
    }
    // Back to an empty box, the whole list again, before going on.
    campo.value = '';
    campo.dispatchEvent(new Event('input', { bubbles: true }));
    await hastaQuieta(vista, performance.now(), () => true, { plazo: palabrasPlazo });
    return { teclas, pausa, resultado };
  }

  window.__medirVistas = async function medirVistas({ email, clave, palabras = {}, plazo = 120000 }) {
    latir();
    const filas = [];
    const teclas = [];
    const errores = [];
    addEventListener('error', (e) => errores.push(String(e.message)));
    if (!(await hasta(() => $('login-form') && window.switchTab, plazo))) throw new Error('the login form never showed');
    await esperar(300);

    // The sign-in: submit to the first view drawn.
    $('email').value = email;
    $('password').value = clave;
    let t0 = performance.now();
    $('login-form').requestSubmit();
    await hasta(() => visible($('app-content')), plazo);
    const inicial = [...document.querySelectorAll('section[id^="view-"]')].find(visible);
    const r0 = await hastaQuieta(document.body, t0, () => inicial && vistaLista(inicial)(), { plazo });
    filas.push({ vista: `sign-in (${inicial?.id.slice(5) ?? '?'})`, ...r0, elementos: elementos() });

    const pestanas = [...document.querySelectorAll('#sidebar-app nav button[id^="nav-"]')].filter(visible).map((b) => b.id.slice(4));
    if (document.querySelector('[onclick="switchTab(\'perfil\')"]')) pestanas.push('perfil');
    // The view the sign-in showed is opened again last, after the others.
    const orden = [...pestanas.filter((p) => `view-${p}` !== inicial?.id), ...pestanas.filter((p) => `view-${p}` === inicial?.id)];
    const campos = new Set();
    for (const tab of orden) {
      const vista = $(`view-${tab}`);
      if (!vista) continue;
      t0 = performance.now();
      if ($(`nav-${tab}`) && visible($(`nav-${tab}`))) $(`nav-${tab}`).click();
      else window.switchTab(tab);
      const r = await hastaQuieta(vista, t0, vistaLista(vista), { plazo });
      filas.push({ vista: tab, ...r, elementos: elementos() });

      const medirCampos = async () => {
        for (const campo of vista.querySelectorAll('input[oninput]')) {
          if (campos.has(campo.id) || !visible(campo) || !(campo.type === 'search' || campo.type === 'text')) continue;
          campos.add(campo.id);
          const texto = palabras[campo.id] ?? 'a';
          teclas.push({ campo: campo.id, texto, ...(await escribir(campo, texto, plazo)) });
        }
      };
      await medirCampos();
      const botones = subtabsDe(vista);
      const claves = botones.map((b) => b.getAttribute('onclick'));
      // Every sub-tab and filter once, the first one (shown at first) last.
      for (const onclick of [...claves.slice(1), claves[0]].filter(Boolean)) {
        const boton = subtabsDe(vista).find((b) => b.getAttribute('onclick') === onclick);
        if (!boton) continue;
        const [, , , clave] = onclick.match(SUBTAB);
        const nombre = onclick.match(SUBTAB)[1];
        t0 = performance.now();
        boton.click();
        const rs = await hastaQuieta(vista, t0, vistaLista(vista), { plazo });
        filas.push({ vista: `${tab} › ${nombre}('${clave}')`, ...rs, elementos: elementos() });
        await medirCampos();
      }
    }
    return { filas, teclas, errores };
  };

  // The desktop probe: parameters set before this script, a report through its message handler.
  if (window.__parametrosMedicion && window.webkit?.messageHandlers?.sonda) {
    const informar = (o) => window.webkit.messageHandlers.sonda.postMessage(JSON.stringify(o));
    const empezar = () => window.__medirVistas(window.__parametrosMedicion)
      .then((r) => informar(r), (e) => informar({ error: String(e?.stack ?? e) }));
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', empezar);
    else empezar();
  }
})();
