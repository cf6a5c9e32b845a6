import { describe, it, expect, vi } from 'vitest';
import {
  iconoArchivo, textoTamano, filtrarDocumentos, htmlFiltros, htmlTarjeta, htmlListado, categoriaDe,
} from '../src/documents/vista.js';
import { subirConProgreso } from '../src/documents/subida.js';
import { descargarRespuesta } from '../src/core/descarga.js';

const dibujar = (html) => {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div;
};

describe('sizes and icons', () => {
  it.each([
    [2621440, '2.5 MB'], [1536, '2 KB'], [1048576, '1024 KB'], [1048577, '1.0 MB'], [0, '0 KB'],
  ])('%i bytes read %s', (bytes, texto) => expect(textoTamano(bytes)).toBe(texto));

  it.each([
    ['a.PDF', 'fa-file-pdf text-red-500'], ['b.csv', 'fa-file-excel text-green-600'], ['c.docx', 'fa-file-word text-blue-500'],
    ['d.jpg', 'fa-file-lines text-gray-400'], ['sin-extension', 'fa-file-lines text-gray-400'],
  ])('%s gets %s', (nombre, icono) => expect(iconoArchivo(nombre)).toBe(icono));
});

describe('category bar and filter', () => {
  const lista = [{ id: 1, categoria: 'actas' }, { id: 2, categoria: 'actas' }, { id: 3, categoria: 'otros' }, { id: 4, categoria: 'rara' }];

  it('counts all, shows a pill only where a category has documents, and marks the chosen one', () => {
    const barra = dibujar(htmlFiltros(lista, 'otros'));
    const botones = [...barra.querySelectorAll('button')];
    expect(botones.map((b) => b.textContent.replace(/\s+/g, ' ').trim())).toEqual([
      'Todos los Archivos 4', 'Actas de Juntas 2', 'Cuentas y Presup.', 'Contratos y Seguros', 'Normativa Interna', 'Otros Documentos 1',
    ]);
    expect(botones[5].className).toContain('bg-brand-600');
    expect(botones[0].className).not.toContain('bg-brand-600');
    expect(botones[1].getAttribute('onclick')).toBe("cambiarFiltroDocs('actas')");
  });

  it('an empty archive counts 0 under "todas" and shows the empty folder', () => {
    expect(dibujar(htmlFiltros([], 'todas')).querySelector('button').textContent).toMatch(/Todos los Archivos\s+0/);
    expect(dibujar(htmlListado([], {})).textContent).toContain('Carpeta vacía');
  });

  it('filters by category; an unknown one shows only under "todas"', () => {
    expect(filtrarDocumentos(lista, 'actas').map((d) => d.id)).toEqual([1, 2]);
    expect(filtrarDocumentos(lista, 'todas')).toHaveLength(4);
    expect(categoriaDe('rara').nombre).toBe('rara');
    expect(categoriaDe('otros').chip).toBe('bg-gray-100 text-gray-500');
  });
});

describe('cards', () => {
  it('keeps record text as text and hands the buttons the id only', () => {
    const card = dibujar(htmlTarjeta({
      id: 8, titulo: '<img src=x onerror=alert(1)>', categoria: 'actas', nombre_archivo: 'a.pdf',
      nombre_original: `a'); alert("x`, peso_bytes: 1536, fecha_subida: '2026-01-02T10:00:00Z', autor: null,
    }, { junta: true }));
    expect(card.querySelector('img')).toBeNull();
    expect(card.querySelector('h4').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(card.textContent).toContain('Subido por: Admin');
    expect([...card.querySelectorAll('button')].map((b) => b.getAttribute('onclick'))).toEqual(['eliminarDocumento(8)', 'descargarArchivo(8)']);
    expect(dibujar(htmlTarjeta({ id: 8, titulo: 't' }, { junta: false })).querySelector('button[title="Eliminar"]')).toBeNull();
  });
});

describe('downloads and uploads', () => {
  // What the download saves from each 2xx reply: the bytes, or nothing and the reason.
  async function descargar(cuerpo, tipo, status = 200) {
    const guardados = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => { guardados.push(b); return 'blob:doc'; });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function () { guardados.push(this.download); });
    try {
      await descargarRespuesta(new Response(cuerpo, { status, headers: tipo ? { 'Content-Type': tipo } : {} }), 'Acta "1".pdf');
      return { nombre: guardados[1], bytes: new Uint8Array(await guardados[0].arrayBuffer()), tipo: guardados[0].type };
    } catch (error) {
      return { error: error.message, guardados: guardados.length };
    } finally {
      click.mockRestore();
      vi.restoreAllMocks();
    }
  }

  const JSON_RECIBIDO = { error: 'Se esperaba un archivo, pero se recibió JSON', guardados: 0 };
  it.each([
    ['a JSON object sent as a PDF', '{"mensaje":"no"}', 'application/pdf', JSON_RECIBIDO],
    ['a JSON object without a type', ' \n[1, 2]', null, JSON_RECIBIDO],
    ['a bare JSON number', '42', 'application/octet-stream', JSON_RECIBIDO],
    ['JSON behind a byte order mark', new Uint8Array([0xef, 0xbb, 0xbf, 0x7b, 0x7d]), 'text/plain', JSON_RECIBIDO],
    ['a refusal', '{"mensaje":"no"}', 'application/json', { error: 'Error al descargar el archivo', guardados: 0 }, 404],
  ])('refuses %s and saves nothing', async (_, cuerpo, tipo, esperado, status) => {
    expect(await descargar(cuerpo, tipo, status)).toEqual(esperado);
  });

  it.each([
    ['a PDF', '%PDF-1.4\n%%EOF\n', 'application/pdf'],
    ['text that only starts like JSON', '{ no es JSON', 'text/plain'],
    ['bytes that are not UTF-8', new Uint8Array([0x22, 0xff, 0x22]), null],
    ['an empty file', '', 'application/pdf'],
  ])('saves %s byte for byte under the given name', async (_, cuerpo, tipo) => {
    const bytes = new Uint8Array(await new Response(cuerpo).arrayBuffer());
    expect(await descargar(cuerpo, tipo)).toEqual({ nombre: 'Acta "1".pdf', bytes, tipo: tipo ?? '' });
  });

  it('report upload progress and the reply, with the bearer token', async () => {
    const enviadas = [];
    class PeticionFalsa {
      constructor() { this.upload = {}; this.cabeceras = {}; enviadas.push(this); }
      open(metodo, url) { this.metodo = metodo; this.url = url; }
      setRequestHeader(k, v) { this.cabeceras[k] = v; }
      send(cuerpo) {
        this.cuerpo = cuerpo;
        this.upload.onprogress({ lengthComputable: true, loaded: 50, total: 200 });
        this.upload.onprogress({ lengthComputable: true, loaded: 200, total: 200 });
        this.status = 413;
        this.responseText = '{"mensaje":"grande"}';
        this.onload();
      }
    }
    const alProgreso = vi.fn();
    const respuesta = await subirConProgreso('/documentos', new FormData(), alProgreso, PeticionFalsa);
    expect(alProgreso.mock.calls.map((c) => c[0])).toEqual([25, 100]);
    expect(respuesta).toEqual({ ok: false, status: 413, texto: '{"mensaje":"grande"}' });
    expect(enviadas[0].metodo).toBe('POST');
    expect(enviadas[0].url).toMatch(/\/api\/documentos$/);
    expect(enviadas[0].cabeceras.Authorization).toMatch(/^Bearer /);
  });
});
