// The page's element lookup by id, shared by every module that touches the markup.
export const $ = (id) => document.getElementById(id);

// A photo or avatar shown from its address (alt text and classes by the caller).
export function crearImagen(url, alt, clase) {
  const img = document.createElement('img');
  img.src = url;
  img.alt = alt;
  img.className = clase;
  return img;
}
