// The operator's back office: figures, client communities with their contracts (create, with an
// optional first administrator, and edit), renewals, and the switch that binds a new session
// token to another community. Only the operator (superadmin) calls any of them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "api/campos.hpp"
#include "api/factura_json.hpp"
#include "api/registry.hpp"
#include "core/crypto.hpp"
#include "core/text.hpp"
#include "db/comunidades_store.hpp"
#include "db/cuentas_store.hpp"
#include "db/sesiones_store.hpp"
#include "http/lista_guardada.hpp"

namespace tavelo {

namespace {

constexpr double kMaxPrecio = 1000000;  // euros per cycle; anything above is a typing slip
constexpr int kMaxMesesRenovacion = 60;

// The list is the back office's heaviest reply (a thousand records of eighteen fields), so each
// record is written straight as JSON text rather than built as a tree first.
void put_string(std::string& out, const std::string& v) {
  if (!is_valid_utf8(v)) {
    out += json(v).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (unsigned char ch : v) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      out += "\\u00";
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  out += '"';
}

void put_field(std::string& out, const char* key, const std::string& v) {
  out += ",\"";
  out += key;
  out += "\":";
  put_string(out, v);
}

void put_field(std::string& out, const char* key, const std::optional<std::string>& v) {
  if (v) return put_field(out, key, *v);
  out += ",\"";
  out += key;
  out += "\":null";
}

// Euros with two decimals, from cents.
std::string euros_text(int64_t cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(std::llabs(cents) / 100),
                static_cast<long long>(std::llabs(cents) % 100));
  return buf;
}

// `vencimientos`: the earliest unpaid due dates (vencimientos_pendientes), for the payment state.
void write_comunidad(std::string& out, const ComunidadCliente& c, const std::string& hoy,
                     const std::unordered_map<int64_t, std::string>& vencimientos) {
  out += "{\"id\":" + std::to_string(c.id);
  put_field(out, "nombre", c.nombre);
  put_field(out, "cif", c.cif);
  put_field(out, "direccion", c.direccion);
  put_field(out, "estado", c.estado);
  put_field(out, "plan", c.plan);
  out += ",\"precio_suscripcion\":" + euros_text(c.precio_cents);
  put_field(out, "ciclo_facturacion", c.ciclo_facturacion);
  put_field(out, "fecha_inicio_contrato", c.fecha_inicio_contrato);
  put_field(out, "fecha_fin_contrato", c.fecha_fin_contrato);
  out += ",\"dias_restantes_contrato\":";
  out += c.fecha_fin_contrato ? std::to_string(dias_entre(hoy, *c.fecha_fin_contrato)) : "null";
  put_field(out, "estado_pago", estado_pago_en(c.estado_pago, vencimientos, c.id, hoy));
  put_field(out, "metodo_pago", c.metodo_pago);
  put_field(out, "iban", c.iban);
  put_field(out, "contacto_nombre", c.contacto_nombre);
  put_field(out, "contacto_email", c.contacto_email);
  put_field(out, "contacto_telefono", c.contacto_telefono);
  put_field(out, "notas", c.notas);
  out += '}';
}

json comunidad_json(Db& db, int64_t id) {
  const std::string hoy = today_iso();
  std::string out;
  write_comunidad(out, *get_comunidad_cliente(db, id), hoy, vencimientos_pendientes(db, id));
  return json::parse(out);
}

bool has(const json& body, const char* key) { return body.contains(key); }

// Optional texts are stored trimmed; blank is none.
void read_opt_text(const json& body, const char* key, size_t max_chars, std::optional<std::string>& into) {
  if (!has(body, key)) return;
  auto v = opt_text_field(body, key, max_chars);
  into = v ? std::optional<std::string>(trim(*v)) : std::nullopt;
}

void read_choice(const json& body, const char* key, bool (*valid)(const std::string&), const std::string& mensaje,
                 std::string& into) {
  if (!has(body, key) || body[key].is_null()) return;
  std::string v = text_field(body, key, 40);
  if (!valid(v)) bad_request(mensaje);
  into = v;
}

// A price in euros, as a JSON number or a plain decimal text; kept in cents.
void read_precio(const json& body, std::optional<int64_t>& into) {
  if (!has(body, "precio_suscripcion") || body["precio_suscripcion"].is_null()) return;
  const json& v = body["precio_suscripcion"];
  double euros_value = 0;
  if (v.is_number()) {
    euros_value = v.get<double>();
  } else if (v.is_string()) {
    static const std::regex re(R"(^\s*-?\d{1,9}(\.\d+)?\s*$)");
    std::string s = v.get<std::string>();
    if (!std::regex_match(s, re)) bad_request("El precio de la suscripción debe ser un número");
    euros_value = std::stod(s);
  } else {
    bad_request("El precio de la suscripción debe ser un número");
  }
  if (!std::isfinite(euros_value)) bad_request("El precio de la suscripción debe ser un número");
  if (euros_value < 0) bad_request("El precio de la suscripción no puede ser negativo");
  if (euros_value > kMaxPrecio) bad_request("El precio de la suscripción es demasiado alto");
  into = std::llround(euros_value * 100);
}

// A contract date: yyyy-mm-dd, or a date-time whose date part is one.
void read_fecha(const json& body, const char* key, const char* mensaje, std::optional<std::string>& into) {
  if (!has(body, key)) return;
  auto v = opt_text_field(body, key, 40);
  if (!v) {
    into = std::nullopt;
    return;
  }
  std::string t = trim(*v);
  std::string fecha = t.substr(0, t.find('T'));
  if (!is_iso_date(fecha)) bad_request(mensaje);
  into = fecha;
}

// The back office links the contact phone to a WhatsApp chat made of its digits alone.
bool is_telefono_whatsapp(const std::string& telefono) {
  auto digitos = std::count_if(telefono.begin(), telefono.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digitos >= 9 && digitos <= 15;
}

// The record a body describes: the keys it carries replace those of `base`.
DatosComunidad datos_del_cuerpo(const json& body, DatosComunidad d) {
  if (has(body, "nombre") || d.nombre.empty()) {
    d.nombre = trim(required_text(body, "nombre", "El nombre de la comunidad es obligatorio", 200));
  }
  read_opt_text(body, "cif", 32, d.cif);
  read_opt_text(body, "direccion", 300, d.direccion);
  read_choice(body, "estado", is_estado_comunidad, "Estado de cuenta no válido", d.estado);
  read_choice(body, "plan", is_plan, "Plan de suscripción no válido", d.plan);
  std::optional<int64_t> precio;
  read_precio(body, precio);
  if (precio) d.precio_cents = *precio;
  read_choice(body, "ciclo_facturacion", is_ciclo_facturacion, "Ciclo de cobro no válido", d.ciclo_facturacion);
  read_fecha(body, "fecha_inicio_contrato", "La fecha de inicio del contrato no es válida", d.fecha_inicio_contrato);
  read_fecha(body, "fecha_fin_contrato", "La fecha de vencimiento del contrato no es válida", d.fecha_fin_contrato);
  if (d.fecha_inicio_contrato && d.fecha_fin_contrato && *d.fecha_fin_contrato < *d.fecha_inicio_contrato)
    bad_request("La fecha de vencimiento no puede ser anterior a la de inicio");
  read_choice(body, "estado_pago", is_estado_pago, "Estado de pago no válido", d.estado_pago);
  read_choice(body, "metodo_pago", is_metodo_pago, "Método de pago no válido", d.metodo_pago);
  read_opt_text(body, "iban", 64, d.iban);
  read_opt_text(body, "contacto_nombre", 200, d.contacto_nombre);
  read_opt_text(body, "contacto_email", 254, d.contacto_email);
  // Only what the body sends: a contact stored before these rules must not block other edits.
  if (has(body, "contacto_email") && d.contacto_email && !is_well_formed_email(*d.contacto_email))
    bad_request("El email de contacto no es válido");
  read_opt_text(body, "contacto_telefono", 50, d.contacto_telefono);
  if (has(body, "contacto_telefono") && d.contacto_telefono && !is_telefono_whatsapp(*d.contacto_telefono))
    bad_request("El teléfono de contacto debe tener entre 9 y 15 dígitos");
  read_opt_text(body, "notas", 5000, d.notas);
  return d;
}

// The first administrator of a new community, checked before anything is written.
struct AdminInicial {
  NuevaCuenta cuenta;
};

std::optional<AdminInicial> admin_del_cuerpo(const json& body) {
  if (!bool_field(body, "crear_admin", false)) return std::nullopt;
  AdminInicial a;
  a.cuenta.rol = "admin";
  a.cuenta.piso = "Oficina";
  auto nombre = opt_text_field(body, "admin_nombre", 200);
  a.cuenta.nombre = nombre ? trim(*nombre) : "Administrador";
  a.cuenta.email = trim(required_text(body, "admin_email", "Indica el email del administrador inicial", 254));
  if (!is_well_formed_email(a.cuenta.email) || is_placeholder_email(a.cuenta.email))
    bad_request("El email del administrador no es válido");
  std::string password = new_password_field(body, "admin_password");
  auto telefono = opt_text_field(body, "admin_telefono", 50);
  if (telefono) a.cuenta.telefono = trim(*telefono);
  // Hashed here, outside the write, and never kept in the clear.
  a.cuenta.password_hash = hash_password(password);
  return a;
}

ComunidadCliente existing(Db& db, const httplib::Request& req) {
  auto c = get_comunidad_cliente(db, path_id(req));
  if (!c) not_found("La comunidad no existe");
  return *c;
}

void register_master_comunidades_routes(Api& api) {
  Db& db = api.db();

  api.get("/master/stats", Roles::operador, [&db](auto&, auto& res, const Caller&) {
    EstadisticasMaster e = estadisticas_master(db, today_iso());
    send_json(res, {{"comunidades",
                     {{"mrr", euros(e.mrr_cents)},
                      {"total", e.total},
                      {"activas", e.activas},
                      {"en_prueba", e.en_prueba},
                      {"vencen_pronto", e.vencen_pronto},
                      {"vencidos", e.vencidos}}},
                    {"facturacion",
                     {{"total_cobrado", euros(e.cobrado_cents)}, {"total_pendiente", euros(e.pendiente_cents)}}}});
  });

  api.get("/master/comunidades", Roles::operador, [&db](auto& req, auto& res, const Caller&) {
    // The days left of each contract, and the receipts past their due date, are counted from
    // today: a new day is another list.
    const std::string hoy = today_iso();
    send_kept_list(req, res, {"master/comunidades", 0, hoy}, {comunidades_version(db), facturas_version(db)}, [&] {
      std::string out;
      // About 480 bytes a record: one allocation instead of a string doubled twenty times.
      out.reserve(64 + static_cast<size_t>(count_comunidades_cliente(db)) * 640);
      out += '[';
      const auto vencimientos = vencimientos_pendientes(db);
      each_comunidad_cliente(db, [&out, &hoy, &vencimientos](const ComunidadCliente& c) {
        if (out.size() > 1) out += ',';
        write_comunidad(out, c, hoy, vencimientos);
      });
      out += ']';
      return out;
    });
  }, Work::kept);

  api.post("/master/comunidades", Roles::operador, [&db](auto& req, auto& res, const Caller&) {
    json body = json_body(req);
    DatosComunidad datos = datos_del_cuerpo(body, DatosComunidad{});
    auto admin = admin_del_cuerpo(body);
    int64_t id = 0;
    std::optional<int64_t> admin_id;
    // One write: a refused administrator leaves no community behind.
    db.transaction([&] {
      if (admin && find_account_by_email(db, admin->cuenta.email))
        conflict("Ya existe un usuario con el email " + admin->cuenta.email);
      id = crear_comunidad_cliente(db, datos);
      if (admin) {
        admin->cuenta.comunidad_id = id;
        admin_id = create_account(db, admin->cuenta);
      }
    });
    json reply = {{"mensaje", admin ? "Comunidad y administrador creados correctamente" : "Comunidad creada correctamente"},
                  {"comunidad", comunidad_json(db, id)}};
    if (admin_id) reply["admin"] = {{"id", *admin_id}, {"nombre", admin->cuenta.nombre}, {"email", admin->cuenta.email}};
    send_json(res, reply, 201);
  }, Work::slow);  // may hash the first administrator's password

  api.put(R"(/master/comunidades/(\d+))", Roles::operador, [&db](auto& req, auto& res, const Caller&) {
    ComunidadCliente actual = existing(db, req);
    json body = json_body(req);
    DatosComunidad datos = datos_del_cuerpo(body, actual);
    if (!actualizar_comunidad_cliente(db, actual.id, datos)) not_found("La comunidad no existe");
    send_json(res, {{"mensaje", "Comunidad actualizada correctamente"},
                    {"comunidad", comunidad_json(db, actual.id)}});
  });

  api.post(R"(/master/comunidades/(\d+)/renovar)", Roles::operador, [&db](auto& req, auto& res, const Caller&) {
    int64_t id = path_id(req);
    json body = json_body(req);
    int meses = 12;
    if (body.contains("meses") && !body["meses"].is_null()) {
      const json& v = body["meses"];
      if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > kMaxMesesRenovacion)
        bad_request("Los meses de renovación deben ser un número entero entre 1 y 60");
      meses = static_cast<int>(v.get<int64_t>());
    }
    bool generar = bool_field(body, "generar_factura", true);
    auto r = renovar_contrato(db, id, meses, generar, today_iso());
    if (!r) not_found("La comunidad no existe");
    const std::string& fin = r->fecha_fin_contrato;
    std::string mensaje = "Contrato renovado hasta el " + fecha_es(fin) + ".";
    json factura;
    if (r->ya_facturada) mensaje += " Sus días ya están facturados: no se emite factura.";
    if (r->factura) {
      mensaje += " Factura " + r->factura->numero_factura + " emitida.";
      factura = {{"id", r->factura->id},
                 {"numero_factura", r->factura->numero_factura},
                 {"total", euros(r->factura->total_cents)}};
    }
    send_json(res, {{"mensaje", mensaje}, {"fecha_fin_contrato", fin}, {"factura", factura}});
  });

  // A new token of the same sign-in bound to the chosen community; the old one stays valid, so a
  // switch that fails on the way back leaves the page with a working session, and signing out
  // of either ends both.
  api.post(R"(/master/switch/(\d+))", Roles::operador, [&db](auto& req, auto& res, const Caller&) {
    auto c = get_comunidad_cliente(db, path_id(req));
    if (!c) not_found("La comunidad no existe");
    auto token = switch_session(db, bearer_token(req), c->id);
    if (!token) unauthorized();
    send_json(res, {{"token", *token}, {"comunidad", {{"id", c->id}, {"nombre", c->nombre}, {"cif", nullable(c->cif)}}}});
  });
}

// Contracts in every state the back office shows: current, ending within 30 days, ended,
// on trial, suspended, free without an end date, and a yearly one.
void seed_master_demo(DemoContext& demo) {
  Db& db = demo.db;
  const std::string hoy = today_iso();
  auto contrato = [&](DatosComunidad d, const char* plan, int64_t precio_cents, const char* ciclo, int inicio,
                      std::optional<int> fin) {
    d.plan = plan;
    d.precio_cents = precio_cents;
    d.ciclo_facturacion = ciclo;
    d.fecha_inicio_contrato = sumar_dias(hoy, inicio);
    if (fin) d.fecha_fin_contrato = sumar_dias(hoy, *fin);
    return d;
  };
  auto base = [&](int64_t id) -> DatosComunidad { return *get_comunidad_cliente(db, id); };

  DatosComunidad olivos = contrato(base(demo.comunidad1), "Estándar", 4500, "mensual", -300, 65);
  olivos.contacto_nombre = "Administración de Fincas Olivos";
  olivos.contacto_email = "fincas.olivos@demo.test";
  olivos.contacto_telefono = "600 111 222";
  actualizar_comunidad_cliente(db, demo.comunidad1, olivos);

  DatosComunidad mirador = contrato(base(demo.comunidad2), "Personalizado", 12000, "trimestral", -165, 200);
  mirador.metodo_pago = "domiciliacion";
  mirador.iban = "ES91 2100 0418 4502 0005 1332";
  mirador.estado_pago = "pendiente";
  mirador.contacto_nombre = "Jorge Vidal";
  mirador.contacto_telefono = "+34 600 777 888";
  actualizar_comunidad_cliente(db, demo.comunidad2, mirador);

  DatosComunidad acacias;
  acacias.nombre = "Edificio Las Acacias";
  acacias.cif = "H28000003";
  acacias.direccion = "Calle de las Acacias 3, 41001 Sevilla";
  acacias.estado = "en_prueba";
  acacias.contacto_nombre = "Lucía Moreno";
  acacias.contacto_email = "lucia.moreno@demo.test";
  crear_comunidad_cliente(db, contrato(acacias, "Estándar", 4500, "mensual", -10, 20));

  DatosComunidad pinar;
  pinar.nombre = "Residencial El Pinar";
  pinar.cif = "H28000004";
  pinar.direccion = "Camino del Pinar 22, 29001 Málaga";
  pinar.estado = "suspendida";
  pinar.estado_pago = "vencido";
  crear_comunidad_cliente(db, contrato(pinar, "Estándar", 4500, "mensual", -380, -15));

  DatosComunidad mayor;
  mayor.nombre = "Comunidad Calle Mayor 8";
  mayor.cif = "H28000005";
  mayor.direccion = "Calle Mayor 8, 50001 Zaragoza";
  crear_comunidad_cliente(db, contrato(mayor, "Gratuito", 0, "anual", -30, std::nullopt));

  DatosComunidad almendros;
  almendros.nombre = "Urbanización Los Almendros";
  almendros.cif = "H28000006";
  almendros.direccion = "Avenida de los Almendros 1, 03001 Alicante";
  almendros.metodo_pago = "bizum";
  almendros.contacto_nombre = "Pedro Lozano";
  almendros.contacto_telefono = "611 222 333";
  // Yearly fees bill calendar years, so its contract runs whole ones: this year and the next.
  almendros = contrato(almendros, "Estándar", 48000, "anual", 0, 0);
  almendros.fecha_inicio_contrato = hoy.substr(0, 4) + "-01-01";
  almendros.fecha_fin_contrato = sumar_meses(hoy.substr(0, 4) + "-12-31", 12);
  crear_comunidad_cliente(db, almendros);
}

// Before the receipts' seed (rank 3), which bills what these contracts say.
const Family family{"master_comunidades", register_master_comunidades_routes, seed_master_demo, 2};

}  // namespace

}  // namespace tavelo
