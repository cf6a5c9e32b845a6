// Facility bookings: every user of the community books slots of a facility's
// weekly schedule, within the facility's limit per day, week or month, and
// cancels his own bookings. The server checks everything again on booking:
// the page's slot grid is only a view of these rules.
#include "api/registry.hpp"
#include "core/calendario.hpp"
#include "core/text.hpp"
#include "db/instalaciones_store.hpp"
#include "db/reservas_store.hpp"

namespace tavelo {

namespace {

// Bookings open a year ahead at most.
constexpr int64_t kDiasAntelacion = 365;

// An absent parameter gives "", which `instalacion_llamada` refuses as a missing name and
// `fecha_valida` as a bad date.
std::string query_param(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

// The lookup is scoped to the caller's community. A blank or spaces-only name is refused before
// any query.
Instalacion instalacion_llamada(Db& db, const Caller& caller, const std::string& nombre) {
  if (trim(nombre).empty()) bad_request("Indica la instalación");
  auto i = find_instalacion_por_nombre(db, caller.comunidad_id, nombre);
  if (!i) not_found("La instalación no existe");
  return *i;
}

// A real yyyy-mm-dd date; returns its day number.
int64_t fecha_valida(const std::string& fecha) {
  auto days = days_of_iso(fecha);
  if (!days) bad_request("La fecha no es válida");
  return *days;
}

// Any value other than "semana" or "mes" is worded as "día".
std::string texto_periodo(const std::string& periodo) {
  if (periodo == "semana") return "semana";
  if (periodo == "mes") return "mes";
  return "día";
}

std::string mensaje_limite(const Instalacion& i) {
  return "Has alcanzado el límite de " + contar(i.limite_reservas, "reserva", "reservas") + " por " +
         texto_periodo(i.periodo_limite) + " para esta instalación.";
}

json reserva_json(const Reserva& r) {
  return {{"id", r.id},
          {"instalacion", r.instalacion},
          {"fecha", r.fecha},
          {"hora_inicio", r.hora_inicio},
          {"hora_fin", r.hora_fin}};
}

// Reads at most 8 characters. The minutes value returned is what gets compared with
// `ahora.minutos` and with the facility's slots.
int hora_field(const json& body, const char* key) {
  std::string texto = required_text(body, key, "Por favor, selecciona un hueco disponible de la lista", 8);
  auto m = minutes_of_time(texto);
  if (!m) bad_request("La hora elegida no es válida");
  return *m;
}

void register_reservas_routes(Api& api) {
  Db& db = api.db();

  api.get("/reservas/mis-reservas", Roles::todos, [&db](auto&, auto& res, const Caller& caller) {
    send_json_list(res, reservas_de_usuario(db, caller.comunidad_id, caller.usuario_id, today_iso()),
                   reserva_json);
  });

  api.get("/reservas/verificar-limite", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    Instalacion i = instalacion_llamada(db, caller, query_param(req, "instalacion"));
    std::string fecha = query_param(req, "fecha");
    // The day number is discarded; the call only refuses a bad date.
    fecha_valida(fecha);
    // "Exceeded" means one more booking would pass the limit. With a limit of 2 and two already
    // booked in the period, this is true.
    bool excedido =
        contar_reservas_periodo(db, i.id, caller.usuario_id, i.periodo_limite, fecha) >= i.limite_reservas;
    send_json(res, {{"excedido", excedido}, {"mensaje", excedido ? mensaje_limite(i) : ""}});
  });

  // Only the taken times: who booked them is nobody else's business.
  api.get("/reservas/dia", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    Instalacion i = instalacion_llamada(db, caller, query_param(req, "instalacion"));
    std::string fecha = query_param(req, "fecha");
    fecha_valida(fecha);
    // Only start and end times go out, never the booking id or its owner.
    send_json_list(res, reservas_del_dia(db, caller.comunidad_id, i, fecha), [](const Reserva& r) {
      return json{{"hora_inicio", r.hora_inicio}, {"hora_fin", r.hora_fin}};
    });
  });

  api.post("/reservas", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    json body = json_body(req);
    Instalacion i = instalacion_llamada(db, caller, text_field(body, "instalacion", 200));
    NuevaReserva n;
    n.comunidad_id = caller.comunidad_id;
    n.usuario_id = caller.usuario_id;
    n.fecha = text_field(body, "fecha", 20);
    int64_t dia = fecha_valida(n.fecha);
    MomentoLocal ahora = now_local();
    // Today is taken from the server's local clock, the same instant used for the started-slot
    // check.
    int64_t hoy = *days_of_iso(ahora.fecha);
    // Allowed range is today through today+365. For today N, N+365 is accepted and N+366 refused.
    if (dia < hoy) bad_request("No se puede reservar en una fecha pasada");
    if (dia > hoy + kDiasAntelacion) bad_request("Solo se puede reservar con hasta un año de antelación");
    n.inicio = hora_field(body, "hora_inicio");
    n.fin = hora_field(body, "hora_fin");
    // A slot that has already begun is as past as yesterday's, whatever is left of it.
    if (dia == hoy && n.inicio <= ahora.minutos)
      bad_request("Ese hueco ya ha empezado: elige uno posterior a la hora actual");
    // Start and end must both match one slot of the schedule for that weekday. A sub-slot or a
    // merged pair of slots is refused.
    auto huecos = huecos_del_dia(i, weekday_of_days(dia));
    if (std::find(huecos.begin(), huecos.end(), Hueco{n.inicio, n.fin}) == huecos.end())
      bad_request("Ese hueco no está dentro del horario de la instalación para ese día");
    int64_t id = 0;
    // Whether the slot is taken and whether the limit is reached is decided inside
    // `crear_reserva`, which fills `id` on success.
    switch (crear_reserva(db, i, n, id)) {
      case ResultadoReserva::ocupada:
        conflict("Ese hueco ya está reservado. Elige otro, por favor.");
      case ResultadoReserva::limite:
        conflict(mensaje_limite(i));
      case ResultadoReserva::creada:
        break;
    }
    // The reply re-reads the stored booking rather than echoing the request.
    send_json(res, reserva_json(*find_reserva(db, caller.comunidad_id, id)), 201);
  });

  api.del(R"(/reservas/(\d+))", Roles::todos, [&db](auto& req, auto& res, const Caller& caller) {
    // The id is looked up within the caller's community, so a booking of another community reads
    // as not existing.
    auto r = find_reserva(db, caller.comunidad_id, path_id(req));
    if (!r) not_found("La reserva no existe");
    // Every role, the board included, may cancel only its own bookings.
    if (r->usuario_id != caller.usuario_id) forbidden("Solo puedes cancelar tus propias reservas");
    delete_reserva(db, caller.comunidad_id, r->id);
    send_message(res, "Reserva cancelada");
  });
}

// Registered with the default rank and no demo seed.
const Family family{"reservas", register_reservas_routes};

}  // namespace

}  // namespace tavelo
