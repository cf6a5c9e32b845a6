#include "db/reservas_store.hpp"

#include "core/calendario.hpp"
#include "core/text.hpp"
#include "db/activity_log.hpp"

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

constexpr const char* kTipo = "reserva";

constexpr const char* kSelect =
    "SELECT r.id, i.nombre, r.fecha, r.hora_inicio, r.hora_fin, r.usuario_id, u.nombre, NULLIF(u.piso, ''),"
    " r.fecha_creacion"
    " FROM reservas r JOIN instalaciones i ON i.id = r.instalacion_id LEFT JOIN usuarios u ON u.id = r.usuario_id";

Reserva read_reserva(const Stmt& s) {
  Reserva r;
  r.id = s.int64(0);
  r.instalacion = s.text(1);
  r.fecha = s.text(2);
  r.hora_inicio = s.text(3);
  r.hora_fin = s.text(4);
  r.usuario_id = s.opt_int64(5);
  r.usuario_nombre = s.opt_text(6);
  r.piso = s.opt_text(7);
  r.fecha_creacion = s.text(8);
  return r;
}

std::vector<Reserva> read_all(Stmt& s) {
  std::vector<Reserva> out;
  while (s.step()) out.push_back(read_reserva(s));
  return out;
}

}  // namespace

std::pair<std::string, std::string> periodo_de(const std::string& periodo_limite, const std::string& fecha) {
  if (periodo_limite == "mes") return {fecha.substr(0, 8) + "01", fecha.substr(0, 8) + "31"};
  if (periodo_limite == "semana") {
    int64_t days = days_of_iso(fecha).value_or(0);
    int64_t lunes = days - (weekday_of_days(days) + 6) % 7;
    return {iso_of_days(lunes), iso_of_days(lunes + 6)};
  }
  return {fecha, fecha};
}

int contar_reservas_periodo(Db& db, int64_t instalacion_id, int64_t usuario_id, const std::string& periodo_limite,
                            const std::string& fecha) {
  auto [desde, hasta] = periodo_de(periodo_limite, fecha);
  auto s = db.query(
      "SELECT COUNT(*) FROM reservas WHERE instalacion_id = ?1 AND usuario_id = ?2 AND fecha BETWEEN ?3 AND ?4",
      instalacion_id, usuario_id, desde, hasta);
  s.step();
  return static_cast<int>(s.int64(0));
}

std::vector<Reserva> reservas_del_dia(Db& db, int64_t comunidad_id, int64_t instalacion_id, const std::string& fecha) {
  auto s = db.query(std::string(kSelect) +
                        " WHERE r.comunidad_id = ?1 AND r.instalacion_id = ?2 AND r.fecha = ?3"
                        " ORDER BY r.hora_inicio, r.id",
                    comunidad_id, instalacion_id, fecha);
  return read_all(s);
}

std::vector<Reserva> reservas_de_usuario(Db& db, int64_t comunidad_id, int64_t usuario_id, const std::string& desde) {
  auto s = db.query(std::string(kSelect) +
                        " WHERE r.comunidad_id = ?1 AND r.usuario_id = ?2 AND r.fecha >= ?3"
                        " ORDER BY r.fecha, r.hora_inicio, r.id",
                    comunidad_id, usuario_id, desde);
  return read_all(s);
}

std::vector<Reserva> reservas_de_instalacion(Db& db, int64_t comunidad_id, int64_t instalacion_id,
                                             const std::string& desde) {
  auto s = db.query(std::string(kSelect) +
                        " WHERE r.comunidad_id = ?1 AND r.instalacion_id = ?2 AND r.fecha >= ?3"
                        " ORDER BY r.fecha DESC, r.hora_inicio DESC, r.id DESC",
                    comunidad_id, instalacion_id, desde);
  return read_all(s);
}

std::optional<Reserva> find_reserva(Db& db, int64_t comunidad_id, int64_t id) {
  auto s = db.query(std::string(kSelect) + " WHERE r.id = ?1 AND r.comunidad_id = ?2", id, comunidad_id);
  if (!s.step()) return std::nullopt;
  return read_reserva(s);
}

ResultadoReserva crear_reserva(Db& db, const Instalacion& inst, const NuevaReserva& n, int64_t& id) {
  const std::string inicio = time_of_minutes(n.inicio), fin = time_of_minutes(n.fin);
  ResultadoReserva resultado = ResultadoReserva::creada;
  db.transaction([&] {
    {
      auto s = db.query(
          "SELECT 1 FROM reservas WHERE instalacion_id = ?1 AND fecha = ?2 AND hora_inicio < ?3 AND hora_fin > ?4",
          inst.id, n.fecha, fin, inicio);
      if (s.step()) {
        resultado = ResultadoReserva::ocupada;
        return;
      }
    }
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
    ActivityEntry e;
    e.comunidad_id = n.comunidad_id;
    e.usuario_id = n.usuario_id;
    e.tipo = kTipo;
    e.titulo = inst.nombre;
    e.estado = "confirmada";
    e.fecha = ahora;
    e.ref_id = id;
    e.instalacion = inst.nombre;
    log_activity(db, e);
  });
  return resultado;
}

void delete_reserva(Db& db, int64_t comunidad_id, int64_t id) {
  db.transaction([&] {
    db.exec("DELETE FROM reservas WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
    remove_activity(db, comunidad_id, kTipo, id);
  });
}

}  // namespace tavelo
