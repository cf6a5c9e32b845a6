#include "db/actividad_vecinos_store.hpp"

#include <unordered_map>

#include "db/cuentas_store.hpp"

namespace tavelo {

namespace {

// The kinds the timelines know; the log also holds others (notices, polls opened...)
// that are the community's, not a resident's doing.
constexpr const char* kTiposPropios = "('incidencia', 'sondeo', 'reserva', 'consulta', 'anuncio')";

// One pass over a user's entries in log order serves both the counts and the newest date.
const SchemaSteps schema("actividad_vecinos",
                         {R"(CREATE INDEX actividad_log_participacion
                               ON actividad_log(comunidad_id, usuario_id, tipo, fecha);)"},
                         2);

}  // namespace

std::vector<EntradaActividad> activity_of_user(Db& db, int64_t comunidad_id, int64_t usuario_id) {
  std::vector<EntradaActividad> out;
  auto s = db.query(std::string("SELECT id, tipo, titulo, NULLIF(estado, ''), fecha, instalacion FROM actividad_log"
                                " WHERE comunidad_id = ?1 AND usuario_id = ?2 AND tipo IN ") +
                        kTiposPropios + " ORDER BY fecha DESC, id DESC",
                    comunidad_id, usuario_id);
  while (s.step()) {
    EntradaActividad e;
    e.id = s.int64(0);
    e.tipo = s.text(1);
    e.titulo = s.text(2);
    // A vote's entry names the poll, never what was chosen.
    if (e.tipo != "sondeo") e.estado = s.opt_text(3);
    e.fecha = s.text(4);
    e.instalacion = s.opt_text(5);
    out.push_back(std::move(e));
  }
  return out;
}

std::string activity_level(int64_t total) {
  if (total >= 3) return "activo";
  if (total >= 1) return "bajo";
  return "inactivo";
}

std::vector<ParticipacionVecino> participation(Db& db, int64_t comunidad_id, const std::string& desde) {
  struct Cuentas {
    int64_t incidencias = 0, sondeos = 0, reservas = 0, consultas = 0, anuncios = 0;
    std::optional<std::string> ultima;
  };
  std::unordered_map<int64_t, Cuentas> por_usuario;
  auto s = db.query(std::string("SELECT usuario_id, tipo, SUM(fecha >= ?2), MAX(fecha) FROM actividad_log"
                                " WHERE comunidad_id = ?1 AND usuario_id IS NOT NULL AND tipo IN ") +
                        kTiposPropios + " GROUP BY usuario_id, tipo",
                    comunidad_id, desde);
  while (s.step()) {
    Cuentas& c = por_usuario[s.int64(0)];
    const std::string tipo = s.text(1);
    const int64_t n = s.int64(2);
    if (tipo == "incidencia") c.incidencias = n;
    else if (tipo == "sondeo") c.sondeos = n;
    else if (tipo == "reserva") c.reservas = n;
    else if (tipo == "consulta") c.consultas = n;
    else c.anuncios = n;
    std::string fecha = s.text(3);
    if (!c.ultima || fecha > *c.ultima) c.ultima = fecha;
  }
  std::vector<ParticipacionVecino> out;
  for (const Cuenta& cuenta : accounts_of_community(db, comunidad_id)) {
    ParticipacionVecino p;
    p.id = cuenta.id;
    p.nombre = cuenta.nombre;
    p.piso = cuenta.piso;
    p.email = cuenta.email;
    if (auto it = por_usuario.find(cuenta.id); it != por_usuario.end()) {
      const Cuentas& c = it->second;
      p.incidencias = c.incidencias;
      p.sondeos = c.sondeos;
      p.reservas = c.reservas;
      p.consultas = c.consultas;
      p.anuncios = c.anuncios;
      p.ultima_actividad = c.ultima;
    }
    p.nivel_actividad = activity_level(p.incidencias + p.sondeos + p.reservas + p.consultas + p.anuncios);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace tavelo
