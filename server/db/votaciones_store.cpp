/*
 * Keeps a community's polls in SQLite: the poll row, its ordered options, one vote per user and an
 * anonymous comment thread, with polls and votes mirrored into the activity log. Reads go through
 * load_votaciones, which reads the polls with one query and attaches option counts and the
 * caller's vote flag from two more, keyed by poll id. Each write first looks the poll up by id and
 * community, so a poll of another community behaves as unknown. Edits, deletions, votes and
 * comments do their state check and writes inside one db.transaction.
 */
#include "db/votaciones_store.hpp"

#include <map>

#include "core/text.hpp"
#include "db/activity_log.hpp"
#include "db/archivos_guardados.hpp"

namespace tavelo {

namespace {

// The first step creates polls, options and votes; the second adds comments. The votos primary key
// (votacion_id, usuario_id) allows a single vote per user and poll, and UNIQUE (votacion_id,
// texto) keeps option texts distinct within a poll, which record_vote relies on when it looks an
// option up by its text.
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
        CREATE INDEX votos_opcion ON votos(opcion_id);)",
     // Comments are anonymous by construction: no author column at all.
     R"(CREATE TABLE votacion_comentarios (
          id INTEGER PRIMARY KEY,
          votacion_id INTEGER NOT NULL REFERENCES votaciones(id) ON DELETE CASCADE,
          contenido TEXT NOT NULL,
          fecha_creacion TEXT NOT NULL);
        CREATE INDEX votacion_comentarios_votacion ON votacion_comentarios(votacion_id, id);)"});

// Activity types: the poll's feed entry is logged under the poll, and each vote's private entry
// carries the poll id as ref_id; delete_votacion removes entries of both types for the poll id.
constexpr const char* kTipoVotacion = "votacion";  // the poll in the community's feed
constexpr const char* kTipoVoto = "sondeo";        // a vote, in the voter's own timeline

// Polls of the community (or the one poll `solo`), with counts and the user's vote flag.
std::vector<Votacion> load_votaciones(Db& db, int64_t comunidad_id, int64_t usuario_id, std::optional<int64_t> solo) {
  // The ?2 IS NULL test makes solo optional: with nullopt every poll of the community is read,
  // with an id at most that one. Equal timestamps fall back to id order.
  std::vector<Votacion> out = rows(
      db.query("SELECT id, usuario_id, titulo, descripcion, estado, fecha_fin, imagen, fecha_creacion FROM votaciones"
               " WHERE comunidad_id = ?1 AND (?2 IS NULL OR id = ?2) ORDER BY fecha_creacion DESC, id DESC",
               comunidad_id, solo),
      [](const Stmt& s) {
        Votacion v;
        v.id = s.int64(0);
        v.usuario_id = s.opt_int64(1);
        v.titulo = s.text(2);
        v.descripcion = s.opt_text(3);
        v.estado = s.text(4);
        v.fecha_fin = s.opt_text(5);
        v.imagen = s.opt_text(6);
        v.fecha_creacion = s.text(7);
        return v;
      });
  // Maps each poll id to its position in out, e.g. polls 9 and 4 read in that order give {9: 0, 4:
  // 1}, so the option and vote rows below reach their poll without a nested loop.
  std::map<int64_t, size_t> index;
  for (size_t i = 0; i < out.size(); ++i) index[out[i].id] = i;
  {
    // The subquery counts the votes of each option, so an option nobody chose still comes back
    // with 0; ordering by posicion keeps the options in the order they were inserted.
    auto s = db.query(
        "SELECT o.votacion_id, o.texto, (SELECT COUNT(*) FROM votos v WHERE v.opcion_id = o.id)"
        " FROM votacion_opciones o JOIN votaciones p ON p.id = o.votacion_id"
        " WHERE p.comunidad_id = ?1 AND (?2 IS NULL OR p.id = ?2) ORDER BY o.votacion_id, o.posicion",
        comunidad_id, solo);
    // Each row reaches its poll through index; a poll id absent from it is skipped rather than
    // indexed.
    while (s.step())
      if (auto it = index.find(s.int64(0)); it != index.end()) out[it->second].opciones.emplace_back(s.text(1), s.int64(2));
  }
  {
    // Only the rows of usuario_id are read: each poll listed here gets ya_votado, every other one
    // keeps false.
    auto s = db.query(
        "SELECT v.votacion_id FROM votos v JOIN votaciones p ON p.id = v.votacion_id"
        " WHERE p.comunidad_id = ?1 AND v.usuario_id = ?2 AND (?3 IS NULL OR p.id = ?3)",
        comunidad_id, usuario_id, solo);
    while (s.step())
      if (auto it = index.find(s.int64(0)); it != index.end()) out[it->second].ya_votado = true;
  }
  return out;
}

// Positions start at 0 and follow the vector's order, so options {"Sí", "No"} get posicion 0 and
// 1; a repeated text breaks the UNIQUE (votacion_id, texto) constraint.
void insert_opciones(Db& db, int64_t votacion_id, const std::vector<std::string>& opciones) {
  int64_t posicion = 0;
  for (const auto& texto : opciones)
    db.exec("INSERT INTO votacion_opciones (votacion_id, posicion, texto) VALUES (?1, ?2, ?3)", votacion_id,
            posicion++, texto);
}

// Pairs the uploads directory with a query listing every image path a poll row still references.
const ArchivosGuardados imagenes("uploads", "SELECT imagen FROM votaciones WHERE imagen IS NOT NULL");

}  // namespace

std::vector<Votacion> list_votaciones(Db& db, int64_t comunidad_id, int64_t usuario_id) {
  return load_votaciones(db, comunidad_id, usuario_id, std::nullopt);
}

// Loads through the list's code filtered to one id, so the poll comes back exactly as the list
// shows it; a poll of another community yields nothing.
std::optional<Votacion> find_votacion(Db& db, int64_t comunidad_id, int64_t id, int64_t usuario_id) {
  return first(load_votaciones(db, comunidad_id, usuario_id, id));
}

bool votacion_exists(Db& db, int64_t comunidad_id, int64_t id) {
  return db.query("SELECT 1 FROM votaciones WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id).step();
}

int64_t create_votacion(Db& db, const NuevaVotacion& n) {
  // The date is fixed once so the poll row and its feed entry carry the same timestamp.
  const std::string fecha = n.fecha.value_or(now_iso());
  const ActivityEntry creado{.comunidad_id = n.comunidad_id, .usuario_id = n.usuario_id, .tipo = kTipoVotacion,
                             .titulo = n.titulo, .estado = n.estado, .fecha = fecha};
  // The lambda inserts the poll, then its options under the new id, and returns that id as the
  // result.
  return insert_with_activity(db, creado, [&] {
    db.exec(
        "INSERT INTO votaciones (comunidad_id, usuario_id, titulo, descripcion, estado, fecha_fin, imagen,"
        " fecha_creacion) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        n.comunidad_id, n.usuario_id, n.titulo, n.descripcion, n.estado, n.fecha_fin, n.imagen, fecha);
    const int64_t id = db.last_insert_id();
    insert_opciones(db, id, n.opciones);
    return id;
  });
}

Edicion update_votacion(Db& db, int64_t comunidad_id, int64_t id, const CambiosVotacion& c) {
  Edicion out;
  db.transaction([&] {
    {
      auto s = db.query("SELECT imagen FROM votaciones WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
      // An unknown poll, or one of another community, leaves here with resultado still no_existe
      // and nothing written; the old image is recorded only when a new one replaces it.
      if (!s.step()) return;
      if (c.imagen) out.imagen_anterior = s.opt_text(0);
    }
    if (c.opciones) {
      const auto actuales =
          rows(db.query("SELECT texto FROM votacion_opciones WHERE votacion_id = ?1 ORDER BY posicion", id),
               [](const Stmt& s) { return s.text(0); });
      // Comparing the whole ordered lists means resubmitting the same options, even on a poll with
      // votes, changes nothing and passes; only a real change is checked against the votes.
      if (actuales != *c.opciones) {
        // Votes point at options: changing them would silently move or drop votes.
        auto s = db.query("SELECT 1 FROM votos WHERE votacion_id = ?1 LIMIT 1", id);
        if (s.step()) {
          // The refusal comes before any UPDATE, so the poll stays as it was; the old image is
          // dropped from the result because it is still the poll's photo and must not be deleted.
          out.resultado = EdicionResultado::opciones_con_votos;
          out.imagen_anterior.reset();
          return;
        }
        // Options are replaced wholesale, with positions restarting at 0 from the new list.
        db.exec("DELETE FROM votacion_opciones WHERE votacion_id = ?1", id);
        insert_opciones(db, id, *c.opciones);
      }
    }
    if (c.titulo) db.exec("UPDATE votaciones SET titulo = ?1 WHERE id = ?2", *c.titulo, id);
    // For descripcion and fecha_fin an inner nullopt clears the column; an outer nullopt leaves it
    // alone, as for every field here.
    if (c.descripcion) db.exec("UPDATE votaciones SET descripcion = ?1 WHERE id = ?2", *c.descripcion, id);
    if (c.fecha_fin) db.exec("UPDATE votaciones SET fecha_fin = ?1 WHERE id = ?2", *c.fecha_fin, id);
    if (c.imagen) db.exec("UPDATE votaciones SET imagen = ?1 WHERE id = ?2", *c.imagen, id);
    if (c.estado) {
      db.exec("UPDATE votaciones SET estado = ?1 WHERE id = ?2", *c.estado, id);
      // The feed entry's state follows the poll's, so closing the poll also closes its entry in
      // the feed.
      update_activity_state(db, comunidad_id, kTipoVotacion, id, *c.estado);
    }
    out.resultado = EdicionResultado::actualizada;
  });
  return out;
}

Borrado delete_votacion(Db& db, int64_t comunidad_id, int64_t id) {
  Borrado out;
  db.transaction([&] {
    {
      auto s = db.query("SELECT imagen FROM votaciones WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
      if (!s.step()) return;
      out.existia = true;
      // The image path is handed back so the file can be removed once the deletion has committed,
      // not while it could still roll back.
      out.imagen = s.opt_text(0);
    }
    // Options, votes and comments go with the poll (ON DELETE CASCADE).
    db.exec("DELETE FROM votaciones WHERE id = ?1 AND comunidad_id = ?2", id, comunidad_id);
    // Both activity types go for this poll id: the community's feed entry and every voter's
    // private entry.
    remove_activity(db, comunidad_id, kTipoVotacion, id);
    remove_activity(db, comunidad_id, kTipoVoto, id);
  });
  return out;
}

VotoResultado record_vote(Db& db, int64_t comunidad_id, int64_t votacion_id, int64_t usuario_id,
                          const std::string& opcion, const std::optional<std::string>& fecha) {
  // The same timestamp dates the vote row and its timeline entry.
  const std::string cuando = fecha.value_or(now_iso());
  VotoResultado result = VotoResultado::registrado;
  // BEGIN IMMEDIATE: the state read and the vote written are one step, so a poll
  // closed meanwhile takes no vote.
  db.transaction([&] {
    std::string titulo;
    {
      auto s = db.query("SELECT titulo, estado FROM votaciones WHERE id = ?1 AND comunidad_id = ?2", votacion_id,
                        comunidad_id);
      // The checks run in a fixed order: unknown poll, then closed, then unknown option, then a
      // repeated vote; e.g. a second vote on a closed poll answers cerrada, not ya_votado.
      if (!s.step()) {
        result = VotoResultado::no_existe;
        return;
      }
      titulo = s.text(0);
      if (s.text(1) != "activa") {
        result = VotoResultado::cerrada;
        return;
      }
    }
    int64_t opcion_id = 0;
    {
      // Options are matched by exact text, which the UNIQUE (votacion_id, texto) constraint makes
      // unambiguous.
      auto s = db.query("SELECT id FROM votacion_opciones WHERE votacion_id = ?1 AND texto = ?2", votacion_id, opcion);
      if (!s.step()) {
        result = VotoResultado::opcion_inexistente;
        return;
      }
      opcion_id = s.int64(0);
    }
    // The primary key (poll, user) is what keeps one vote per user, also under
    // two requests at once.
    if (db.exec("INSERT OR IGNORE INTO votos (votacion_id, usuario_id, opcion_id, fecha) VALUES (?1, ?2, ?3, ?4)",
                votacion_id, usuario_id, opcion_id, cuando) == 0) {
      // exec reports the rows changed; 0 means the (poll, user) pair already existed, and the
      // earlier vote stands unchanged.
      result = VotoResultado::ya_votado;
      return;
    }
    // Private: how a neighbour voted is nobody else's business.
    log_activity(db, {.comunidad_id = comunidad_id, .usuario_id = usuario_id, .tipo = kTipoVoto, .titulo = titulo,
                      .fecha = cuando, .publica = false, .ref_id = votacion_id});
  });
  return result;
}

std::optional<std::vector<Comentario>> list_comentarios(Db& db, int64_t comunidad_id, int64_t votacion_id) {
  // nullopt tells an unknown poll apart from one without comments, which gives an empty vector.
  if (!votacion_exists(db, comunidad_id, votacion_id)) return std::nullopt;
  return rows(db.query("SELECT id, contenido, fecha_creacion FROM votacion_comentarios WHERE votacion_id = ?1"
                       " ORDER BY id DESC",
                       votacion_id),
              [](const Stmt& s) { return Comentario{s.int64(0), s.text(1), s.text(2)}; });
}

NuevoComentario add_comentario(Db& db, int64_t comunidad_id, int64_t votacion_id, const std::string& contenido,
                               const std::optional<std::string>& fecha) {
  NuevoComentario out;
  db.transaction([&] {
    {
      auto s = db.query("SELECT estado FROM votaciones WHERE id = ?1 AND comunidad_id = ?2", votacion_id, comunidad_id);
      // An unknown poll returns with the default no_existe and an empty comentario.
      if (!s.step()) return;
      if (s.text(0) != "activa") {
        out.resultado = ComentarioResultado::cerrada;
        return;
      }
    }
    // The result repeats what is stored, id included, so the caller can show the comment without
    // reading it back.
    out.comentario.contenido = contenido;
    out.comentario.fecha_creacion = fecha.value_or(now_iso());
    db.exec("INSERT INTO votacion_comentarios (votacion_id, contenido, fecha_creacion) VALUES (?1, ?2, ?3)",
            votacion_id, contenido, out.comentario.fecha_creacion);
    out.comentario.id = db.last_insert_id();
    out.resultado = ComentarioResultado::creado;
  });
  return out;
}

bool delete_comentario(Db& db, int64_t comunidad_id, int64_t votacion_id, int64_t comentario_id) {
  // The subquery ties the poll to the community: a real comment id given with a poll of another
  // community deletes nothing and yields false.
  return db.exec(
             "DELETE FROM votacion_comentarios WHERE id = ?1 AND votacion_id = ?2"
             " AND votacion_id IN (SELECT id FROM votaciones WHERE comunidad_id = ?3)",
             comentario_id, votacion_id, comunidad_id) > 0;
}

}  // namespace tavelo
