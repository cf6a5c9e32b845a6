/*
 * Keeps facility bookings in the reservas table and mirrors each one in the community's activity
 * log under the reserva type. Reads share one column list and read_all, which adds each booker's
 * current name and floor and the facility's name from a map the caller supplies. crear_reserva
 * checks slot overlap and the per-period limit before inserting, all in one transaction, and the
 * rename and removal helpers let the facilities store keep activity entries in step with its own
 * writes.
 */
#include "db/reservas_store.hpp"

#include "core/calendario.hpp"
#include "core/text.hpp"
#include "db/activity_log.hpp"
#include "db/cuentas_store.hpp"

namespace tavelo {

namespace {

// Times are stored as zero-padded HH:MM, so they compare like times.
const SchemaSteps schema(
    "reservas",
    {R"(CREATE TABLE reservas (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          instalacion_id INTEGER NOT NULL REFERENCES instalaciones(id) ON DELETE CASCADE,
          usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
          fecha TEXT NOT NULL,
          hora_inicio TEXT NOT NULL,
          hora_fin TEXT NOT NULL,
          fecha_creacion TEXT NOT NULL);
        CREATE INDEX reservas_instalacion ON reservas(instalacion_id, fecha);
        CREATE INDEX reservas_usuario ON reservas(usuario_id, fecha);)"});

// Activity type tag shared by the entry written at creation and by the rename and removal helpers,
// which find entries by it and the booking id.
constexpr const char* kTipo = "reserva";

constexpr const char* kSelect =
    "SELECT r.id, r.instalacion_id, r.fecha, r.hora_inicio, r.hora_fin, r.usuario_id, r.fecha_creacion FROM reservas r";

Reserva read_reserva(const Stmt& s) {
  Reserva r;
  r.id = s.int64(0);
  r.instalacion_id = s.int64(1);
  r.fecha = s.text(2);
  r.hora_inicio = s.text(3);
  r.hora_fin = s.text(4);
  r.usuario_id = s.opt_int64(5);
  r.fecha_creacion = s.text(6);
  return r;
}

// The bookings read by `s`, each with its user's name and floor as they are now and its
// facility's name from `nombres` (a facility takes its bookings with it when deleted).
std::vector<Reserva> read_all(Db& db, Stmt s, const std::unordered_map<int64_t, std::string>& nombres) {
  auto reservas = rows_with_authors(db, std::move(s), read_reserva, [](Reserva& r, const Autor& autor) {
    r.usuario_nombre = autor.nombre;
    r.piso = autor.piso;
  });
  for (Reserva& r : reservas)
    if (auto it = nombres.find(r.instalacion_id); it != nombres.end()) r.instalacion = it->second;
  return reservas;
}

}  // namespace

std::pair<std::string, std::string> periodo_de(const std::string& periodo_limite, const std::string& fecha) {
  // Every month ends at 31: dates compare as text, so for a February day the range yyyy-02-01 to
  // yyyy-02-31 still covers each real day of it.
  if (periodo_limite == "mes") return {fecha.substr(0, 8) + "01", fecha.substr(0, 8) + "31"};
  if (periodo_limite == "semana") {
    int64_t days = days_of_iso(fecha).value_or(0);
    // weekday_of_days counts from Sunday as 0, so (weekday+6)%7 is the distance back to Monday:
    // Sunday goes back 6 days, Monday 0, Wednesday 2.
    int64_t lunes = days - (weekday_of_days(days) + 6) % 7;
    return {iso_of_days(lunes), iso_of_days(lunes + 6)};
  }
  return {fecha, fecha};
}

int contar_reservas_periodo(Db& db, int64_t instalacion_id, int64_t usuario_id, const std::string& periodo_limite,
                            const std::string& fecha) {
  auto [desde, hasta] = periodo_de(periodo_limite, fecha);
  // BETWEEN includes both ends, and COUNT(*) always yields one row, so the single step below
  // always finds a value.
  auto s = db.query(
      "SELECT COUNT(*) FROM reservas WHERE instalacion_id = ?1 AND usuario_id = ?2 AND fecha BETWEEN ?3 AND ?4",
      instalacion_id, usuario_id, desde, hasta);
  s.step();
  return static_cast<int>(s.int64(0));
}

std::vector<Reserva> reservas_del_dia(Db& db, int64_t comunidad_id, const Instalacion& inst, const std::string& fecha) {
  auto s = db.query(std::string(kSelect) +
                        " WHERE r.comunidad_id = ?1 AND r.instalacion_id = ?2 AND r.fecha = ?3"
                        " ORDER BY r.hora_inicio, r.id",
                    comunidad_id, inst.id, fecha);
  // Only this facility's bookings are read, so a one-entry name map suffices.
  return read_all(db, std::move(s), {{inst.id, inst.nombre}});
}

std::vector<Reserva> reservas_de_usuario(Db& db, int64_t comunidad_id, int64_t usuario_id, const std::string& desde) {
  auto s = db.query(std::string(kSelect) +
                        " WHERE r.comunidad_id = ?1 AND r.usuario_id = ?2 AND r.fecha >= ?3"
                        " ORDER BY r.fecha, r.hora_inicio, r.id",
                    comunidad_id, usuario_id, desde);
  // A user's bookings can be of any facility, hence the community's full name map.
  return read_all(db, std::move(s), facility_names(db, comunidad_id));
}

std::vector<Reserva> reservas_de_instalacion(Db& db, int64_t comunidad_id, const Instalacion& inst,
                                             const std::string& desde) {
  auto s = db.query(std::string(kSelect) +
                        " WHERE r.comunidad_id = ?1 AND r.instalacion_id = ?2 AND r.fecha >= ?3"
                        " ORDER BY r.fecha DESC, r.hora_inicio DESC, r.id DESC",
                    comunidad_id, inst.id, desde);
  return read_all(db, std::move(s), {{inst.id, inst.nombre}});
}

std::optional<Reserva> find_reserva(Db& db, int64_t comunidad_id, int64_t id) {
  return first(read_all(db, db.query(std::string(kSelect) + " WHERE r.id = ?1 AND r.comunidad_id = ?2", id, comunidad_id),
                        facility_names(db, comunidad_id)));
}

ResultadoReserva crear_reserva(Db& db, const Instalacion& inst, const NuevaReserva& n, int64_t& id) {
  const std::string inicio = time_of_minutes(n.inicio), fin = time_of_minutes(n.fin);
  ResultadoReserva resultado = ResultadoReserva::creada;
  db.transaction([&] {
    {
      // Half-open overlap test on zero-padded HH:MM text: an existing 10:00–11:00 blocks
      // 10:30–11:30, while 11:00–12:00 passes since 11:00 < 11:00 is false. The braces close this
      // statement before the next queries run.
      auto s = db.query(
          "SELECT 1 FROM reservas WHERE instalacion_id = ?1 AND fecha = ?2 AND hora_inicio < ?3 AND hora_fin > ?4",
          inst.id, n.fecha, fin, inicio);
      if (s.step()) {
        resultado = ResultadoReserva::ocupada;
        return;
      }
    }
    // Checked after overlap, so a taken slot reports ocupada even when the limit is also reached.
    // With a limit of 2 per semana and two bookings that week, a third gets limite.
    if (contar_reservas_periodo(db, inst.id, n.usuario_id, inst.periodo_limite, n.fecha) >= inst.limite_reservas) {
      resultado = ResultadoReserva::limite;
      return;
    }
    const std::string ahora = now_iso();
    db.exec(
        "INSERT INTO reservas (comunidad_id, instalacion_id, usuario_id, fecha, hora_inicio, hora_fin, fecha_creacion)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        n.comunidad_id, inst.id, n.usuario_id, n.fecha, inicio, fin, ahora);
    id = db.last_insert_id();
    // The entry carries the facility's name as text; rename_bookings_activity and
    // remove_bookings_activity find it again by kTipo and this booking id.
    log_activity(db, {.comunidad_id = n.comunidad_id, .usuario_id = n.usuario_id, .tipo = kTipo, .titulo = inst.nombre,
                      .estado = "confirmada", .fecha = ahora, .ref_id = id, .instalacion = inst.nombre});
  });
  return resultado;
}

namespace {
std::vector<int64_t> bookings_of_facility(Db& db, int64_t comunidad_id, int64_t instalacion_id) {
  return rows(db.query("SELECT id FROM reservas WHERE instalacion_id = ?1 AND comunidad_id = ?2", instalacion_id,
                       comunidad_id),
              [](const Stmt& s) { return s.int64(0); });
}
}  // namespace

void rename_bookings_activity(Db& db, int64_t comunidad_id, int64_t instalacion_id, const std::string& nombre) {
  update_activity_facility(db, comunidad_id, kTipo, bookings_of_facility(db, comunidad_id, instalacion_id), nombre);
}

void remove_bookings_activity(Db& db, int64_t comunidad_id, int64_t instalacion_id) {
  remove_activities(db, comunidad_id, kTipo, bookings_of_facility(db, comunidad_id, instalacion_id));
}

void delete_reserva(Db& db, int64_t comunidad_id, int64_t id) {
  db.transaction([&] {
    // The row and its activity entry go in one transaction; an id not in this community deletes no
    // booking.
    db.exec("DELETE FROM reservas WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
    remove_activity(db, comunidad_id, kTipo, id);
  });
}

}  // namespace tavelo
