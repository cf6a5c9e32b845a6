#include "db/vecinos_store.hpp"

#include "core/text.hpp"
#include "db/sesiones_store.hpp"

namespace tavelo {

bool is_community_role(const std::string& rol) { return rol == "vecino" || rol == "presidente" || rol == "admin"; }

std::optional<Cuenta> find_resident(Db& db, int64_t comunidad_id, int64_t id) {
  auto c = find_account(db, id);
  if (!c || c->comunidad_id != comunidad_id || c->rol == "superadmin") return std::nullopt;
  return c;
}

bool same_dwelling_resident_exists(Db& db, int64_t comunidad_id, const DatosVecino& d, int64_t except_id) {
  return dwelling_account_exists(db, comunidad_id, d.piso, d.nombre, d.bloque, except_id);
}

int64_t create_resident(Db& db, int64_t comunidad_id, const DatosVecino& d) {
  NuevaCuenta n;
  n.comunidad_id = comunidad_id;
  n.nombre = d.nombre;
  n.email = d.email;
  n.rol = d.rol;
  n.piso = d.piso;
  n.bloque = d.bloque;
  n.nombre_contacto = d.nombre_contacto;
  n.telefono = d.telefono;
  int64_t id = 0;
  db.transaction([&] {
    id = create_account(db, n);
    if (d.email.empty()) issue_invitation(db, id);
  });
  return id;
}

void update_resident(Db& db, const Cuenta& current, const DatosVecino& d, bool new_code) {
  bool pending_now = current.registro_token.has_value();
  bool becomes_pending = new_code || (d.email.empty() && !pending_now);
  std::string email = d.email;
  // A resident without an e-mail keeps the placeholder he has; a new one is made only when he had a real one.
  if (email.empty()) email = is_placeholder_email(current.email) ? current.email : new_placeholder_email();
  db.transaction([&] {
    DatosCuenta datos = d;
    datos.email = email;
    update_account(db, current.id, datos);
    if (becomes_pending) {
      // The account is handed over anew: whatever let its holder in so far stops working.
      clear_credentials(db, current.id);
      end_all_sessions(db, current.id);
      issue_invitation(db, current.id);
    }
  });
}

void delete_resident(Db& db, int64_t id) {
  db.transaction([&] {
    end_all_sessions(db, id);
    delete_account(db, id);
  });
}

}  // namespace tavelo
