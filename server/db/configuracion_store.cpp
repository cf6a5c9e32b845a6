/*
 * Keeps each community's settings record in two places: name, address and tax id go through the
 * communities store, while the balance, its date, the mancomunidad flag and a JSON preferences
 * object sit in one row per community in configuracion_comunidad. Loading falls back to defaults
 * when the community or its row is missing. Saving writes both halves in one transaction. Setting
 * the photo rewrites only the preferences and returns the name they held before, and
 * configuracion_json nests the preferences under "configuracion".
 */
#include "db/configuracion_store.hpp"

#include "db/archivos_guardados.hpp"
#include "db/comunidades_store.hpp"

namespace tavelo {

namespace {

// One row per community, deleted with it; preferences are stored as JSON text and start as an
// empty object.
const SchemaSteps schema(
    "configuracion",
    {R"(CREATE TABLE configuracion_comunidad (
          comunidad_id INTEGER PRIMARY KEY REFERENCES comunidades(id) ON DELETE CASCADE,
          saldo_cuenta REAL NOT NULL DEFAULT 0,
          fecha_saldo TEXT,
          es_mancomunidad INTEGER NOT NULL DEFAULT 0,
          preferencias TEXT NOT NULL DEFAULT '{}'))"},
    1);

// A missing key, or one that does not hold a string, counts as no photo.
std::optional<std::string> photo_of(const nlohmann::json& prefs) {
  auto it = prefs.find("foto_inmueble");
  if (it == prefs.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The community's photo is named inside its preferences.
const ArchivosGuardados fotos("uploads", "SELECT preferencias FROM configuracion_comunidad");

}  // namespace

Configuracion load_configuracion(Db& db, int64_t comunidad_id) {
  Configuracion c;
  auto comunidad = find_community(db, comunidad_id);
  // Unknown community: the all-default record, and the settings table is not read.
  if (!comunidad) return c;
  c.nombre = comunidad->nombre;
  c.direccion = comunidad->direccion;
  c.cif = comunidad->cif;
  auto s = db.query(
      "SELECT saldo_cuenta, fecha_saldo, es_mancomunidad, preferencias FROM configuracion_comunidad"
      " WHERE comunidad_id = ?1",
      comunidad_id);
  if (!s.step()) return c;  // nothing saved yet: the defaults
  c.saldo_cuenta = s.real(0);
  c.fecha_saldo = s.opt_text(1);
  c.es_mancomunidad = s.int64(2) != 0;
  // Parsing without exceptions yields a discarded value on bad text; only an object replaces the
  // default, so damaged or non-object text reads as empty preferences.
  auto prefs = nlohmann::json::parse(s.text(3), nullptr, false);
  if (prefs.is_object()) c.preferencias = std::move(prefs);
  return c;
}

void save_configuracion(Db& db, int64_t comunidad_id, const Configuracion& c) {
  db.transaction([&] {
    // Both writes share the transaction, so the community fields and the settings row are saved
    // together.
    update_community(db, {comunidad_id, c.nombre, c.direccion, c.cif});
    // Upsert: the first save inserts the row, and later saves overwrite every column.
    db.exec(
        "INSERT INTO configuracion_comunidad (comunidad_id, saldo_cuenta, fecha_saldo, es_mancomunidad, preferencias)"
        " VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(comunidad_id) DO UPDATE SET saldo_cuenta = excluded.saldo_cuenta,"
        " fecha_saldo = excluded.fecha_saldo, es_mancomunidad = excluded.es_mancomunidad,"
        " preferencias = excluded.preferencias",
        comunidad_id, c.saldo_cuenta, c.fecha_saldo, c.es_mancomunidad, c.preferencias.dump());
  });
}

std::optional<std::string> set_foto_inmueble(Db& db, int64_t comunidad_id, const std::string& foto) {
  std::optional<std::string> previous;
  db.transaction([&] {
    // Read-modify-write keeps the other preference keys; with no row yet, the insert below leaves
    // the other columns at their defaults.
    Configuracion c = load_configuracion(db, comunidad_id);
    previous = photo_of(c.preferencias);
    c.preferencias["foto_inmueble"] = foto;
    db.exec(
        "INSERT INTO configuracion_comunidad (comunidad_id, preferencias) VALUES (?1, ?2)"
        " ON CONFLICT(comunidad_id) DO UPDATE SET preferencias = excluded.preferencias",
        comunidad_id, c.preferencias.dump());
  });
  // nullopt when no photo was set before.
  return previous;
}

nlohmann::json configuracion_json(const Configuracion& c) {
  return {{"nombre", c.nombre},
          {"direccion", c.direccion},
          {"cif", c.cif},
          {"saldo_cuenta", c.saldo_cuenta},
          {"fecha_saldo", c.fecha_saldo ? nlohmann::json(*c.fecha_saldo) : nlohmann::json()},
          {"es_mancomunidad", c.es_mancomunidad},
          {"configuracion", c.preferencias}};
}

}  // namespace tavelo
