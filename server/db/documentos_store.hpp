// The community's document archive: one record per uploaded file, with the name
// the user gave it and the name this server stored it under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

// The five archive categories.
bool is_documento_categoria(const std::string& categoria);

struct Documento {
  int64_t id = 0;
  std::string titulo;
  std::string categoria;
  std::string nombre_archivo;   // "<32 hex>.<ext>", made by this server
  std::string nombre_original;  // as the user named the file
  std::string tipo;             // the content type found by inspecting the bytes
  int64_t peso_bytes = 0;
  std::string fecha_subida;     // ISO 8601
  std::optional<int64_t> usuario_id;  // the uploader; null once his account is gone
  std::optional<std::string> autor;  // the uploader's name, as it is now
};

// The community's documents, newest first.
std::vector<Documento> list_documentos(Db& db, int64_t comunidad_id);
// Moves with every change to the community's documents (their uploaders' names move
// all_accounts_version).
int64_t documentos_version(Db& db, int64_t comunidad_id);
std::optional<Documento> find_documento(Db& db, int64_t comunidad_id, int64_t id);

struct NuevoDocumento {
  int64_t comunidad_id = 0;
  int64_t usuario_id = 0;
  std::string titulo;
  std::string categoria;
  std::string nombre_archivo;
  std::string nombre_original;
  std::string tipo;
  int64_t peso_bytes = 0;
  std::optional<std::string> fecha;  // now when absent
};

// Inserts the record and its entry in the community's feed; returns its id.
int64_t create_documento(Db& db, const NuevoDocumento& nuevo);
// Removes the record and its feed entry; returns the stored file name to delete.
std::optional<std::string> delete_documento(Db& db, int64_t comunidad_id, int64_t id);

}  // namespace tavelo
