/*
 * Reads a community's newest public activity entries of the home wall's kinds, each joined to its
 * author's current name and floor, into ActividadReciente rows.
 */
#include "db/actividad_store.hpp"

namespace tavelo {

std::vector<ActividadReciente> recent_public_activity(Db& db, int64_t comunidad_id, int limit) {
  std::vector<ActividadReciente> out;
  // The LEFT JOIN keeps entries with no user and leaves their name and floor as none. NULLIF turns
  // an empty state or floor into none as well.
  auto s = db.query(
      "SELECT a.id, a.tipo, a.titulo, NULLIF(a.estado, ''), a.fecha, a.instalacion, u.nombre, NULLIF(u.piso, '')"
      " FROM actividad_log a LEFT JOIN usuarios u ON u.id = a.usuario_id"
      " WHERE a.comunidad_id = ?1 AND a.publica = 1"
      " AND a.tipo IN ('incidencia', 'documento', 'aviso', 'votacion', 'reserva')"
      " ORDER BY a.fecha DESC, a.id DESC LIMIT ?2",
      comunidad_id, limit);
  while (s.step()) {
    ActividadReciente a;
    a.id = s.int64(0);
    a.tipo = s.text(1);
    a.titulo = s.text(2);
    a.estado = s.opt_text(3);
    a.fecha = s.text(4);
    a.instalacion = s.opt_text(5);
    a.usuario_nombre = s.opt_text(6);
    a.usuario_piso = s.opt_text(7);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace tavelo
