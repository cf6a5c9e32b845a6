// Bookable facilities: every user of the community lists them (the bookings
// view); the board and the operator create, edit and delete them and read who
// booked them lately.
#include <set>

#include "api/registry.hpp"
#include "core/calendario.hpp"
#include "core/text.hpp"
#include "db/instalaciones_store.hpp"
#include "db/reservas_store.hpp"

namespace tavelo {

namespace {

constexpr size_t kMaxNombre = 120;
constexpr size_t kMaxNormas = 4000;
constexpr size_t kMaxTramosPorDia = 48;
// kMaxDuracion is one day in minutes (24 × 60 = 1440), the highest slot length int_field accepts.
constexpr int kMaxDuracion = 24 * 60;
constexpr int kMaxLimite = 1000;
// Checked against the schedule's serialised size at the end of checked_horarios.
constexpr size_t kMaxHorariosBytes = 32 * 1024;
// A timetable at its largest beside rules of 4,000 characters.
const Declared kInstalacionBody = body_up_to(128 * 1024, "La instalación enviada es demasiado grande");

json instalacion_json(const Instalacion& i) {
  return {{"id", i.id},
          {"nombre", i.nombre},
          {"duracion_minutos", i.duracion_minutos},
          {"limite_reservas", i.limite_reservas},
          {"periodo_limite", i.periodo_limite},
          {"normas", i.normas},
          {"horarios", i.horarios}};
}

// Reads the value as int64 and checks the range before the cast to int, so a huge number is
// refused rather than wrapped; a float such as 60.0 or a numeric string is refused too, all with
// the same mensaje.
int int_field(const json& body, const char* key, int min, int max, const std::string& mensaje) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) bad_request(mensaje);
  int64_t v = it->get<int64_t>();
  if (v < min || v > max) bad_request(mensaje);
  return static_cast<int>(v);
}

// The weekly schedule is stored as the board sent it, once it makes sense: a
// list of at most one entry per weekday, each with `activo` and its slices.
// An active day needs real times with the end after the start; an inactive
// day keeps whatever slices it had (empty times included) for when it opens again.
json checked_horarios(const json& body) {
  // A missing or non-array horarios is refused; an empty array passes and leaves no day in the
  // schedule.
  auto it = body.find("horarios");
  if (it == body.end() || !it->is_array()) bad_request("El horario debe ser una lista de días");
  const json& dias = *it;
  // At most seven entries, and with the duplicate check below, each weekday at most once; a day
  // may be left out altogether.
  if (dias.size() > 7) bad_request("El horario tiene más de siete días");
  std::set<std::string> vistos;
  for (const auto& dia : dias) {
    if (!dia.is_object()) bad_request("Cada día del horario debe ser un objeto");
    // The name must match one of kDiasSemana exactly.
    auto clave = dia.find("dia");
    if (clave == dia.end() || !clave->is_string() ||
        std::find(std::begin(kDiasSemana), std::end(kDiasSemana), clave->get<std::string>()) == std::end(kDiasSemana))
      bad_request("Día de la semana no válido en el horario");
    const std::string nombre = clave->get<std::string>();
    if (!vistos.insert(nombre).second) bad_request("El día " + nombre + " aparece dos veces en el horario");
    auto activo = dia.find("activo");
    if (activo == dia.end() || !activo->is_boolean()) bad_request("Falta indicar si el " + nombre + " está abierto");
    auto tramos = dia.find("tramos");
    if (tramos == dia.end() || !tramos->is_array()) bad_request("Los tramos del " + nombre + " deben ser una lista");
    // At most 48 slices a day, as many as half-hour slices round the clock.
    if (tramos->size() > kMaxTramosPorDia) bad_request("Demasiados tramos en " + nombre);
    for (const auto& tramo : *tramos) {
      if (!tramo.is_object()) bad_request("Cada tramo del horario debe ser un objeto");
      auto inicio = tramo.find("inicio"), fin = tramo.find("fin");
      if (inicio == tramo.end() || fin == tramo.end() || !inicio->is_string() || !fin->is_string())
        bad_request("Error en " + nombre + ": cada tramo necesita hora de inicio y de fin");
      // Both times of a slice are checked alike: empty is allowed only on a closed day, and
      // otherwise the text must be at most 8 characters and parse through minutes_of_time.
      for (const auto* hora : {&*inicio, &*fin}) {
        const auto& texto = hora->get_ref<const std::string&>();
        if (texto.empty() && !activo->get<bool>()) continue;
        if (texto.empty()) bad_request("Error en " + nombre + ": falta la hora de inicio o de fin de un tramo");
        if (texto.size() > 8 || !minutes_of_time(texto)) bad_request("Error en " + nombre + ": hora no válida");
      }
      // Order is checked only on open days, and equal times fail: 10:00 to 10:00 is refused, while
      // a closed day may keep 14:00 to 09:00.
      if (activo->get<bool>() && *minutes_of_time(inicio->get<std::string>()) >= *minutes_of_time(fin->get<std::string>()))
        bad_request("Error en " + nombre + ": La hora de fin debe ser posterior a la de inicio");
    }
  }
  // Entries are kept as sent, unknown keys included: bound what one facility may store.
  if (dias.dump().size() > kMaxHorariosBytes) bad_request("El horario es demasiado largo");
  return dias;
}

// Builds the whole record from the body for both create and edit, so an edit must send every
// field; the id is left for the caller to set.
Instalacion instalacion_from_body(const json& body) {
  Instalacion i;
  i.nombre = trim(required_text(body, "nombre", "El nombre de la instalación es obligatorio", kMaxNombre));
  i.duracion_minutos = int_field(body, "duracion_minutos", 5, kMaxDuracion,
                                 "La duración de los huecos debe ser un número entero de minutos entre 5 y 1440");
  i.limite_reservas = int_field(body, "limite_reservas", 1, kMaxLimite,
                                "El máximo de reservas debe ser un número entero de al menos 1");
  // text_field is given dia as its fallback; any value other than dia, semana or mes is refused.
  i.periodo_limite = text_field(body, "periodo_limite", 10, "dia");
  if (i.periodo_limite != "dia" && i.periodo_limite != "semana" && i.periodo_limite != "mes")
    bad_request("El período del límite debe ser dia, semana o mes");
  i.normas = text_field(body, "normas", kMaxNormas);
  i.horarios = checked_horarios(body);
  return i;
}

Instalacion existing(Db& db, const httplib::Request& req, const Caller& caller) {
  auto i = find_instalacion(db, caller.comunidad_id, path_id(req));
  if (!i) not_found("La instalación no existe");
  return *i;
}

constexpr const char* kNombreRepetido = "Ya existe una instalación con ese nombre";

void register_instalaciones_routes(Api& api) {
  Db& db = api.db();

  api.get("/instalaciones", Roles::todos, [&db](auto&, auto& res, const Caller& caller) {
    send_json_list(res, list_instalaciones(db, caller.comunidad_id), instalacion_json);
  });

  // create_instalacion writes the new id into i.id, and the route answers its false return with
  // 409 for a repeated name.
  api.post("/instalaciones", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    Instalacion i = instalacion_from_body(json_body(req));
    if (!create_instalacion(db, caller.comunidad_id, i, i.id)) conflict(kNombreRepetido);
    send_json(res, instalacion_json(i), 201);
  }, kInstalacionBody);

  api.put(R"(/instalaciones/(\d+))", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    // The existence check runs before the body is parsed, so an unknown id gets 404 even when the
    // body is invalid.
    int64_t id = existing(db, req, caller).id;
    Instalacion i = instalacion_from_body(json_body(req));
    i.id = id;
    if (!update_instalacion(db, caller.comunidad_id, i)) conflict(kNombreRepetido);
    send_json(res, instalacion_json(i));
  }, kInstalacionBody);

  // Fetching the facility first turns an unknown id into 404 before the delete runs.
  api.del(R"(/instalaciones/(\d+))", Roles::junta_y_operador, [&db](auto& req, auto& res, const Caller& caller) {
    delete_instalacion(db, caller.comunidad_id, existing(db, req, caller).id);
    send_message(res, "Instalación eliminada");
  });

  // The usage list: the bookings of the last three months and those to come.
  api.get(R"(/instalaciones/(\d+)/reservas)", Roles::junta_y_operador,
          [&db](auto& req, auto& res, const Caller& caller) {
            Instalacion i = existing(db, req, caller);
            std::string hoy = today_iso();
            // Three months back by month arithmetic: month 02 becomes 11 of the year before, and
            // the day of the month is copied unchanged.
            int64_t y = std::stoi(hoy.substr(0, 4)), m = std::stoi(hoy.substr(5, 2)) - 3;
            if (m < 1) m += 12, y -= 1;
            // 48 bytes leave ample room for the yyyy-mm-dd text.
            char desde[48];
            std::snprintf(desde, sizeof desde, "%04lld-%02lld-%s", static_cast<long long>(y),
                          static_cast<long long>(m), hoy.substr(8, 2).c_str());
            // Each booking is sent with its booker's name and piso, both passed through nullable.
            send_json_list(res, reservas_de_instalacion(db, caller.comunidad_id, i, desde), [](const Reserva& r) {
              return json{{"id", r.id},
                          {"instalacion", r.instalacion},
                          {"fecha", r.fecha},
                          {"hora_inicio", r.hora_inicio},
                          {"hora_fin", r.hora_fin},
                          {"usuario_nombre", nullable(r.usuario_nombre)},
                          {"piso", nullable(r.piso)},
                          {"fecha_creacion", r.fecha_creacion}};
            });
          });
}

// ---- Demo data ---------------------------------------------------------------

json semana(std::initializer_list<std::pair<const char*, json>> tramos_por_dia) {
  // Builds all seven days in weekday order; a day is open exactly when it gets a non-empty list of
  // slices, and a day named twice takes its last list.
  json dias = json::array();
  // This order fixes the indexes: salon.horarios[0] below is lunes.
  for (const char* d : {"lunes", "martes", "miercoles", "jueves", "viernes", "sabado", "domingo"}) {
    json tramos = json::array();
    for (const auto& [dia, t] : tramos_por_dia)
      if (std::string(dia) == d) tramos = t;
    dias.push_back({{"dia", d}, {"activo", !tramos.empty()}, {"tramos", tramos}});
  }
  return dias;
}

// Turns (inicio, fin) pairs into the slice objects that checked_horarios expects.
json tramos(std::initializer_list<std::pair<const char*, const char*>> lista) {
  json out = json::array();
  for (const auto& [a, b] : lista) out.push_back({{"inicio", a}, {"fin", b}});
  return out;
}

// Seeds three facilities in the first demo community and a pool in the second, straight through
// create_instalacion without checked_horarios.
void seed_instalaciones_demo(DemoContext& demo) {
  json padel_laborable = tramos({{"09:00", "14:00"}, {"16:00", "22:00"}});
  json padel_finde = tramos({{"10:00", "14:00"}});
  // Fields in the aggregate's order: id 0, name, slot minutes, booking limit, its period, rules
  // and schedule; padel allows 2 bookings a week in 60-minute slots.
  Instalacion padel{0, "Pista de Pádel", 60, 2, "semana",
                    "Obligatorio usar zapatillas de suela blanca. Máximo cuatro jugadores por reserva.",
                    semana({{"lunes", padel_laborable}, {"martes", padel_laborable}, {"miercoles", padel_laborable},
                            {"jueves", padel_laborable}, {"viernes", padel_laborable}, {"sabado", padel_finde},
                            {"domingo", padel_finde}})};
  json sala = tramos({{"10:00", "22:00"}});
  Instalacion salon{0, "Salón Social", 120, 3, "mes", "Dejar la sala limpia y recogida al terminar.",
                    semana({{"viernes", sala}, {"sabado", sala}, {"domingo", sala}})};
  // Closed days keep a slice, as the editor leaves it when a day is switched off.
  salon.horarios[0]["tramos"] = tramos({{"08:00", "22:00"}});
  json barbacoa = tramos({{"12:00", "16:30"}, {"19:00", "23:30"}});
  Instalacion zona{0, "Zona de Barbacoa", 90, 1, "dia", "",
                   semana({{"sabado", barbacoa}, {"domingo", barbacoa}})};
  // id receives each new id from create_instalacion; the values are not used.
  int64_t id = 0;
  for (const auto* i : {&padel, &salon, &zona}) create_instalacion(demo.db, demo.comunidad1, *i, id);
  Instalacion piscina{0, "Piscina", 60, 1, "dia", "Ducha obligatoria antes del baño.",
                      semana({{"sabado", tramos({{"11:00", "20:00"}})}, {"domingo", tramos({{"11:00", "20:00"}})}})};
  create_instalacion(demo.db, demo.comunidad2, piscina, id);
}

// Registers these routes and this seed under the name instalaciones.
const Family family{"instalaciones", register_instalaciones_routes, seed_instalaciones_demo};

}  // namespace

}  // namespace tavelo
