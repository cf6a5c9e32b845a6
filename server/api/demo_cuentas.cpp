// Demo communities and accounts (--seed-demo). Every other family's demo seed
// runs after this one and finds these records through DemoContext.
#include "api/registry.hpp"
#include "db/comunidades_store.hpp"
#include "db/cuentas_store.hpp"

namespace tavelo {

namespace {

// Creates both demo communities first and stores their ids in demo, where later seeds read
// comunidad1 and comunidad2.
void seed_cuentas_demo(DemoContext& demo) {
  Db& db = demo.db;
  demo.comunidad1 = create_community(db, "Comunidad de Propietarios Los Olivos", "Calle de los Olivos 12, 28001 Madrid",
                                     kDemoCif1);
  demo.comunidad2 = create_community(db, "Residencial Mirador del Puerto", "Avenida del Puerto 45, 46011 Valencia",
                                     kDemoCif2);
  struct Demo {
    int64_t comunidad;
    const char *nombre, *email, *rol, *piso, *contacto, *telefono;
  };
  // Each account's rol is given as text. A null contacto or telefono leaves that field unset,
  // while the operator's empty piso is still assigned.
  const Demo accounts[] = {
      {demo.comunidad1, "Operador Tavelo", "operador@demo.test", "superadmin", "", nullptr, nullptr},
      {demo.comunidad1, "Administración de Fincas Olivos", "admin@demo.test", "admin", "Oficina", "Marta Sanz",
       "600 111 222"},
      {demo.comunidad1, "Carmen Ruiz", "presidente@demo.test", "presidente", "1º A", "Propietaria", "600 333 444"},
      {demo.comunidad1, "Familia Gómez", "vecino1@demo.test", "vecino", "2º B", "Propietario", "600 555 666"},
      {demo.comunidad1, "Luis Martín", "vecino2@demo.test", "vecino", "3º C", "Inquilino", nullptr},
      {demo.comunidad2, "Administración Mirador", "admin2@demo.test", "admin", "Oficina", "Jorge Vidal", "600 777 888"},
  };
  for (const auto& a : accounts) {
    NuevaCuenta n;
    n.comunidad_id = a.comunidad;
    n.nombre = a.nombre;
    n.email = a.email;
    n.rol = a.rol;
    n.piso = a.piso;
    if (a.contacto) n.nombre_contacto = a.contacto;
    if (a.telefono) n.telefono = a.telefono;
    // Every seeded account shares demo.password_hash.
    n.password_hash = demo.password_hash;
    create_account(db, n);
  }
  // A resident still to register: placeholder address and an invitation code.
  NuevaCuenta pending;
  pending.comunidad_id = demo.comunidad1;
  pending.nombre = "Familia Pérez";
  pending.piso = "4º D";
  pending.nombre_contacto = "Propietario";
  // The pending account gets no e-mail and no password hash. The id that create_account returns
  // goes straight to issue_invitation.
  issue_invitation(db, create_account(db, pending));
}

// With nullptr routes, this family registers no HTTP calls and only seeds.
const Family family{"cuentas", nullptr, seed_cuentas_demo, 0};

}  // namespace

}  // namespace tavelo
