// Residents directory of the token's community.
#include "api/registry.hpp"
#include "db/cuentas_store.hpp"

namespace tavelo {

namespace {

void register_vecinos_routes(Api& api) {
  Db& db = api.db();
  api.get("/vecinos", Roles::junta_y_operador, [&db](auto&, auto& res, const Caller& caller) {
    json list = json::array();
    for (const auto& c : accounts_of_community(db, caller.comunidad_id)) list.push_back(directory_account_json(c));
    send_json(res, list);
  });
}

const Family family{"vecinos", register_vecinos_routes};

}  // namespace

}  // namespace tavelo
