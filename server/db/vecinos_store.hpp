// The residents directory's writes: adding, editing, renewing the registration
// code, revoking, and importing many residents at once. Accounts themselves
// (tables, reading, invitations) live in the accounts store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/cuentas_store.hpp"

namespace tavelo {

// What the board types for a resident. `email` "" means no e-mail of his own:
// a placeholder address and a registration code.
using DatosVecino = DatosCuenta;

// The three roles the board may give; the operator's is never one of them.
bool is_community_role(const std::string& rol);

// The community's resident (never the operator) with that id.
std::optional<Cuenta> find_resident(Db& db, int64_t comunidad_id, int64_t id);

// A resident of the same name and dwelling in the community, other than `except_id`.
bool same_dwelling_resident_exists(Db& db, int64_t comunidad_id, const DatosVecino& d, int64_t except_id = 0);

// Adds a resident; without an e-mail he gets a placeholder address and a code.
int64_t create_resident(Db& db, int64_t comunidad_id, const DatosVecino& d);

// Saves the board's edit of an existing resident. An empty e-mail, or
// `new_code`, makes him pending: a fresh code, and an account that had signed
// up loses its password and its sessions. A pending resident keeps his code
// across ordinary edits.
void update_resident(Db& db, const Cuenta& current, const DatosVecino& d, bool new_code);

// Revokes the account: its sessions end and the account is deleted.
void delete_resident(Db& db, int64_t id);

}  // namespace tavelo
