#include "db/facturas_store.hpp"

#include <cmath>

#include "core/text.hpp"

namespace tavelo {

namespace {

// Contract columns extend the accounts family's `comunidades`; the invoice keeps its own copy of
// the community's name, tax id and address as they were when it was issued.
const SchemaSteps schema(
    "facturas",
    {R"(ALTER TABLE comunidades ADD COLUMN estado TEXT NOT NULL DEFAULT 'activa'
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
        ALTER TABLE comunidades ADD COLUMN notas TEXT;
        CREATE TABLE facturas (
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
        CREATE INDEX facturas_emision ON facturas(fecha_emision DESC, id DESC);)"},
    2);

constexpr const char* kColumns =
    "id, comunidad_id, numero_factura, comunidad_nombre, comunidad_cif, comunidad_direccion, concepto,"
    " base_cents, iva_porcentaje, iva_cents, total_cents, fecha_emision, fecha_vencimiento, fecha_pago, estado,"
    " metodo_pago, notas";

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
  return f;
}

std::optional<std::string> blank_to_null(std::string v) {
  if (v.empty()) return std::nullopt;
  return v;
}

// FAC-<year>-<NNN>: one past the highest number of that year's automatic series.
std::string siguiente_numero(Db& db, const std::string& fecha) {
  std::string prefix = "FAC-" + fecha.substr(0, 4) + "-";
  auto s = db.query(
      "SELECT COALESCE(MAX(CAST(substr(numero_factura, ?2) AS INTEGER)), 0) FROM facturas"
      " WHERE numero_factura LIKE ?1 || '%' AND substr(numero_factura, ?2) GLOB '[0-9]*'"
      " AND substr(numero_factura, ?2) NOT GLOB '*[^0-9]*'",
      prefix, static_cast<int64_t>(prefix.size() + 1));
  int64_t n = s.step() ? s.int64(0) + 1 : 1;
  std::string digits = std::to_string(n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return prefix + digits;
}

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
    auto c = db.query("SELECT nombre, cif, direccion FROM comunidades WHERE id = ?1", n.comunidad_id);
    if (!c.step()) throw DbError("factura: la comunidad no existe");
    std::string nombre = c.text(0);
    auto cif = blank_to_null(c.text(1));
    auto direccion = blank_to_null(c.text(2));
    std::string emision = n.fecha_emision.value_or(today_iso());
    std::string numero = n.numero_factura ? *n.numero_factura : siguiente_numero(db, emision);
    {
      auto taken = db.query("SELECT 1 FROM facturas WHERE numero_factura = ?1", numero);
      if (taken.step()) return;
    }
    int64_t iva = iva_en_centimos(n.base_cents, n.iva_porcentaje);
    std::optional<std::string> pago;
    if (n.estado == "pagada") pago = today_iso();
    db.exec(
        "INSERT INTO facturas (comunidad_id, numero_factura, comunidad_nombre, comunidad_cif, comunidad_direccion,"
        " concepto, base_cents, iva_porcentaje, iva_cents, total_cents, fecha_emision, fecha_vencimiento, fecha_pago,"
        " estado, metodo_pago, notas) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)",
        n.comunidad_id, numero, nombre, cif, direccion, n.concepto, n.base_cents, n.iva_porcentaje, iva,
        n.base_cents + iva, emision, n.fecha_vencimiento, pago, n.estado, n.metodo_pago, n.notas);
    out = get_factura(db, db.last_insert_id());
  });
  return out;
}

std::optional<Factura> get_factura(Db& db, int64_t id) {
  auto s = db.query(std::string("SELECT ") + kColumns + " FROM facturas WHERE id = ?1", id);
  if (!s.step()) return std::nullopt;
  return read_factura(s);
}

std::vector<Factura> list_facturas(Db& db, std::optional<int64_t> comunidad_id) {
  auto s = db.query(std::string("SELECT ") + kColumns +
                        " FROM facturas WHERE ?1 IS NULL OR comunidad_id = ?1"
                        " ORDER BY fecha_emision DESC, id DESC",
                    comunidad_id);
  std::vector<Factura> out;
  while (s.step()) out.push_back(read_factura(s));
  return out;
}

bool set_estado_factura(Db& db, int64_t id, const std::string& estado, const std::optional<std::string>& metodo) {
  std::optional<std::string> pago;
  if (estado == "pagada") pago = today_iso();
  return db.exec(
             "UPDATE facturas SET estado = ?2, fecha_pago = ?3, metodo_pago = COALESCE(?4, metodo_pago)"
             " WHERE id = ?1",
             id, estado, pago, metodo) > 0;
}

bool delete_factura(Db& db, int64_t id) { return db.exec("DELETE FROM facturas WHERE id = ?1", id) > 0; }

}  // namespace tavelo
