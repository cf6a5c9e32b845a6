#include "db/facturas_store.hpp"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "core/text.hpp"
#include "db/comunidades_store.hpp"

namespace tavelo {

namespace {

// Every community there is gets a row of facturacion_desde, its day still to be fixed.
void anotar_comunidades(Db& db) {
  for (int64_t id : ids_de_comunidades(db))
    db.exec("INSERT OR IGNORE INTO facturacion_desde (comunidad_id) VALUES (?1)", id);
}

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
     // What is owed runs from a contract's start. The communities a database of an earlier
     // release holds had been billed from the first day it billed, or not yet: nothing before
     // that day is owed. fijar_desde gives each its day at the next start, once every invoice has
     // its period; a community made since has no row, and owes from its contract's start.
     {R"(CREATE TABLE IF NOT EXISTS facturacion_desde (
           comunidad_id INTEGER PRIMARY KEY REFERENCES comunidades(id) ON DELETE CASCADE,
           desde TEXT);
         CREATE INDEX IF NOT EXISTS facturacion_desde_por_fijar ON facturacion_desde(comunidad_id)
           WHERE desde IS NULL;)",
      anotar_comunidades},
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

// The first day each community with a row still empty owes from: the first one any of its
// invoices bills; with none, the first of the period of today in its cycle.
void fijar_desde(Db& db) {
  const auto por_fijar = rows(db.query("SELECT comunidad_id FROM facturacion_desde WHERE desde IS NULL"),
                              [](const Stmt& s) { return s.int64(0); });
  for (int64_t id : por_fijar) {
    auto desde = row(db.query("SELECT MIN(COALESCE(periodo_inicio, periodo_fin)) FROM facturas"
                              " WHERE comunidad_id = ?1 AND periodo_fin IS NOT NULL",
                              id),
                     [](const Stmt& s) { return s.opt_text(0); })
                     .value_or(std::nullopt);
    if (!desde) desde = periodo_de_cuota(ciclo_de_comunidad(db, id), today_iso()).inicio;
    db.exec("UPDATE facturacion_desde SET desde = ?2 WHERE comunidad_id = ?1", id, *desde);
  }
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
    } catch (const FueraDelCalendario&) {
      // Named at the calendar's very edge: billed as it was, never a reason not to start.
    }
    db.exec("UPDATE facturas SET periodo_inicio = ?2, periodo_fin = ?3, periodo_leido = 1 WHERE id = ?1", f.id,
            p ? std::optional(p->inicio) : std::nullopt, p ? std::optional(p->fin) : f.fin);
  }
}

const StartupFill periodos("facturas", [](Db& db) {
  leer_periodos(db);
  fijar_desde(db);
});

}  // namespace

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

void facturado_desde_sus_facturas(Db& db) {
  db.transaction([&] {
    anotar_comunidades(db);
    fijar_desde(db);
  });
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

std::unordered_map<int64_t, std::string> vencimientos_pendientes(Db& db, std::optional<int64_t> comunidad_id) {
  auto s = db.query(
      "SELECT comunidad_id, MIN(fecha_vencimiento) FROM facturas WHERE estado = 'pendiente'"
      " AND fecha_vencimiento IS NOT NULL AND (?1 IS NULL OR comunidad_id = ?1) GROUP BY comunidad_id",
      comunidad_id);
  std::unordered_map<int64_t, std::string> out;
  while (s.step()) out.emplace(s.int64(0), s.text(1));
  return out;
}

std::string estado_pago_en(const std::string& guardado, const std::unordered_map<int64_t, std::string>& vencimientos,
                           int64_t comunidad_id, const std::string& hoy) {
  auto it = vencimientos.find(comunidad_id);
  return it != vencimientos.end() && it->second < hoy ? "vencido" : guardado;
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
  const std::string de_una = comunidad_id ? " AND comunidad_id = ?1" : "";
  auto primeros = db.query("SELECT comunidad_id, MIN(COALESCE(periodo_inicio, periodo_fin)) FROM facturas"
                           " WHERE periodo_fin IS NOT NULL" + de_una + " GROUP BY comunidad_id");
  if (comunidad_id) primeros.bind(1, *comunidad_id);
  while (primeros.step()) out[primeros.int64(0)].primer_dia = primeros.text(1);
  auto desde = db.query("SELECT comunidad_id, desde FROM facturacion_desde WHERE desde IS NOT NULL" + de_una);
  if (comunidad_id) desde.bind(1, *comunidad_id);
  while (desde.step()) out[desde.int64(0)].desde = desde.text(1);
  return out;
}

// Where the line stands on `hoy`: what its contract lets it bill next, or why nothing.
void situar(LineaEmision& l, const std::string& hoy) {
  if (l.estado == "suspendida") {
    l.sin_cuota = SinCuota::suspendida;
    return;
  }
  std::optional<CuotaDebida> p;
  try {
    p = cuota_debida({l.ciclo_facturacion, l.cuota_cents, l.inicio_contrato, l.fin_contrato, l.primer_dia, l.desde},
                     l.cubiertos, hoy);
  } catch (const FueraDelCalendario&) {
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

std::string concepto_sugerido(const LineaEmision& l, const CuotaDebida& cuota) {
  return concepto_de_cuota(l.plan, l.ciclo_facturacion, cuota);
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
      const CuotaDebida& cuota = *l.siguiente;
      NuevaFactura n;
      n.comunidad_id = l.id;
      n.numero_factura = numero_de_serie(prefix, ++ultimo);
      n.concepto = e && e->concepto ? *e->concepto : concepto_sugerido(l, cuota);
      n.periodo = cuota.dias;
      n.base_cents = e && e->base_cents ? *e->base_cents : cuota.base_cents;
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
