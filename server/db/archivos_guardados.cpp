/*
 * Collects, at construction, each store's folder and query in a process-wide list. It then answers
 * for the sweep which folders are in use and every text those queries return for one folder.
 */
#include "db/archivos_guardados.hpp"

#include <algorithm>
#include <utility>

namespace tavelo {

namespace {

struct Declaracion {
  std::string carpeta;
  std::string consulta;
};

std::vector<Declaracion>& declaraciones() {
  // A function-local static exists before any store's namespace-scope declaration adds to it,
  // whatever order the files initialize in.
  static std::vector<Declaracion> all;
  return all;
}

}  // namespace

ArchivosGuardados::ArchivosGuardados(std::string carpeta, std::string consulta) {
  declaraciones().push_back({std::move(carpeta), std::move(consulta)});
}

std::vector<std::string> carpetas_de_archivos() {
  std::vector<std::string> out;
  // Several stores may share a folder; each folder is listed once, in order of first declaration.
  for (const auto& d : declaraciones())
    if (std::find(out.begin(), out.end(), d.carpeta) == out.end()) out.push_back(d.carpeta);
  return out;
}

void each_texto_de_archivos(Db& db, const std::string& carpeta, const std::function<void(std::string_view)>& fn) {
  for (const auto& d : declaraciones()) {
    if (d.carpeta != carpeta) continue;
    auto s = db.query(d.consulta);
    while (s.step())
      if (!s.is_null(0)) fn(s.text(0));
  }
}

}  // namespace tavelo
