/*
 * Gives each front refusal, and each status httplib raises itself, a Spanish message, and wraps
 * that message as a JSON body with `mensaje` and the nosniff header. CORS headers are added only
 * when the request's Origin exactly matches one of the configured page origins. json_refusal hands
 * that content to refusal_reply, which builds the whole reply.
 */
#include "http/refusals.hpp"

#include <algorithm>

#include "http/reply.hpp"

namespace tavelo {

bool origin_allowed(const ServerSettings& settings, const std::string& origin) {
  // The match is exact, with no normalising of case or trailing slash, and an empty list admits no
  // origin.
  return std::find(settings.page_origins.begin(), settings.page_origins.end(), origin) != settings.page_origins.end();
}

const char* refusal_message(FrontRefusal why) {
  switch (why) {
    case FrontRefusal::bad_request: return "Petición no válida";
    case FrontRefusal::bad_length: return "La longitud del contenido no es válida";
    case FrontRefusal::second_host: return "La petición lleva más de una cabecera Host";
    case FrontRefusal::no_host: return "La petición no lleva cabecera Host";
    case FrontRefusal::target_too_long: return "La dirección es demasiado larga";
    case FrontRefusal::too_many_headers: return "La petición tiene demasiadas cabeceras";
    case FrontRefusal::head_too_large: return "Las cabeceras de la petición son demasiado grandes";
    case FrontRefusal::chunked: return "El cuerpo debe enviarse con Content-Length, sin Transfer-Encoding";
    case FrontRefusal::compressed: return "El cuerpo no puede enviarse comprimido";
    case FrontRefusal::expectation: return "Expectativa no admitida";
    case FrontRefusal::body_too_large: return "El contenido enviado es demasiado grande";
    case FrontRefusal::too_slow: return "La petición tardó demasiado en llegar";
    case FrontRefusal::busy: return "El servidor está ocupado; inténtalo de nuevo en unos segundos";
  }
  // Reached only for a value that no case names, which then reads as a plain bad request.
  return "Petición no válida";
}

const char* default_message(int status) {
  switch (status) {
    // 400, 413 and 414 reuse the front's texts, so the same cause reads the same whether the front
    // or httplib refuses it.
    case 400: return refusal_message(FrontRefusal::bad_request);
    case 404: return "Recurso no encontrado";
    case 405: return "Método no permitido";
    case 413: return refusal_message(FrontRefusal::body_too_large);
    case 414: return refusal_message(FrontRefusal::target_too_long);
    default: return "Error en la petición";
  }
}

RefusalContent refusal_content(const ServerSettings& settings, const FrontRequest& req, FrontRefusal why,
                               const char* mensaje) {
  RefusalContent content{"application/json; charset=utf-8",
                         {{"X-Content-Type-Options", "nosniff"}},
                         json{{"mensaje", mensaje ? mensaje : refusal_message(why)}}.dump()};
  if (req.origin && origin_allowed(settings, *req.origin)) {
    content.headers.emplace_back("Access-Control-Allow-Origin", *req.origin);
    // The allow header differs per origin, so Vary keeps a cache from serving one origin's reply
    // to another.
    content.headers.emplace_back("Vary", "Origin");
  }
  return content;
}

std::string json_refusal(const ServerSettings& settings, const FrontRequest& req, FrontRefusal why) {
  // No `mensaje` is passed here, so the refusal's usual text is always the one sent.
  return refusal_reply(why, refusal_content(settings, req, why));
}

}  // namespace tavelo
