#include "db/votaciones_store.hpp"

#include <map>

#include "core/text.hpp"
#include "db/activity_log.hpp"

namespace tavelo {

namespace {

const SchemaSteps schema(
    "votaciones",
    {R"(CREATE TABLE votaciones (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          usuario_id INTEGER REFERENCES usuarios(id) ON DELETE SET NULL,
          titulo TEXT NOT NULL,
          descripcion TEXT,
          estado TEXT NOT NULL DEFAULT 'activa' CHECK (estado IN ('activa','finalizada')),
          fecha_fin TEXT,
          imagen TEXT,
          fecha_creacion TEXT NOT NULL);
        CREATE INDEX votaciones_comunidad ON votaciones(comunidad_id, fecha_creacion DESC, id DESC);
        CREATE TABLE votacion_opciones (
          id INTEGER PRIMARY KEY,
          votacion_id INTEGER NOT NULL REFERENCES votaciones(id) ON DELETE CASCADE,
          posicion INTEGER NOT NULL,
          texto TEXT NOT NULL,
          UNIQUE (votacion_id, texto));
        CREATE TABLE votos (
          votacion_id INTEGER NOT NULL REFERENCES votaciones(id) ON DELETE CASCADE,
          usuario_id INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
          opcion_id INTEGER NOT NULL REFERENCES votacion_opciones(id) ON DELETE CASCADE,
          fecha TEXT NOT NULL,
          PRIMARY KEY (votacion_id, usuario_id));
        CREATE INDEX votos_opcion ON votos(opcion_id);)"});

}  // namespace

std::vector<Votacion> list_votaciones(Db& db, int64_t comunidad_id, int64_t usuario_id) {
  std::vector<Votacion> out;
  std::map<int64_t, size_t> index;
  {
    auto s = db.query(
        "SELECT id, usuario_id, titulo, descripcion, estado, fecha_fin, imagen, fecha_creacion FROM votaciones"
        " WHERE comunidad_id = ?1 ORDER BY fecha_creacion DESC, id DESC",
        comunidad_id);
    while (s.step()) {
      Votacion v;
      v.id = s.int64(0);
      v.usuario_id = s.opt_int64(1);
      v.titulo = s.text(2);
      v.descripcion = s.opt_text(3);
      v.estado = s.text(4);
      v.fecha_fin = s.opt_text(5);
      v.imagen = s.opt_text(6);
      v.fecha_creacion = s.text(7);
      index[v.id] = out.size();
      out.push_back(std::move(v));
    }
  }
  {
    auto s = db.query(
        "SELECT o.votacion_id, o.texto, (SELECT COUNT(*) FROM votos v WHERE v.opcion_id = o.id)"
        " FROM votacion_opciones o JOIN votaciones p ON p.id = o.votacion_id"
        " WHERE p.comunidad_id = ?1 ORDER BY o.votacion_id, o.posicion",
        comunidad_id);
    while (s.step())
      if (auto it = index.find(s.int64(0)); it != index.end()) out[it->second].opciones.emplace_back(s.text(1), s.int64(2));
  }
  {
    auto s = db.query(
        "SELECT v.votacion_id FROM votos v JOIN votaciones p ON p.id = v.votacion_id"
        " WHERE p.comunidad_id = ?1 AND v.usuario_id = ?2",
        comunidad_id, usuario_id);
    while (s.step())
      if (auto it = index.find(s.int64(0)); it != index.end()) out[it->second].ya_votado = true;
  }
  return out;
}

int64_t create_votacion(Db& db, const NuevaVotacion& n) {
  int64_t id = 0;
  const std::string fecha = n.fecha.value_or(now_iso());
  db.transaction([&] {
    db.exec(
        "INSERT INTO votaciones (comunidad_id, usuario_id, titulo, descripcion, estado, fecha_fin, imagen,"
        " fecha_creacion) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        n.comunidad_id, n.usuario_id, n.titulo, n.descripcion, n.estado, n.fecha_fin, n.imagen, fecha);
    id = db.last_insert_id();
    int64_t posicion = 0;
    for (const auto& texto : n.opciones)
      db.exec("INSERT INTO votacion_opciones (votacion_id, posicion, texto) VALUES (?1, ?2, ?3)", id, posicion++,
              texto);
    ActivityEntry e;
    e.comunidad_id = n.comunidad_id;
    e.usuario_id = n.usuario_id;
    e.tipo = "votacion";
    e.titulo = n.titulo;
    e.estado = n.estado;
    e.fecha = fecha;
    e.ref_id = id;
    log_activity(db, e);
  });
  return id;
}

VotoResultado record_vote(Db& db, int64_t comunidad_id, int64_t votacion_id, int64_t usuario_id,
                          const std::string& opcion) {
  VotoResultado result = VotoResultado::registrado;
  db.transaction([&] {
    int64_t opcion_id = 0;
    std::string titulo;
    {
      auto s = db.query(
          "SELECT o.id, p.titulo FROM votacion_opciones o JOIN votaciones p ON p.id = o.votacion_id"
          " WHERE p.id = ?1 AND p.comunidad_id = ?2 AND o.texto = ?3",
          votacion_id, comunidad_id, opcion);
      if (!s.step()) {
        result = VotoResultado::opcion_inexistente;
        return;
      }
      opcion_id = s.int64(0);
      titulo = s.text(1);
    }
    if (db.exec("INSERT OR IGNORE INTO votos (votacion_id, usuario_id, opcion_id, fecha) VALUES (?1, ?2, ?3, ?4)",
                votacion_id, usuario_id, opcion_id, now_iso()) == 0) {
      result = VotoResultado::ya_votado;
      return;
    }
    ActivityEntry e;
    e.comunidad_id = comunidad_id;
    e.usuario_id = usuario_id;
    e.tipo = "sondeo";
    e.titulo = titulo;
    e.publica = false;  // how a neighbour voted is nobody else's business
    e.ref_id = votacion_id;
    log_activity(db, e);
  });
  return result;
}

}  // namespace tavelo
