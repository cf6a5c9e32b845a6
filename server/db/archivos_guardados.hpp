// Which stored files the records still name, asked of each table's owner: a store whose rows
// name files in a folder of the data folder declares the query that lists them, in its own file:
//   const ArchivosGuardados fotos("uploads", "SELECT foto FROM <its table> WHERE foto IS NOT NULL");
// The start-up sweep removes the files of those folders that no row names.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"

namespace tavelo {

struct ArchivosGuardados {
  // `carpeta`: the folder's name under the data folder; `consulta`: a statement without
  // parameters whose one column holds the stored names (alone, inside a path or address, or
  // inside a JSON text).
  ArchivosGuardados(std::string carpeta, std::string consulta);
};

// Every folder some store keeps files in, each once.
std::vector<std::string> carpetas_de_archivos();
// Every text the owners' queries give for `carpeta`.
void each_texto_de_archivos(Db& db, const std::string& carpeta, const std::function<void(std::string_view)>& fn);

}  // namespace tavelo
