#include "db/facturas_store.hpp"

#include <cmath>
#include <map>
#include <mutex>
#include <regex>
#include <unordered_map>

#include "core/text.hpp"
#include "db/comunidades_store.hpp"

namespace tavelo {

namespace {

// The invoice keeps its own copy of the community's name, tax id and address as they were when it
// was issued. The first step also gave `comunidades` its contract columns: the communities
// store declares that part.
// clang-format off
const SchemaSteps schema(
    "facturas",
    {R"(CREATE TABLE facturas (
          id INTEGER PRIMARY KEY,
          comunidad_id INTEGER NOT NULL REFERENCES comunidades(id) ON DELETE CASCADE,
          numero_factura TEXT NOT NULL UNIQUE,
          comunidad_nombre TEXT NOT NULL,
          comunidad_cif TEXT,
          comunidad_direccion TEXT,
          concepto TEXT NOT NULL,
          base_cents INTEGER NOT NULL CHECK (base_cents >= 0),
          iva_porcentaje REAL NOT NULL,
          iva_cents INTEGER NOT NULL,
          total_cents INTEGER NOT NULL,
          fecha_emision TEXT,
          fecha_vencimiento TEXT,
          fecha_pago TEXT,
          estado TEXT NOT NULL DEFAULT 'pendiente' CHECK (estado IN ('pendiente','pagada','anulada')),
          metodo_pago TEXT NOT NULL DEFAULT 'transferencia'
            CHECK (metodo_pago IN ('transferencia','domiciliacion','tarjeta','bizum')),
          notas TEXT,
          creada TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')));
        CREATE INDEX facturas_comunidad ON facturas(comunidad_id, estado);
        CREATE INDEX facturas_emision ON facturas(fecha_emision DESC, id DESC);)",
     // Each community's latest invoice, for the emission list, without a sort per community.
     R"(CREATE INDEX facturas_ultima ON facturas(comunidad_id, fecha_emision DESC, id DESC);)",
     // The last day each invoice bills and the payment that settled it. A renewal bills the
     // months up to the last date its concept names; the other invoices get theirs from
     // leer_periodos, at every start. Which card payment settled an invoice is the payments
     // store's to tell (its own step).
     R"(ALTER TABLE facturas ADD COLUMN periodo_fin TEXT;
        ALTER TABLE facturas ADD COLUMN pagada_por TEXT;
        UPDATE facturas SET periodo_fin = substr(concepto, -5, 4) || '-' || substr(concepto, -8, 2) || '-' ||
                                          substr(concepto, -11, 2)
        WHERE concepto LIKE 'Renovación de contrato — % al __/__/____)';)",
     // The first day each invoice bills, beside the last. A release that knows nothing of these
     // columns leaves `periodo_leido` at 0 on every invoice it writes, so leer_periodos finds
     // them (and only them) at the next start. The live invoices' periods, for the emissions.
     R"(ALTER TABLE facturas ADD COLUMN periodo_inicio TEXT;
        ALTER TABLE facturas ADD COLUMN periodo_leido INTEGER NOT NULL DEFAULT 0;
        CREATE INDEX facturas_periodo_por_leer ON facturas(id) WHERE periodo_leido = 0;
        CREATE INDEX facturas_periodos ON facturas(comunidad_id, periodo_inicio)
          WHERE periodo_fin IS NOT NULL AND estado <> 'anulada';)",
     // Numbers are compared in any letter case, and each year's automatic series is read from its
     // top: an invoice is numbered with one indexed look, however many there are.
     R"(CREATE INDEX IF NOT EXISTS facturas_numero_sin_caja ON facturas(numero_factura COLLATE NOCASE);
        CREATE INDEX IF NOT EXISTS facturas_serie ON facturas(upper(substr(numero_factura, 1, 9)),
                                                CAST(substr(numero_factura, 10) AS INTEGER))
          WHERE substr(numero_factura, 10) GLOB '[0-9]*' AND substr(numero_factura, 10) NOT GLOB '*[^0-9]*';)",
     // Moves with every change to a community's invoices, so the back office's list over all of
     // them is built again only then.
     version_triggers("facturas", "facturas_version", ""),
     // The highest number each automatic series has given, kept when its invoice is deleted, so a
     // number names one invoice for ever. Taken from the invoices there are: the numbers of those
     // deleted at the top of a series before this step left no trace. Every invoice written from
     // here on, by whichever release, goes through the trigger; run again over a version set
     // back, the step finds its table and trigger in place and takes in what was written since.
     R"(CREATE TABLE IF NOT EXISTS facturas_series (serie TEXT PRIMARY KEY, ultimo INTEGER NOT NULL) WITHOUT ROWID;
        INSERT INTO facturas_series (serie, ultimo)
          SELECT upper(substr(numero_factura, 1, 9)), MAX(CAST(substr(numero_factura, 10) AS INTEGER)) FROM facturas
          WHERE upper(substr(numero_factura, 1, 9)) GLOB 'FAC-[0-9][0-9][0-9][0-9]-'
            AND substr(numero_factura, 10) GLOB '[0-9]*' AND substr(numero_factura, 10) NOT GLOB '*[^0-9]*'
          GROUP BY 1
          ON CONFLICT(serie) DO UPDATE SET ultimo = max(ultimo, excluded.ultimo);
        CREATE TRIGGER IF NOT EXISTS facturas_series_ins AFTER INSERT ON facturas
          WHEN upper(substr(NEW.numero_factura, 1, 9)) GLOB 'FAC-[0-9][0-9][0-9][0-9]-'
            AND substr(NEW.numero_factura, 10) GLOB '[0-9]*' AND substr(NEW.numero_factura, 10) NOT GLOB '*[^0-9]*'
          BEGIN
            INSERT INTO facturas_series (serie, ultimo)
              VALUES (upper(substr(NEW.numero_factura, 1, 9)), CAST(substr(NEW.numero_factura, 10) AS INTEGER))
              ON CONFLICT(serie) DO UPDATE SET ultimo = max(ultimo, excluded.ultimo);
          END;)"},
    2);
// clang-format on

constexpr const char* kColumns =
    "id, comunidad_id, numero_factura, comunidad_nombre, comunidad_cif, comunidad_direccion, concepto,"
    " base_cents, iva_porcentaje, iva_cents, total_cents, fecha_emision, fecha_vencimiento, fecha_pago, estado,"
    " metodo_pago, notas, pagada_por";

Factura read_factura(const Stmt& s) {
  Factura f;
  f.id = s.int64(0);
  f.comunidad_id = s.int64(1);
  f.numero_factura = s.text(2);
  f.comunidad_nombre = s.text(3);
  f.comunidad_cif = s.opt_text(4);
  f.comunidad_direccion = s.opt_text(5);
  f.concepto = s.text(6);
  f.base_cents = s.int64(7);
  f.iva_porcentaje = s.real(8);
  f.iva_cents = s.int64(9);
  f.total_cents = s.int64(10);
  f.fecha_emision = s.opt_text(11);
  f.fecha_vencimiento = s.opt_text(12);
  f.fecha_pago = s.opt_text(13);
  f.estado = s.text(14);
  f.metodo_pago = s.text(15);
  f.notas = s.opt_text(16);
  f.pagada_por = s.opt_text(17);
  return f;
}

std::optional<std::string> blank_to_null(std::string v) {
  if (v.empty()) return std::nullopt;
  return v;
}

std::string numero_de_serie(const std::string& prefix, int64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return prefix + digits;
}

// "FAC-<year>-": always nine characters, which the index facturas_serie counts on.
std::string prefijo_serie(const std::string& fecha) { return "FAC-" + fecha.substr(0, 4) + "-"; }

// The highest number the automatic series of the date's year has given (0 when none), in any
// letter case, its invoice deleted or not: one look in facturas_series.
int64_t ultimo_de_serie(Db& db, const std::string& prefix) {
  auto s = db.query("SELECT ultimo FROM facturas_series WHERE serie = upper(?1)", prefix);
  return s.step() ? s.int64(0) : 0;
}

// FAC-<year>-<NNN>: one past the highest number of that year's automatic series.
std::string siguiente_numero(Db& db, const std::string& fecha) {
  std::string prefix = prefijo_serie(fecha);
  return numero_de_serie(prefix, ultimo_de_serie(db, prefix) + 1);
}

const char* const kMeses[] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                              "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};

// "Mayo de 2026", "2º trimestre de 2026" or "Año 2026", as the suggested concepts name them.
std::string nombre_periodo(const std::string& ciclo, const PeriodoCuota& p) {
  std::string anio = p.inicio.substr(0, 4);
  int mes = std::stoi(p.inicio.substr(5, 2));
  if (ciclo == "anual") return "Año " + anio;
  if (ciclo == "trimestral") return std::to_string((mes - 1) / 3 + 1) + "º trimestre de " + anio;
  return std::string(kMeses[mes - 1]) + " de " + anio;
}

bool digitos(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string dos_cifras(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A word of a text in lower-case ASCII, and the mark that parts it from the word before: '/'
// or '-' (any dash) when the gap holds one, else ' '.
struct Palabra {
  std::string w;
  char tras = ' ';
  bool operator==(const char* otra) const { return w == otra; }
};

// The words of a text: the Spanish letters folded to plain ones ("Año" and "AÑO" read "ano"),
// the ordinal marks to "o" ("1º" reads "1o"); anything else separates words.
std::vector<Palabra> palabras(std::string_view t) {
  std::vector<Palabra> out;
  std::string w;
  char marca = ' ';
  auto corta = [&] {
    if (!w.empty()) out.push_back({std::move(w), marca}), marca = ' ';
    w.clear();
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      w += to_lower_ascii(c);
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    const auto d = i + 1 < t.size() ? static_cast<unsigned char>(t[i + 1]) : 0;
    char llano = 0;
    if (b == 0xC2 && (d == 0xBA || d == 0xAA || d == 0xB0)) llano = 'o';  // º ª °
    if (b == 0xC3) {
      switch (d | 0x20) {  // upper case sits 0x20 below lower case here
        case 0xA1: llano = 'a'; break;
        case 0xA9: llano = 'e'; break;
        case 0xAD: llano = 'i'; break;
        case 0xB3: llano = 'o'; break;
        case 0xBA:
        case 0xBC: llano = 'u'; break;
        case 0xB1: llano = 'n'; break;
      }
    }
    if (llano) {
      w += llano;
      ++i;
      continue;
    }
    corta();
    if (c == '/' || c == '-') marca = c;
    if (b == 0xE2 && d == 0x80 && i + 2 < t.size()) {
      const auto e = static_cast<unsigned char>(t[i + 2]);
      if (e >= 0x90 && e <= 0x95) marca = '-';  // the Unicode dashes, three bytes each
    }
  }
  corta();
  return out;
}

// 1 to 4 for the ways a quarter's number is written ("1", "1o", "1er", "primer"...), else 0.
int ordinal_de_trimestre(const std::string& w) {
  static const std::map<std::string, int> formas = {{"1", 1},       {"1o", 1}, {"1er", 1}, {"1ro", 1}, {"primer", 1},
                                                    {"primero", 1}, {"2", 2},  {"2o", 2},  {"2do", 2}, {"segundo", 2},
                                                    {"3", 3},       {"3o", 3}, {"3er", 3}, {"3ro", 3}, {"tercer", 3},
                                                    {"tercero", 3}, {"4", 4},  {"4o", 4},  {"4to", 4}, {"cuarto", 4}};
  auto it = formas.find(w);
  return it == formas.end() ? 0 : it->second;
}

int numero_de_mes(const std::string& w) {
  for (int m = 0; m < 12; ++m)
    if (w == to_lower_ascii(kMeses[m])) return m + 1;
  return w == "setiembre" ? 9 : 0;
}

// The period a renewal's concept names, "(del 15/03/2027 al 15/03/2028)": the renewed months
// run from the day after the old end.
std::optional<PeriodoCuota> periodo_de_renovacion(const std::string& concepto) {
  static const std::regex re(R"(^Renovación de contrato — .*\(del (\d\d)/(\d\d)/(\d{4}) al (\d\d)/(\d\d)/(\d{4})\)$)");
  std::smatch m;
  if (!std::regex_match(concepto, m, re)) return std::nullopt;
  std::string desde = m[3].str() + "-" + m[2].str() + "-" + m[1].str();
  std::string hasta = m[6].str() + "-" + m[5].str() + "-" + m[4].str();
  if (!is_iso_date(desde) || !is_iso_date(hasta) || hasta <= desde) return std::nullopt;
  return PeriodoCuota{sumar_dias(desde, 1), hasta};
}

bool es_cuota(const std::string& concepto) { return to_lower_ascii(concepto.substr(0, 5)) == "cuota"; }

// What an invoice written without its period bills. A release that kept only the last day gave
// it; the concept tells the rest, and a fee invoice that names no period bills the one of its
// issue date in its community's cycle.
std::optional<PeriodoCuota> periodo_leido(const std::string& concepto, const std::optional<std::string>& emision,
                                          const std::optional<std::string>& fin, const std::string& ciclo) {
  if (auto r = periodo_de_renovacion(concepto)) return r;
  auto nombrado = periodo_nombrado(concepto);
  if (fin && is_iso_date(*fin)) {
    if (nombrado && nombrado->fin == *fin) return nombrado;
    return PeriodoCuota{periodo_de_cuota(ciclo, *fin).inicio, *fin};
  }
  if (nombrado) return nombrado;
  if (es_cuota(concepto) && emision && is_iso_date(*emision)) return periodo_de_cuota(ciclo, *emision);
  return std::nullopt;
}

// Every invoice not yet read for its period: at the first start after an upgrade, all of them;
// after a run of a release that ignores the periods, the invoices it wrote; otherwise none.
void leer_periodos(Db& db) {
  struct PorLeer {
    int64_t id, comunidad_id;
    std::string concepto;
    std::optional<std::string> emision, fin;
  };
  const auto filas = rows(
      db.query("SELECT id, comunidad_id, concepto, fecha_emision, periodo_fin FROM facturas WHERE periodo_leido = 0"),
      [](const Stmt& s) {
        return PorLeer{s.int64(0), s.int64(1), s.text(2), s.opt_text(3), s.opt_text(4)};
      });
  for (const auto& f : filas) {
    std::optional<PeriodoCuota> p;
    try {
      p = periodo_leido(f.concepto, f.emision, f.fin, ciclo_de_comunidad(db, f.comunidad_id));
    } catch (const FechaFueraDeRango&) {
      // Named at the calendar's very edge: billed as it was, never a reason not to start.
    }
    db.exec("UPDATE facturas SET periodo_inicio = ?2, periodo_fin = ?3, periodo_leido = 1 WHERE id = ?1", f.id,
            p ? std::optional(p->inicio) : std::nullopt, p ? std::optional(p->fin) : f.fin);
  }
}

const StartupFill periodos("facturas", leer_periodos);

}  // namespace

namespace {

// One month, quarter or year a concept names, with its year when the words give it there.
struct Unidad {
  int meses = 1;  // 1, 3 or 12
  int numero = 1;  // of the month or quarter
  std::optional<int> anio;
  size_t tras = 0;  // the first word after it
  PeriodoCuota en(int a) const {
    return periodo_de_cuota(meses == 12 ? "anual" : meses == 3 ? "trimestral" : "mensual",
                            std::to_string(a) + "-" + dos_cifras((numero - 1) * meses + 1) + "-01");
  }
};

int numero_en(const std::string& w, size_t max_cifras, int max) {
  if (!digitos(w) || w.size() > max_cifras) return 0;
  int n = std::stoi(w);
  return n >= 1 && n <= max ? n : 0;
}

// "1t", "t1" and "q1": a quarter's number with its letter.
int trimestre_con_letra(const std::string& w) {
  if (w.size() != 2) return 0;
  if (w[1] == 't' && w[0] >= '1' && w[0] <= '4') return w[0] - '0';
  if ((w[0] == 't' || w[0] == 'q') && w[1] >= '1' && w[1] <= '4') return w[1] - '0';
  return 0;
}

// The unit named at word i, if any.
std::optional<Unidad> unidad_en(const std::vector<Palabra>& w, size_t i) {
  // The year after word k, with or without "de" between; two digits only after a month.
  auto anio_tras = [&](size_t k, bool corto) -> std::pair<std::optional<int>, size_t> {
    if (k < w.size() && (w[k] == "de" || w[k] == "del")) ++k;
    if (k < w.size() && w[k].w.size() == 4 && digitos(w[k].w)) return {std::stoi(w[k].w), k + 1};
    if (corto && k < w.size() && w[k].w.size() == 2 && digitos(w[k].w)) return {2000 + std::stoi(w[k].w), k + 1};
    return {std::nullopt, i + 1};
  };
  const std::string& p = w[i].w;
  Unidad u;
  if (p == "ano" || p == "anual") {
    u.meses = 12;
    std::tie(u.anio, u.tras) = anio_tras(i + 1, false);
    if (!u.anio) return std::nullopt;  // "anual" alone says how often, not which year
    return u;
  }
  if (int m = numero_de_mes(p)) {
    u.numero = m;
    std::tie(u.anio, u.tras) = anio_tras(i + 1, true);
    return u;
  }
  // "1º trimestre", "1.º trimestre", "primer trimestre", "1T", "T1", "Q1".
  size_t k = i;
  int q = trimestre_con_letra(p);
  if (q) {
    k = i + 1;
  } else if ((q = ordinal_de_trimestre(p))) {
    k = i + 1;
    if (k < w.size() && w[k] == "o") ++k;
    if (k < w.size() && w[k] == "trimestre") ++k;
    else q = 0;
  }
  if (q) {
    u.meses = 3;
    u.numero = q;
    std::tie(u.anio, u.tras) = anio_tras(k, false);
    if (!u.anio) u.tras = k;
    return u;
  }
  // "01/2027" (not the end of a date such as 15/01/2027) and "2027-02" (not the start of one).
  if (i + 1 < w.size() && w[i + 1].tras == '/' && w[i].tras != '/' && w[i + 1].w.size() == 4 && digitos(w[i + 1].w)) {
    if ((u.numero = numero_en(p, 2, 12))) {
      u.anio = std::stoi(w[i + 1].w);
      u.tras = i + 2;
      return u;
    }
  }
  if (p.size() == 4 && digitos(p) && i + 1 < w.size() && w[i + 1].tras == '-' &&
      !(i + 2 < w.size() && w[i + 2].tras == '-' && digitos(w[i + 2].w))) {
    if ((u.numero = numero_en(w[i + 1].w, 2, 12))) {
      u.anio = std::stoi(p);
      u.tras = i + 2;
      return u;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<PeriodoCuota> periodo_nombrado(const std::string& concepto) {
  const auto w = palabras(concepto);
  if (w.empty() || w[0] != "cuota") return std::nullopt;
  for (size_t i = 1; i < w.size(); ++i) {
    auto u = unidad_en(w, i);
    if (!u) continue;
    // Two of a kind joined by "y", "a", "al" or a dash: both, and what lies between.
    size_t j = u->tras;
    bool unidas = j < w.size() && w[j].tras == '-';
    if (j < w.size() && (w[j] == "y" || w[j] == "a" || w[j] == "al")) ++j, unidas = true;
    std::optional<Unidad> v;
    if (unidas && j < w.size()) v = unidad_en(w, j);
    if (v && (v->meses != u->meses || !v->anio)) v.reset();
    if (v) {
      // "diciembre y enero de 2027": the first lies in the year before when it comes later.
      int a = u->anio.value_or(u->numero > v->numero ? *v->anio - 1 : *v->anio);
      PeriodoCuota desde = u->en(a), hasta = v->en(*v->anio);
      if (desde.inicio <= hasta.inicio) return PeriodoCuota{desde.inicio, hasta.fin};
    }
    if (u->anio) return u->en(*u->anio);
  }
  return std::nullopt;
}

bool nombra_un_anio(const std::string& concepto) {
  for (const auto& p : palabras(concepto))
    if (p.w.size() == 4 && digitos(p.w)) return true;
  return false;
}

bool periodo_ilegible(const std::string& concepto) {
  const auto w = palabras(concepto);
  return !w.empty() && w[0] == "cuota" && !periodo_nombrado(concepto) && nombra_un_anio(concepto);
}

bool is_factura_estado(const std::string& v) { return v == "pendiente" || v == "pagada" || v == "anulada"; }

bool is_metodo_pago(const std::string& v) {
  return v == "transferencia" || v == "domiciliacion" || v == "tarjeta" || v == "bizum";
}

int64_t iva_en_centimos(int64_t base_cents, double iva_porcentaje) {
  return static_cast<int64_t>(std::llround(static_cast<double>(base_cents) * iva_porcentaje / 100.0));
}

std::optional<Factura> crear_factura(Db& db, const NuevaFactura& n) {
  std::optional<Factura> out;
  db.transaction([&] {
    auto c = find_community(db, n.comunidad_id);
    if (!c) throw DbError("factura: la comunidad no existe");
    std::string nombre = c->nombre;
    auto cif = blank_to_null(c->cif);
    auto direccion = blank_to_null(c->direccion);
    std::string emision = n.fecha_emision.value_or(today_iso());
    std::string numero = n.numero_factura ? *n.numero_factura : siguiente_numero(db, emision);
    {
      // "fac-2026-001" would print exactly like FAC-2026-001: the same number.
      auto taken = db.query("SELECT 1 FROM facturas WHERE numero_factura = ?1 COLLATE NOCASE", numero);
      if (taken.step()) return;
    }
    int64_t iva = iva_en_centimos(n.base_cents, n.iva_porcentaje);
    std::optional<std::string> pago;
    if (n.estado == "pagada") pago = today_iso();
    auto periodo = n.periodo ? n.periodo : periodo_nombrado(n.concepto);
    db.exec(
        "INSERT INTO facturas (comunidad_id, numero_factura, comunidad_nombre, comunidad_cif, comunidad_direccion,"
        " concepto, base_cents, iva_porcentaje, iva_cents, total_cents, fecha_emision, fecha_vencimiento, fecha_pago,"
        " estado, metodo_pago, notas, periodo_inicio, periodo_fin, periodo_leido)"
        " VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,1)",
        n.comunidad_id, numero, nombre, cif, direccion, n.concepto, n.base_cents, n.iva_porcentaje, iva,
        n.base_cents + iva, emision, n.fecha_vencimiento, pago, n.estado, n.metodo_pago, n.notas,
        periodo ? std::optional(periodo->inicio) : std::nullopt, periodo ? std::optional(periodo->fin) : std::nullopt);
    out = get_factura(db, db.last_insert_id());
    sincronizar_estado_pago(db, n.comunidad_id);
  });
  return out;
}

std::optional<Factura> get_factura(Db& db, int64_t id) {
  return row(db.query(std::string("SELECT ") + kColumns + " FROM facturas WHERE id = ?1", id), read_factura);
}

std::vector<Factura> list_facturas(Db& db, std::optional<int64_t> comunidad_id) {
  return rows(db.query(std::string("SELECT ") + kColumns +
                           " FROM facturas WHERE ?1 IS NULL OR comunidad_id = ?1"
                           " ORDER BY fecha_emision DESC, id DESC",
                       comunidad_id),
              read_factura);
}

int64_t facturas_version(Db& db) {
  auto s = db.query("SELECT coalesce(sum(version), 0) FROM facturas_version");
  return s.step() ? s.int64(0) : 0;
}

std::optional<std::string> ultimo_dia_facturado(Db& db, int64_t comunidad_id) {
  auto q = db.query(
      "SELECT MAX(periodo_fin) FROM facturas WHERE comunidad_id = ?1 AND periodo_fin IS NOT NULL"
      " AND estado <> 'anulada'",
      comunidad_id);
  return q.step() ? q.opt_text(0) : std::nullopt;
}

TotalesFacturas totales_facturas(Db& db) {
  auto s = db.query(
      "SELECT COALESCE(SUM(CASE WHEN estado = 'pagada' THEN total_cents END), 0),"
      " COALESCE(SUM(CASE WHEN estado = 'pendiente' THEN total_cents END), 0) FROM facturas");
  TotalesFacturas t;
  if (s.step()) {
    t.cobrado_cents = s.int64(0);
    t.pendiente_cents = s.int64(1);
  }
  return t;
}

// Every change of an invoice keeps its community's payment state in step, whoever makes it
// (the back office, a renewal, a card payment).
static std::optional<int64_t> comunidad_de_factura(Db& db, int64_t id) {
  auto q = db.query("SELECT comunidad_id FROM facturas WHERE id = ?1", id);
  if (!q.step()) return std::nullopt;
  return q.int64(0);
}

bool set_estado_factura(Db& db, int64_t id, const std::string& estado, const std::optional<std::string>& metodo,
                        const std::optional<std::string>& pagada_por) {
  std::optional<std::string> pago;
  if (estado == "pagada") pago = today_iso();
  bool changed = false;
  db.transaction([&] {
    auto comunidad = comunidad_de_factura(db, id);
    if (!comunidad) return;
    changed = db.exec(
                  "UPDATE facturas SET estado = ?2, fecha_pago = ?3, metodo_pago = COALESCE(?4, metodo_pago),"
                  " pagada_por = CASE WHEN ?5 IS NULL AND ?2 = 'pagada' AND estado = 'pagada' THEN pagada_por"
                  " ELSE ?5 END WHERE id = ?1",
                  id, estado, pago, metodo, pagada_por) > 0;
    sincronizar_estado_pago(db, *comunidad);
  });
  return changed;
}

bool delete_factura(Db& db, int64_t id) {
  bool deleted = false;
  db.transaction([&] {
    auto comunidad = comunidad_de_factura(db, id);
    if (!comunidad) return;
    deleted = db.exec("DELETE FROM facturas WHERE id = ?1", id) > 0;
    sincronizar_estado_pago(db, *comunidad);
  });
  return deleted;
}

void anotar_pago_con_tarjeta(Db& db, int64_t id, const std::string& sesion) {
  db.exec("UPDATE facturas SET pagada_por = ?2 WHERE id = ?1 AND estado = 'pagada' AND pagada_por IS NULL", id,
          sesion);
}

void sincronizar_estado_pago(Db& db, int64_t comunidad_id) {
  db.transaction([&] {
    std::string estado;
    {
      auto s = db.query(
          "SELECT CASE"
          " WHEN EXISTS (SELECT 1 FROM facturas WHERE comunidad_id = ?1 AND estado = 'pendiente'"
          "              AND fecha_vencimiento IS NOT NULL AND fecha_vencimiento < ?2) THEN 'vencido'"
          " WHEN EXISTS (SELECT 1 FROM facturas WHERE comunidad_id = ?1 AND estado = 'pendiente') THEN 'pendiente'"
          " ELSE 'al_dia' END",
          comunidad_id, today_iso());
      s.step();
      estado = s.text(0);
    }
    set_estado_pago(db, comunidad_id, estado);
  });
}

// ---- Fee emissions ------------------------------------------------------------------------

bool LineaEmision::gratuita() const { return to_lower_ascii(plan) == "gratuito" || cuota_cents <= 0; }

namespace {

// Every community's (or the one's) invoices in one statement; the communities themselves come
// from their own store.
std::unordered_map<int64_t, CobroEmision> cobros(Db& db, std::optional<int64_t> comunidad_id) {
  auto s = db.query(std::string("SELECT c.id,"
                                " (SELECT p.id FROM facturas p WHERE p.comunidad_id = c.id AND p.estado = 'pendiente'"
                                "  ORDER BY p.fecha_emision DESC, p.id DESC LIMIT 1),"
                                " u.id, u.estado, u.numero_factura, u.fecha_emision FROM ") +
                    (comunidad_id ? "(SELECT ?1 AS id)" : "(SELECT DISTINCT comunidad_id AS id FROM facturas)") +
                    " c LEFT JOIN facturas u ON u.id = (SELECT f.id FROM facturas f WHERE f.comunidad_id = c.id"
                    "  ORDER BY f.comunidad_id, f.fecha_emision DESC, f.id DESC LIMIT 1)");
  if (comunidad_id) s.bind(1, *comunidad_id);
  std::unordered_map<int64_t, CobroEmision> out;
  while (s.step()) {
    CobroEmision& c = out[s.int64(0)];
    c.factura_pendiente_id = s.opt_int64(1);
    c.ultima_factura_id = s.opt_int64(2);
    c.ultima_factura_estado = s.opt_text(3);
    c.ultima_factura_numero = s.opt_text(4);
    c.ultima_factura_fecha = s.opt_text(5);
  }
  // One community's through the index of live periods, not a pass over every invoice.
  auto p = db.query(std::string("SELECT comunidad_id, COALESCE(periodo_inicio, periodo_fin), periodo_fin FROM facturas"
                                " WHERE periodo_fin IS NOT NULL AND estado <> 'anulada'") +
                    (comunidad_id ? " AND comunidad_id = ?1" : "") + " ORDER BY comunidad_id, 2");
  if (comunidad_id) p.bind(1, *comunidad_id);
  while (p.step()) out[p.int64(0)].cubiertos.push_back({p.text(1), p.text(2)});
  return out;
}

// Where the line stands on `hoy`: what its contract lets it bill next, or why nothing.
void situar(LineaEmision& l, const std::string& hoy) {
  if (l.estado == "suspendida") {
    l.sin_cuota = SinCuota::suspendida;
    return;
  }
  std::optional<PeriodoCuota> p;
  try {
    p = periodo_a_emitir(l, hoy);
  } catch (const FechaFueraDeRango&) {
    if (!l.fin_contrato) return;  // ready, but its period cannot be written: see emitir_recibos
  }
  if (!p) {
    l.sin_cuota = *l.fin_contrato < hoy ? SinCuota::contrato_terminado : SinCuota::contrato_facturado;
    return;
  }
  l.siguiente = p;
}

LineaEmision linea_de(const ComunidadCliente& c, const std::unordered_map<int64_t, CobroEmision>& cobros,
                      const std::string& hoy) {
  LineaEmision l;
  if (auto it = cobros.find(c.id); it != cobros.end()) static_cast<CobroEmision&>(l) = it->second;
  l.id = c.id;
  l.nombre = c.nombre;
  l.cif = c.cif;
  l.direccion = c.direccion;
  l.estado = c.estado;
  l.plan = c.plan;
  l.ciclo_facturacion = c.ciclo_facturacion;
  l.cuota_cents = c.precio_cents;
  l.metodo_pago = c.metodo_pago;
  l.iban = c.iban;
  l.contacto_nombre = c.contacto_nombre;
  l.contacto_telefono = c.contacto_telefono;
  l.inicio_contrato = c.fecha_inicio_contrato;
  l.fin_contrato = c.fecha_fin_contrato;
  if (!l.gratuita()) situar(l, hoy);
  return l;
}

}  // namespace

std::vector<LineaEmision> list_lineas_emision(Db& db, const std::string& hoy, std::optional<int64_t> comunidad_id) {
  const auto por_comunidad = cobros(db, comunidad_id);
  std::vector<LineaEmision> out;
  if (comunidad_id) {
    if (auto c = get_comunidad_cliente(db, *comunidad_id)) out.push_back(linea_de(*c, por_comunidad, hoy));
  } else {
    // Under the write lock in a mass issue, so it stays two passes, no statement per community.
    each_comunidad_cliente(db, [&](const ComunidadCliente& c) { out.push_back(linea_de(c, por_comunidad, hoy)); });
  }
  return out;
}

PeriodoCuota periodo_de_cuota(const std::string& ciclo, const std::string& fecha) {
  int meses = meses_del_ciclo(ciclo);
  int mes = std::stoi(fecha.substr(5, 2)) - 1;
  mes -= mes % meses;
  std::string inicio = fecha.substr(0, 4) + (mes < 9 ? "-0" : "-") + std::to_string(mes + 1) + "-01";
  // Counted within the period, so that the last period of year 9999 still has an end.
  return {inicio, fin_de_mes(inicio, meses - 1)};
}

std::optional<PeriodoCuota> periodo_a_emitir(const LineaEmision& l, const std::string& hoy) {
  const std::string& ciclo = l.ciclo_facturacion;
  std::string desde = l.cubiertos.empty() ? hoy : l.cubiertos.front().inicio;
  if (l.inicio_contrato && *l.inicio_contrato > desde) desde = *l.inicio_contrato;
  PeriodoCuota p = periodo_de_cuota(ciclo, desde);
  // A period that begins before the contract does is not the contract's to bill.
  if (l.inicio_contrato && p.inicio < *l.inicio_contrato) p = periodo_de_cuota(ciclo, sumar_dias(p.fin, 1));
  // By start: once one begins after p, so do the rest, and p is billed by none.
  for (const auto& c : l.cubiertos) {
    if (c.fin < p.inicio) continue;
    if (c.inicio > p.fin) break;
    // Billed, wholly or in part: the next candidate is the first period that begins after the
    // invoice's last day.
    if (l.fin_contrato && c.fin >= *l.fin_contrato) return std::nullopt;
    std::string dia = sumar_dias(c.fin, 1);
    p = periodo_de_cuota(ciclo, dia);
    if (p.inicio != dia) p = periodo_de_cuota(ciclo, sumar_dias(p.fin, 1));
  }
  if (l.fin_contrato && p.fin > *l.fin_contrato) return std::nullopt;
  return p;
}

std::string concepto_sugerido(const LineaEmision& l, const PeriodoCuota& periodo) {
  return "Cuota SaaS Tavelo (" + l.plan + ") - " + nombre_periodo(l.ciclo_facturacion, periodo);
}

std::string motivo_sin_cuota(const LineaEmision& l) {
  switch (l.sin_cuota) {
    case SinCuota::suspendida:
      return "La comunidad " + l.nombre + " está suspendida: reactívala para emitir sus cuotas";
    case SinCuota::contrato_terminado:
      return "El contrato de " + l.nombre + " terminó el " + fecha_es(*l.fin_contrato) +
             ": renuévalo para emitir más cuotas";
    case SinCuota::contrato_facturado:
      return "El contrato de " + l.nombre + " no tiene más cuotas que emitir hasta su fin, el " +
             fecha_es(*l.fin_contrato) + ": renuévalo para emitir más cuotas";
    case SinCuota::ninguna:
      break;
  }
  return "";
}

std::string nota_sin_cuota(const LineaEmision& l) {
  switch (l.sin_cuota) {
    case SinCuota::suspendida: return "está suspendida";
    case SinCuota::contrato_terminado: return "su contrato terminó el " + fecha_es(*l.fin_contrato);
    case SinCuota::contrato_facturado:
      return "su contrato no tiene más cuotas que emitir hasta el " + fecha_es(*l.fin_contrato);
    case SinCuota::ninguna: break;
  }
  return "";
}

ResultadoEmision emitir_recibos(Db& db, const std::vector<Emision>& pedidas) {
  ResultadoEmision r;
  // Runs queue here rather than in SQLite's busy wait, which polls with growing sleeps: the
  // transaction alone keeps them exact, the queue keeps twenty of them quick.
  static std::mutex en_curso;
  std::lock_guard<std::mutex> turno(en_curso);
  db.transaction([&] {
    std::string hoy = today_iso();
    std::string vence = sumar_dias(hoy, 15);
    std::vector<std::pair<LineaEmision, const Emision*>> a_emitir;
    if (pedidas.empty()) {
      for (auto& l : list_lineas_emision(db, hoy)) {
        if (l.lista()) {
          a_emitir.emplace_back(std::move(l), nullptr);
        } else if (!l.gratuita() && !l.en_cobro() &&
                   (l.sin_cuota == SinCuota::suspendida || l.sin_cuota == SinCuota::contrato_terminado)) {
          // Named, so that the operator renews or reactivates it; one whose periods are all
          // billed ahead of its end is simply up to date.
          r.omitidas.push_back({l.id, l.nombre, nota_sin_cuota(l)});
        }
      }
    } else {
      for (const auto& e : pedidas) {
        auto lineas = list_lineas_emision(db, hoy, e.comunidad_id);
        if (lineas.empty() || !lineas[0].lista()) {
          r.no_listas.push_back(e.comunidad_id);
          continue;
        }
        a_emitir.emplace_back(std::move(lineas[0]), &e);
      }
    }
    // Numbers are taken once and counted on: the write lock is held until the commit.
    std::string prefix = prefijo_serie(hoy);
    int64_t ultimo = ultimo_de_serie(db, prefix);
    for (auto& [l, e] : a_emitir) {
      if (!l.siguiente) {
        if (e) throw FechaFueraDeRango();  // asked for alone: refused
        r.omitidas.push_back({l.id, l.nombre, "su siguiente periodo queda más allá del año 9999"});
        continue;
      }
      const PeriodoCuota& periodo = *l.siguiente;
      NuevaFactura n;
      n.comunidad_id = l.id;
      n.numero_factura = numero_de_serie(prefix, ++ultimo);
      n.concepto = e && e->concepto ? *e->concepto : concepto_sugerido(l, periodo);
      n.periodo = periodo;
      n.base_cents = e && e->base_cents ? *e->base_cents : l.cuota_cents;
      n.iva_porcentaje = kIvaEmisiones;
      n.fecha_emision = hoy;
      n.fecha_vencimiento = vence;
      n.estado = "pendiente";
      n.metodo_pago = l.metodo_pago;
      auto f = crear_factura(db, n);
      // A hand-made number in the series' form but in other letter case can still be in the way.
      while (!f) {
        n.numero_factura = numero_de_serie(prefix, ++ultimo);
        f = crear_factura(db, n);
      }
      sincronizar_estado_pago(db, l.id);
      r.emitidas.push_back(std::move(*f));
    }
  });
  return r;
}

}  // namespace tavelo
