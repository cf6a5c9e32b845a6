// An upload that reports its progress. fetch cannot tell how much of a request body has
// gone out, so this one call uses XMLHttpRequest, with the same address and bearer token
// as the shared call helper. Like its replies, the upload belongs to the session that started
// it: a sign-out or a switch of community aborts it, and then neither its progress, its reply
// nor its failure reaches the caller (the promise never settles).
import { urlApi } from '../core/api.js';
import { estadoApp } from '../core/store.js';
import { enCurso } from '../core/encurso.js';

// Sends the form; `alProgreso` gets the percentage sent (0 to 100) while it goes. Yields
// { ok, status, texto }; rejects when the request cannot be made.
export function subirConProgreso(ruta, formulario, alProgreso = () => {}, Peticion = XMLHttpRequest) {
  return new Promise((resolver, rechazar) => {
    const xhr = new Peticion();
    let terminada = false;
    const soltar = enCurso(() => {
      terminada = true;
      xhr.abort();
    });
    const alTerminar = (fn) => (...argumentos) => {
      if (terminada) return;
      soltar();
      fn(...argumentos);
    };
    xhr.open('POST', urlApi(ruta));
    xhr.setRequestHeader('Authorization', `Bearer ${estadoApp.token}`);
    xhr.upload.onprogress = (e) => {
      if (terminada) return;
      if (e.lengthComputable && e.total > 0) alProgreso(Math.min(100, Math.round((e.loaded / e.total) * 100)));
    };
    xhr.onload = alTerminar(() => resolver({ ok: xhr.status >= 200 && xhr.status < 300, status: xhr.status, texto: xhr.responseText }));
    xhr.onerror = alTerminar(() => rechazar(new Error('La subida no pudo completarse')));
    xhr.onabort = alTerminar(() => rechazar(new Error('Subida cancelada')));
    xhr.send(formulario);
  });
}

// The file's name as the multipart body carries it. Browsers escape '"', CR and LF there as
// %22, %0D and %0A but leave '%' alone, so a name holding a literal "%22" would reach the back
// end as '"'. Writing '%' as %25 first keeps every name apart; the back end decodes the four.
export function nombreEnFormulario(nombre) {
  return String(nombre).replaceAll('%', '%25');
}
