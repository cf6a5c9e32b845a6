/*
 * Stores a community's facilities in the instalaciones table and cuts a facility's weekly schedule
 * into bookable slots. Rows are read through one column list into Instalacion values whose
 * schedule is always a JSON array. Create and update run their folded-name check in the same
 * transaction as their write, and update and delete also keep in step the booking activity
 * entries, which name the facility as text.
 */
#include "db/instalaciones_store.hpp"

#include "core/calendario.hpp"
#include "core/text.hpp"
#include "db/reservas_store.hpp"

namespace tavelo {

using nlohmann::json;

// Indexed by the weekday huecos_del_dia receives, 0 being Sunday; each must equal a stored entry's
// dia key.
const char* const kDiasSemana[7] = {"domingo", "lunes", "martes", "miercoles", "jueves", "viernes", "sabado"};

namespace {

const SchemaSteps schema(
    "instalaciones",
    {R"(CREATE TABLE instalaciones (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          nombre TEXT NOT NULL,
          duracion_minutos INTEGER NOT NULL,
          limite_reservas INTEGER NOT NULL,
          periodo_limite TEXT NOT NULL CHECK (periodo_limite IN ('dia','semana','mes')),
          normas TEXT NOT NULL DEFAULT '',
          horarios TEXT NOT NULL DEFAULT '[]',
          UNIQUE (comunidad_id, nombre));)"});

constexpr const char* kSelect =
    "SELECT id, nombre, duracion_minutos, limite_reservas, periodo_limite, normas, horarios FROM instalaciones";

Instalacion read_instalacion(const Stmt& s) {
  Instalacion i;
  i.id = s.int64(0);
  i.nombre = s.text(1);
  i.duracion_minutos = static_cast<int>(s.int64(2));
  i.limite_reservas = static_cast<int>(s.int64(3));
  i.periodo_limite = s.text(4);
  i.normas = s.text(5);
  // Parsing without exceptions yields a discarded value on bad text; the array check turns that,
  // or any non-array, into an empty schedule.
  i.horarios = json::parse(s.text(6), nullptr, false);
  if (!i.horarios.is_array()) i.horarios = json::array();
  return i;
}

// "pista de pádel" is taken by "Pista de Pádel ": names compare trimmed and in lower case,
// accented capitals too (SQLite's own folding knows ASCII only), so the few names of the
// community are folded here.
bool name_taken(Db& db, int64_t comunidad_id, const std::string& nombre, int64_t except_id) {
  const std::string clave = to_lower_latin(trim(nombre));
  // The UNIQUE constraint only catches exact duplicates, so folded names are compared here; create
  // passes 0, matching no stored id.
  auto s = db.query("SELECT nombre FROM instalaciones WHERE comunidad_id = ?1 AND id <> ?2", comunidad_id, except_id);
  while (s.step())
    if (to_lower_latin(trim(s.text(0))) == clave) return true;
  return false;
}

std::optional<int> time_of(const json& tramo, const char* key) {
  auto it = tramo.find(key);
  if (it == tramo.end() || !it->is_string()) return std::nullopt;
  // Only string times reach minutes_of_time; otherwise the caller skips the slice.
  return minutes_of_time(it->get_ref<const std::string&>());
}

}  // namespace

std::vector<Hueco> huecos_del_dia(const Instalacion& inst, int weekday) {
  std::vector<Hueco> out;
  // A non-positive slot length falls back to 60 minutes, so the loop below always advances.
  const int d = inst.duracion_minutos > 0 ? inst.duracion_minutos : 60;
  for (const auto& dia : inst.horarios) {
    if (!dia.is_object() || dia.value("dia", json()) != kDiasSemana[weekday]) continue;
    // Only a boolean true activates the day; once the weekday's first entry is found, inactive or
    // slice-less means no slots.
    if (dia.value("activo", json()) != true) return out;
    auto tramos = dia.find("tramos");
    if (tramos == dia.end() || !tramos->is_array()) return out;
    for (const auto& tramo : *tramos) {
      auto inicio = time_of(tramo, "inicio"), fin = time_of(tramo, "fin");
      if (!inicio || !fin) continue;
      // With 45-minute slots and a 09:00–10:00 slice, 540–585 is offered; then 585+45=630 exceeds
      // 600, so the last 15 minutes are dropped.
      for (int s = *inicio; s + d <= *fin; s += d) out.emplace_back(s, s + d);
    }
    return out;
  }
  return out;
}

std::vector<Instalacion> list_instalaciones(Db& db, int64_t comunidad_id) {
  return rows(db.query(std::string(kSelect) + " WHERE comunidad_id = ?1 ORDER BY id", comunidad_id), read_instalacion);
}

std::optional<Instalacion> find_instalacion(Db& db, int64_t comunidad_id, int64_t id) {
  return row(db.query(std::string(kSelect) + " WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id),
             read_instalacion);
}

std::optional<Instalacion> find_instalacion_por_nombre(Db& db, int64_t comunidad_id, const std::string& nombre) {
  return row(db.query(std::string(kSelect) + " WHERE comunidad_id = ?1 AND nombre = ?2", comunidad_id, nombre),
             read_instalacion);
}

std::unordered_map<int64_t, std::string> facility_names(Db& db, int64_t comunidad_id) {
  std::unordered_map<int64_t, std::string> out;
  auto s = db.query("SELECT id, nombre FROM instalaciones WHERE comunidad_id = ?1", comunidad_id);
  while (s.step()) out[s.int64(0)] = s.text(1);
  return out;
}

bool create_instalacion(Db& db, int64_t comunidad_id, const Instalacion& i, int64_t& id) {
  bool created = false;
  // The name check and the insert share one transaction, so folded-equal names cannot both pass;
  // id is written only on insert.
  db.transaction([&] {
    if (name_taken(db, comunidad_id, i.nombre, 0)) return;
    db.exec(
        "INSERT INTO instalaciones (comunidad_id, nombre, duracion_minutos, limite_reservas, periodo_limite, normas,"
        " horarios) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        comunidad_id, i.nombre, i.duracion_minutos, i.limite_reservas, i.periodo_limite, i.normas, i.horarios.dump());
    id = db.last_insert_id();
    created = true;
  });
  return created;
}

bool update_instalacion(Db& db, int64_t comunidad_id, const Instalacion& i) {
  bool updated = false;
  db.transaction([&] {
    if (name_taken(db, comunidad_id, i.nombre, i.id)) return;
    db.exec(
        "UPDATE instalaciones SET nombre = ?1, duracion_minutos = ?2, limite_reservas = ?3, periodo_limite = ?4,"
        " normas = ?5, horarios = ?6 WHERE id = ?7 AND comunidad_id = ?8",
        i.nombre, i.duracion_minutos, i.limite_reservas, i.periodo_limite, i.normas, i.horarios.dump(), i.id,
        comunidad_id);
    // Runs even when the name is unchanged, keeping the activity entries' text name equal to the
    // stored one within this transaction.
    rename_bookings_activity(db, comunidad_id, i.id, i.nombre);
    updated = true;
  });
  return updated;
}

bool delete_instalacion(Db& db, int64_t comunidad_id, int64_t id) {
  bool deleted = false;
  db.transaction([&] {
    // Must come first: it reads the booking ids from reservas, and the DELETE below cascades those
    // rows away.
    remove_bookings_activity(db, comunidad_id, id);
    // Its bookings go with it (foreign key cascade).
    deleted = db.exec("DELETE FROM instalaciones WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id) > 0;
  });
  return deleted;
}

}  // namespace tavelo
