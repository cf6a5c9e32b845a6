#include "db/comunidades_store.hpp"

#include <chrono>
#include <cstdio>

#include "core/text.hpp"

namespace tavelo {

namespace {

// The table shipped in the accounts family's first step, and its contract columns in the
// invoices family's: they run there still, as parts of those steps.
const SchemaPart tabla("cuentas", 1, R"(CREATE TABLE comunidades (
          id INTEGER PRIMARY KEY,
          nombre TEXT NOT NULL DEFAULT '',
          direccion TEXT NOT NULL DEFAULT '',
          cif TEXT NOT NULL DEFAULT '',
          creada TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')));)");

const SchemaPart contrato("facturas", 1, R"(ALTER TABLE comunidades ADD COLUMN estado TEXT NOT NULL DEFAULT 'activa'
          CHECK (estado IN ('activa','en_prueba','suspendida'));
        ALTER TABLE comunidades ADD COLUMN plan TEXT NOT NULL DEFAULT 'Estándar'
          CHECK (plan IN ('Gratuito','Estándar','Personalizado'));
        ALTER TABLE comunidades ADD COLUMN precio_cents INTEGER NOT NULL DEFAULT 0 CHECK (precio_cents >= 0);
        ALTER TABLE comunidades ADD COLUMN ciclo_facturacion TEXT NOT NULL DEFAULT 'mensual'
          CHECK (ciclo_facturacion IN ('mensual','trimestral','anual'));
        ALTER TABLE comunidades ADD COLUMN fecha_inicio_contrato TEXT;
        ALTER TABLE comunidades ADD COLUMN fecha_fin_contrato TEXT;
        ALTER TABLE comunidades ADD COLUMN estado_pago TEXT NOT NULL DEFAULT 'al_dia'
          CHECK (estado_pago IN ('al_dia','pendiente','vencido'));
        ALTER TABLE comunidades ADD COLUMN metodo_pago TEXT NOT NULL DEFAULT 'transferencia'
          CHECK (metodo_pago IN ('transferencia','domiciliacion','tarjeta','bizum'));
        ALTER TABLE comunidades ADD COLUMN iban TEXT;
        ALTER TABLE comunidades ADD COLUMN contacto_nombre TEXT;
        ALTER TABLE comunidades ADD COLUMN contacto_email TEXT;
        ALTER TABLE comunidades ADD COLUMN contacto_telefono TEXT;
        ALTER TABLE comunidades ADD COLUMN notas TEXT;)");

// Contract ends are read by the figures and the renewals list. Later steps on the table go here.
const SchemaSteps schema("comunidades_cliente",
                         {"CREATE INDEX comunidades_fin_contrato ON comunidades(fecha_fin_contrato);",
                          // Moves with every change to a community, so the back office's list of
                          // them is built again only then.
                          version_triggers("comunidades", "comunidades_version", "", "id")},
                         3);

constexpr const char* kColumns =
    "id, nombre, cif, direccion, estado, plan, precio_cents, ciclo_facturacion, fecha_inicio_contrato,"
    " fecha_fin_contrato, estado_pago, metodo_pago, iban, contacto_nombre, contacto_email, contacto_telefono, notas";

// The accounts family keeps tax id and address as NOT NULL text; empty means none.
std::optional<std::string> vacio_a_nulo(std::optional<std::string> v) {
  if (v && v->empty()) return std::nullopt;
  return v;
}

ComunidadCliente leer(const Stmt& s) {
  ComunidadCliente c;
  c.id = s.int64(0);
  c.nombre = s.text(1);
  c.cif = vacio_a_nulo(s.opt_text(2));
  c.direccion = vacio_a_nulo(s.opt_text(3));
  c.estado = s.text(4);
  c.plan = s.text(5);
  c.precio_cents = s.int64(6);
  c.ciclo_facturacion = s.text(7);
  c.fecha_inicio_contrato = s.opt_text(8);
  c.fecha_fin_contrato = s.opt_text(9);
  c.estado_pago = s.text(10);
  c.metodo_pago = s.text(11);
  c.iban = s.opt_text(12);
  c.contacto_nombre = s.opt_text(13);
  c.contacto_email = s.opt_text(14);
  c.contacto_telefono = s.opt_text(15);
  c.notas = s.opt_text(16);
  return c;
}

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

year_month_day parse_fecha(const std::string& f) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(f.c_str(), "%d-%u-%u", &y, &m, &d) != 3) throw DbError("fecha no válida: " + f);
  return year_month_day{year{y}, month{m}, day{d}};
}

// The one way a worked-out date becomes text: within the years a yyyy-mm-dd holds, or refused.
std::string format_fecha(const year_month_day& ymd) {
  if (!ymd.ok() || ymd.year() < year{0} || ymd.year() > year{9999}) throw FechaFueraDeRango();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace

bool is_estado_comunidad(const std::string& v) { return v == "activa" || v == "en_prueba" || v == "suspendida"; }
bool is_plan(const std::string& v) { return v == "Gratuito" || v == "Estándar" || v == "Personalizado"; }
bool is_ciclo_facturacion(const std::string& v) { return v == "mensual" || v == "trimestral" || v == "anual"; }
bool is_estado_pago(const std::string& v) { return v == "al_dia" || v == "pendiente" || v == "vencido"; }

std::string ciclo_de_comunidad(Db& db, int64_t id) {
  auto ciclo = row(db.query("SELECT ciclo_facturacion FROM comunidades WHERE id = ?1", id),
                   [](const Stmt& s) { return s.text(0); });
  return ciclo.value_or("mensual");
}

std::optional<Comunidad> find_community(Db& db, int64_t id) {
  return row(db.query("SELECT id, nombre, direccion, cif FROM comunidades WHERE id = ?1", id),
             [](const Stmt& s) { return Comunidad{s.int64(0), s.text(1), s.text(2), s.text(3)}; });
}

std::optional<int64_t> find_community_by_cif(Db& db, const std::string& cif) {
  return row(db.query("SELECT id FROM comunidades WHERE cif = ?1", cif), [](const Stmt& s) { return s.int64(0); });
}

int64_t create_community(Db& db, const std::string& nombre, const std::string& direccion, const std::string& cif) {
  db.exec("INSERT INTO comunidades (nombre, direccion, cif) VALUES (?1, ?2, ?3)", nombre, direccion, cif);
  return db.last_insert_id();
}

void update_community(Db& db, const Comunidad& c) {
  db.exec("UPDATE comunidades SET nombre = ?1, direccion = ?2, cif = ?3 WHERE id = ?4", c.nombre, c.direccion, c.cif,
          c.id);
}

void set_estado_pago(Db& db, int64_t id, const std::string& estado_pago) {
  db.exec("UPDATE comunidades SET estado_pago = ?1 WHERE id = ?2", estado_pago, id);
}

std::vector<int64_t> ids_de_comunidades(Db& db) {
  return rows(db.query("SELECT id FROM comunidades ORDER BY id"), [](const Stmt& s) { return s.int64(0); });
}

int64_t count_comunidades_cliente(Db& db) {
  auto s = db.query("SELECT COUNT(*) FROM comunidades");
  return s.step() ? s.int64(0) : 0;
}

void each_comunidad_cliente(Db& db, const std::function<void(const ComunidadCliente&)>& fn) {
  auto s = db.query(std::string("SELECT ") + kColumns + " FROM comunidades ORDER BY nombre COLLATE NOCASE, id");
  while (s.step()) fn(leer(s));  // one at a time: the operator's list is streamed, never held whole
}

int64_t comunidades_version(Db& db) {
  auto s = db.query("SELECT coalesce(sum(version), 0) FROM comunidades_version");
  return s.step() ? s.int64(0) : 0;
}

std::optional<ComunidadCliente> get_comunidad_cliente(Db& db, int64_t id) {
  return row(db.query(std::string("SELECT ") + kColumns + " FROM comunidades WHERE id = ?1", id), leer);
}

int64_t crear_comunidad_cliente(Db& db, const DatosComunidad& d) {
  db.exec(
      "INSERT INTO comunidades (nombre, cif, direccion, estado, plan, precio_cents, ciclo_facturacion,"
      " fecha_inicio_contrato, fecha_fin_contrato, estado_pago, metodo_pago, iban, contacto_nombre, contacto_email,"
      " contacto_telefono, notas) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)",
      d.nombre, d.cif.value_or(""), d.direccion.value_or(""), d.estado, d.plan, d.precio_cents, d.ciclo_facturacion,
      d.fecha_inicio_contrato, d.fecha_fin_contrato, d.estado_pago, d.metodo_pago, d.iban, d.contacto_nombre,
      d.contacto_email, d.contacto_telefono, d.notas);
  return db.last_insert_id();
}

bool actualizar_comunidad_cliente(Db& db, int64_t id, const DatosComunidad& d) {
  return db.exec(
             "UPDATE comunidades SET nombre = ?2, cif = ?3, direccion = ?4, estado = ?5, plan = ?6, precio_cents = ?7,"
             " ciclo_facturacion = ?8, fecha_inicio_contrato = ?9, fecha_fin_contrato = ?10, estado_pago = ?11,"
             " metodo_pago = ?12, iban = ?13, contacto_nombre = ?14, contacto_email = ?15, contacto_telefono = ?16,"
             " notas = ?17 WHERE id = ?1",
             id, d.nombre, d.cif.value_or(""), d.direccion.value_or(""), d.estado, d.plan, d.precio_cents,
             d.ciclo_facturacion, d.fecha_inicio_contrato, d.fecha_fin_contrato, d.estado_pago, d.metodo_pago, d.iban,
             d.contacto_nombre, d.contacto_email, d.contacto_telefono, d.notas) > 0;
}

int64_t dias_entre(const std::string& desde, const std::string& hasta) {
  return (sys_days{parse_fecha(hasta)} - sys_days{parse_fecha(desde)}).count();
}

std::string sumar_dias(const std::string& fecha, int64_t dias) {
  return format_fecha(year_month_day{sys_days{parse_fecha(fecha)} + std::chrono::days{dias}});
}

std::string sumar_meses(const std::string& fecha, int meses) {
  year_month_day ymd = parse_fecha(fecha);
  auto ym = std::chrono::year_month{ymd.year(), ymd.month()} + std::chrono::months{meses};
  // 31 January plus one month is the last day of February, not 3 March.
  auto ultimo = std::chrono::year_month_day_last{ym.year(), std::chrono::month_day_last{ym.month()}}.day();
  return format_fecha(year_month_day{ym.year(), ym.month(), ymd.day() > ultimo ? ultimo : ymd.day()});
}

std::string fin_de_mes(const std::string& fecha, int meses) {
  year_month_day ymd = parse_fecha(fecha);
  auto ym = std::chrono::year_month{ymd.year(), ymd.month()} + std::chrono::months{meses};
  return format_fecha(year_month_day{std::chrono::year_month_day_last{ym.year(), std::chrono::month_day_last{ym.month()}}});
}

EstadisticasMaster estadisticas_master(Db& db, const std::string& hoy) {
  EstadisticasMaster e;
  {
    // MRR: the price of each active, non-free contract running today (begun, not ended) brought to
    // a year, summed, then a twelfth, rounded once so the cents of many quarterly and yearly
    // contracts are not lost.
    auto s = db.query(
        "SELECT COUNT(*),"
        " COALESCE(SUM(estado = 'activa'), 0),"
        " COALESCE(SUM(estado = 'en_prueba'), 0),"
        " COALESCE(SUM(fecha_fin_contrato >= ?1 AND fecha_fin_contrato <= ?2), 0),"
        " COALESCE(SUM(fecha_fin_contrato < ?1), 0),"
        " COALESCE(SUM(CASE WHEN estado = 'activa' AND plan <> 'Gratuito'"
        "   AND (fecha_inicio_contrato IS NULL OR fecha_inicio_contrato <= ?1)"
        "   AND (fecha_fin_contrato IS NULL OR fecha_fin_contrato >= ?1) THEN precio_cents *"
        "   CASE ciclo_facturacion WHEN 'trimestral' THEN 4 WHEN 'anual' THEN 1 ELSE 12 END END), 0)"
        " FROM comunidades",
        hoy, sumar_dias(hoy, 30));
    if (s.step()) {
      e.total = s.int64(0);
      e.activas = s.int64(1);
      e.en_prueba = s.int64(2);
      e.vencen_pronto = s.int64(3);
      e.vencidos = s.int64(4);
      e.mrr_cents = (s.int64(5) + 6) / 12;
    }
  }
  const TotalesFacturas t = totales_facturas(db);
  e.cobrado_cents = t.cobrado_cents;
  e.pendiente_cents = t.pendiente_cents;
  return e;
}

namespace {

// Months from `desde` to `hasta` as a fraction: whole months, then the days left over the
// length of the month that follows them.
struct Meses {
  int64_t enteros = 0, dias = 0, dias_del_mes = 1;
};
Meses meses_entre(const std::string& desde, const std::string& hasta) {
  Meses m;
  while (sumar_meses(desde, static_cast<int>(m.enteros + 1)) <= hasta) ++m.enteros;
  const std::string base = sumar_meses(desde, static_cast<int>(m.enteros));
  m.dias = dias_entre(base, hasta);
  m.dias_del_mes = dias_entre(base, sumar_meses(desde, static_cast<int>(m.enteros + 1)));
  return m;
}

}  // namespace

std::optional<Renovacion> renovar_contrato(Db& db, int64_t id, int meses, bool generar_factura,
                                           const std::string& hoy) {
  std::optional<Renovacion> out;
  db.transaction([&] {
    auto c = get_comunidad_cliente(db, id);
    if (!c) return;
    // A running contract grows from its end (that day was the old contract's); an ended one
    // starts again today, as a new contract: the months renewed are never spent on the past,
    // and the months of the lapse are no period of it.
    const bool en_curso = c->fecha_fin_contrato && *c->fecha_fin_contrato >= hoy;
    const std::string desde = en_curso ? *c->fecha_fin_contrato : hoy;
    const std::string hasta = sumar_meses(desde, meses);
    db.exec(
        "UPDATE comunidades SET fecha_fin_contrato = ?2,"
        " fecha_inicio_contrato = CASE WHEN ?4 OR fecha_inicio_contrato IS NULL THEN ?3 ELSE fecha_inicio_contrato END,"
        " estado = 'activa' WHERE id = ?1",
        id, hasta, desde, !en_curso && c->fecha_fin_contrato.has_value());
    Renovacion r{hasta, std::nullopt, false};
    if (generar_factura && c->plan != "Gratuito" && c->precio_cents > 0) {
      // The invoice bills from the day after the last one billed: the old end, or any invoice
      // reaching past it (a fee billed ahead, a hand-typed one), or from today for an ended
      // contract. Nothing left: the contract is extended without one.
      std::string ultimo = en_curso ? desde : sumar_dias(hoy, -1);
      if (auto f = ultimo_dia_facturado(db, id); f && *f > ultimo) ultimo = *f;
      if (ultimo >= hasta) {
        r.ya_facturada = true;
        out = std::move(r);
        return;
      }
      const std::string inicio = sumar_dias(ultimo, 1);
      // The renewed months less those already billed, at the contract's price per cycle,
      // rounded to the cent. An ended contract's months are counted from today.
      const Meses cubiertos = meses_entre(desde, en_curso ? ultimo : inicio);
      const int64_t partes = (meses - cubiertos.enteros) * cubiertos.dias_del_mes - cubiertos.dias;
      const int64_t divisor = meses_del_ciclo(c->ciclo_facturacion) * cubiertos.dias_del_mes;
      NuevaFactura n;
      n.comunidad_id = id;
      n.concepto = "Renovación de contrato — Plan " + c->plan + ", " + contar(meses, "mes", "meses") + " hasta el " +
                   fecha_es(hasta) + " (se facturan del " + fecha_es(inicio) + " al " + fecha_es(hasta) + ")";
      n.base_cents = (c->precio_cents * partes * 2 + divisor) / (2 * divisor);
      n.fecha_emision = hoy;
      n.fecha_vencimiento = sumar_dias(hoy, 30);
      n.metodo_pago = c->metodo_pago;
      n.periodo = PeriodoCuota{inicio, hasta};
      r.factura = crear_factura(db, n);
      if (!r.factura) throw DbError("renovación: número de factura ocupado");
    }
    out = std::move(r);
  });
  return out;
}

}  // namespace tavelo
