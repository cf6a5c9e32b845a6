#include "core/cuotas.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <map>
#include <regex>
#include <string_view>

#include "core/calendario.hpp"
#include "core/text.hpp"

namespace tavelo {

namespace {

std::string fecha_de(int anio, int mes, int dia) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", anio, mes, dia);
  return buf;
}

// The day after the date; past 9999-12-31 it cannot be written.
std::string dia_siguiente(const std::string& fecha) {
  std::string d = iso_of_days(*days_of_iso(fecha) + 1);
  if (d.size() != 10) throw FueraDelCalendario();
  return d;
}

// The last day of the month `meses` months after the date's.
std::string fin_de_mes(const std::string& fecha, int meses) {
  const int m = std::stoi(fecha.substr(0, 4)) * 12 + std::stoi(fecha.substr(5, 2)) - 1 + meses;  // since year 0
  if (m % 12 == 11) return fecha_de(m / 12, 12, 31);
  return iso_of_days(*days_of_iso(fecha_de(m / 12, m % 12 + 2, 1)) - 1);
}

const char* const kMeses[] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                              "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};

}  // namespace

std::string nombre_periodo(const std::string& ciclo, const PeriodoCuota& p) {
  std::string anio = p.inicio.substr(0, 4);
  int mes = std::stoi(p.inicio.substr(5, 2));
  if (ciclo == "anual") return "Año " + anio;
  if (ciclo == "trimestral") return std::to_string((mes - 1) / 3 + 1) + "º trimestre de " + anio;
  return std::string(kMeses[mes - 1]) + " de " + anio;
}

namespace {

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
  return PeriodoCuota{dia_siguiente(desde), hasta};
}

bool es_cuota(const std::string& concepto) { return to_lower_ascii(concepto.substr(0, 5)) == "cuota"; }

}  // namespace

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

namespace {

bool de_cuota(const std::string& w) {
  return w == "cuota" || w == "cuotas" || w == "recibo" || w == "recibos" || w == "factura" || w == "facturas";
}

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

// What the words of a concept name, in their order: months and quarters (with the year the
// same words bind them to: "01/2027", "2027-01", "marzo 27"), years, whole dates, the word for
// a year ("año", "anual"), and the mark of a span ("a", "al", "hasta", a dash) between two.
struct Pieza {
  enum Tipo { unidad, anio, fecha, palabra_anio, hasta } tipo = hasta;
  int meses = 1;            // of a unit: 1 (a month) or 3 (a quarter)
  int numero = 0;           // the unit's month or quarter, or the year
  std::optional<int> suyo;  // the unit's own year
  std::string dia;          // a whole date, yyyy-mm-dd
};

Pieza pieza(Pieza::Tipo tipo, int meses = 1, int numero = 0, std::optional<int> suyo = std::nullopt,
            std::string dia = "") {
  Pieza p;
  p.tipo = tipo;
  p.meses = meses;
  p.numero = numero;
  p.suyo = suyo;
  p.dia = std::move(dia);
  return p;
}

std::vector<Pieza> piezas(const std::vector<Palabra>& w) {
  std::vector<Pieza> out;
  auto de = [&](size_t k) { return k < w.size() && (w[k] == "de" || w[k] == "del"); };
  auto cifras = [&](size_t k, size_t n) { return k < w.size() && w[k].w.size() <= n && digitos(w[k].w); };
  auto anio_en = [&](size_t k) { return k < w.size() && w[k].w.size() == 4 && digitos(w[k].w); };
  for (size_t i = 0; i < w.size(); ++i) {
    const std::string& p = w[i].w;
    const size_t antes = out.size();
    auto pon = [&](Pieza x) {
      // A dash before a piece spans it with the one before.
      if (w[i].tras == '-' && antes > 0) out.push_back(pieza(Pieza::hasta));
      out.push_back(std::move(x));
    };
    // 15/01/2027 and 2027-01-15: a whole date.
    if (cifras(i, 2) && i + 2 < w.size() && w[i + 1].tras == '/' && w[i + 2].tras == '/' && cifras(i + 1, 2) &&
        anio_en(i + 2)) {
      pon(pieza(Pieza::fecha, 1, 0, std::nullopt,
           w[i + 2].w + "-" + dos_cifras(std::stoi(w[i + 1].w)) + "-" + dos_cifras(std::stoi(p))));
      i += 2;
      continue;
    }
    if (anio_en(i) && i + 2 < w.size() && w[i + 1].tras == '-' && w[i + 2].tras == '-' && cifras(i + 1, 2) &&
        cifras(i + 2, 2)) {
      pon(pieza(Pieza::fecha, 1, 0, std::nullopt,
           p + "-" + dos_cifras(std::stoi(w[i + 1].w)) + "-" + dos_cifras(std::stoi(w[i + 2].w))));
      i += 2;
      continue;
    }
    // 01/2027 and 2027-01: a month of its year.
    if (w[i].tras != '/' && i + 1 < w.size() && w[i + 1].tras == '/' && anio_en(i + 1)) {
      if (int m = numero_en(p, 2, 12)) {
        pon(pieza(Pieza::unidad, 1, m, std::stoi(w[i + 1].w)));
        ++i;
        continue;
      }
    }
    if (anio_en(i) && i + 1 < w.size() && w[i + 1].tras == '-') {
      if (int m = numero_en(w[i + 1].w, 2, 12)) {
        pon(pieza(Pieza::unidad, 1, m, std::stoi(p)));
        ++i;
        continue;
      }
    }
    if (int m = numero_de_mes(p)) {
      // "febrero 27", "febrero de 27": two figures after a month are its year.
      size_t k = de(i + 1) ? i + 2 : i + 1;
      std::optional<int> suyo;
      if (k < w.size() && w[k].w.size() == 2 && digitos(w[k].w)) suyo = 2000 + std::stoi(w[k].w), i = k;
      pon(pieza(Pieza::unidad, 1, m, suyo));
      continue;
    }
    // "1T", "T1", "Q1", "1º trimestre", "1.º trimestre", "primer trimestre", "trimestre 1".
    int q = trimestre_con_letra(p);
    if (!q && (q = ordinal_de_trimestre(p))) {
      size_t k = i + 1;
      if (k < w.size() && w[k] == "o") ++k;
      if (k < w.size() && w[k] == "trimestre") i = k;
      else q = 0;
    }
    if (!q && p == "trimestre" && i + 1 < w.size() && (q = numero_en(w[i + 1].w, 1, 4))) ++i;
    if (q) {
      pon(pieza(Pieza::unidad, 3, q));
      continue;
    }
    if (anio_en(i)) pon(pieza(Pieza::anio, 12, std::stoi(p)));
    else if (p == "ano" || p == "anos" || p == "anual" || p == "anualidad" || p == "ejercicio")
      out.push_back(pieza(Pieza::palabra_anio));
    else if (p == "a" || p == "al" || p == "hasta")
      out.push_back(pieza(Pieza::hasta));
  }
  return out;
}

bool nombra_una_cuota(const std::vector<Palabra>& w) {
  for (const auto& p : w)
    if (de_cuota(p.w)) return true;
  return false;
}

// The one span the pieces name: months or quarters of their years, or whole years named as
// such; listed ("enero, febrero y marzo"), spanned ("enero a marzo") or both, in any order,
// with no gap between them. Two whole dates name the days between them.
std::optional<PeriodoCuota> span_de(const std::vector<Pieza>& ps) {
  std::vector<const Pieza*> fechas;
  for (const auto& p : ps)
    if (p.tipo == Pieza::fecha) fechas.push_back(&p);
  if (fechas.size() == 2 && is_iso_date(fechas[0]->dia) && is_iso_date(fechas[1]->dia) &&
      fechas[0]->dia <= fechas[1]->dia)
    return PeriodoCuota{fechas[0]->dia, fechas[1]->dia};

  // Each unit with its year and where it stands among the pieces.
  struct Unidad {
    int meses, numero, anio;
    size_t en;
    int indice() const { return anio * (12 / meses) + numero - 1; }
  };
  std::vector<Unidad> u;
  int meses = 0;
  bool palabra_anio = false;
  for (const auto& p : ps) {
    if (p.tipo == Pieza::palabra_anio) palabra_anio = true;
    if (p.tipo != Pieza::unidad) continue;
    if (meses && meses != p.meses) return std::nullopt;  // months and quarters at once
    meses = p.meses;
  }
  if (meses) {
    // A unit without its own year takes the next year named after it ("enero y febrero 2027");
    // one before it that comes later in the year lies in the year before ("diciembre y enero de
    // 2027"). Units after the last year named take the one before them ("2027: enero, febrero").
    std::vector<size_t> sin_anio;
    std::optional<int> ultimo;
    for (size_t k = 0; k < ps.size(); ++k) {
      const Pieza& p = ps[k];
      if (p.tipo == Pieza::unidad) {
        if (p.suyo) u.push_back({p.meses, p.numero, *p.suyo, k});
        else sin_anio.push_back(u.size()), u.push_back({p.meses, p.numero, -1, k});
      } else if (p.tipo == Pieza::anio) {
        int a = p.numero;
        for (size_t s = sin_anio.size(); s-- > 0;) {
          Unidad& x = u[sin_anio[s]];
          if (s + 1 < sin_anio.size() && x.numero > u[sin_anio[s + 1]].numero) --a;
          x.anio = a;
        }
        sin_anio.clear();
        ultimo = p.numero;
      }
    }
    if (!sin_anio.empty()) {
      if (!ultimo) return std::nullopt;
      int a = *ultimo;
      for (size_t s = 0; s < sin_anio.size(); ++s) {
        Unidad& x = u[sin_anio[s]];
        if (s > 0 && x.numero < u[sin_anio[s - 1]].numero) ++a;
        x.anio = a;
      }
    }
  } else if (palabra_anio) {
    meses = 12;
    for (size_t k = 0; k < ps.size(); ++k)
      if (ps[k].tipo == Pieza::anio) u.push_back({12, 1, ps[k].numero, k});
  }
  if (u.empty()) return std::nullopt;

  // Spans and single units, then one run with no gap.
  std::vector<std::pair<int, int>> tramos;
  for (size_t k = 0; k < u.size(); ++k) {
    bool hasta = false;
    if (k + 1 < u.size())
      for (size_t j = u[k].en + 1; j < u[k + 1].en; ++j) hasta |= ps[j].tipo == Pieza::hasta;
    if (!hasta) {
      tramos.emplace_back(u[k].indice(), u[k].indice());
      continue;
    }
    if (u[k].indice() > u[k + 1].indice()) return std::nullopt;
    tramos.emplace_back(u[k].indice(), u[k + 1].indice());
    ++k;
  }
  std::sort(tramos.begin(), tramos.end());
  int hasta = tramos[0].second;
  for (const auto& [a, b] : tramos) {
    if (a > hasta + 1) return std::nullopt;  // "enero y marzo": not one span
    hasta = std::max(hasta, b);
  }
  const int por_anio = 12 / meses;
  auto inicio = [&](int i) { return fecha_de(i / por_anio, (i % por_anio) * meses + 1, 1); };
  if (tramos[0].first < 0 || hasta / por_anio > 9999) return std::nullopt;
  return PeriodoCuota{inicio(tramos[0].first), fin_de_mes(inicio(hasta), meses - 1)};
}

}  // namespace

std::optional<PeriodoCuota> periodo_nombrado(const std::string& concepto) {
  const auto w = palabras(concepto);
  if (!nombra_una_cuota(w)) return std::nullopt;
  return span_de(piezas(w));
}

bool periodo_ilegible(const std::string& concepto) {
  const auto w = palabras(concepto);
  if (!nombra_una_cuota(w)) return false;
  const auto ps = piezas(w);
  bool nombra = false;
  for (const auto& p : ps) nombra |= p.tipo == Pieza::unidad || p.tipo == Pieza::anio || p.tipo == Pieza::fecha;
  return nombra && !span_de(ps);
}

int meses_del_ciclo(const std::string& ciclo) {
  if (ciclo == "trimestral") return 3;
  if (ciclo == "anual") return 12;
  return 1;
}

std::string fecha_es(const std::string& iso) { return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4); }

PeriodoCuota periodo_de_cuota(const std::string& ciclo, const std::string& fecha) {
  int meses = meses_del_ciclo(ciclo);
  int mes = std::stoi(fecha.substr(5, 2)) - 1;
  mes -= mes % meses;
  std::string inicio = fecha.substr(0, 4) + (mes < 9 ? "-0" : "-") + std::to_string(mes + 1) + "-01";
  // Counted within the period, so that the last period of year 9999 still has an end.
  return {inicio, fin_de_mes(inicio, meses - 1)};
}

namespace {

int64_t dias_entre(const std::string& desde, const std::string& hasta) {
  return *days_of_iso(hasta) - *days_of_iso(desde);
}

std::string dia_anterior(const std::string& fecha) { return iso_of_days(*days_of_iso(fecha) - 1); }

// The contract's price for the days of a period: each month of it counts for the share of its
// days billed, the cycle for the months it has.
int64_t a_prorrata(int64_t precio_cents, const std::string& ciclo, const PeriodoCuota& periodo,
                   const PeriodoCuota& dias) {
  if (dias == periodo) return precio_cents;
  int64_t num = 0, den = 1;  // months, as a fraction
  for (std::string mes = dias.inicio.substr(0, 8) + "01";;) {
    const std::string fin = fin_de_mes(mes, 0);
    const int64_t largo = dias_entre(mes, fin) + 1;
    const int64_t d = dias_entre(std::max(mes, dias.inicio), std::min(fin, dias.fin)) + 1;
    num = num * largo + d * den;
    den *= largo;
    const int64_t g = std::gcd(num, den);
    num /= g, den /= g;
    if (fin >= dias.fin) break;
    mes = dia_siguiente(fin);
  }
  // Rounded half up to the cent.
  const int64_t div = den * meses_del_ciclo(ciclo);
  return (2 * precio_cents * num + div) / (2 * div);
}

}  // namespace

std::optional<CuotaDebida> cuota_debida(const ContratoCuotas& c, const std::vector<PeriodoCuota>& cubiertos,
                                        const std::string& hoy) {
  std::string dia = c.inicio ? *c.inicio : c.primer_dia ? *c.primer_dia : periodo_de_cuota(c.ciclo, hoy).inicio;
  if (c.desde && *c.desde > dia) dia = *c.desde;
  size_t k = 0;
  for (;;) {
    if (c.fin && dia > *c.fin) return std::nullopt;
    // By start: the first invoice that bills `dia` or any later day.
    while (k < cubiertos.size() && cubiertos[k].fin < dia) ++k;
    if (k < cubiertos.size() && cubiertos[k].inicio <= dia) {
      if (c.fin && cubiertos[k].fin >= *c.fin) return std::nullopt;
      dia = dia_siguiente(cubiertos[k].fin);
      continue;
    }
    CuotaDebida out;
    out.periodo = periodo_de_cuota(c.ciclo, dia);
    out.dias = {dia, out.periodo.fin};
    if (c.fin && *c.fin < out.dias.fin) out.dias.fin = *c.fin;
    // Up to the next invoice: one ahead (a renewal, one typed by hand) bills what follows.
    if (k < cubiertos.size() && cubiertos[k].inicio <= out.dias.fin) out.dias.fin = dia_anterior(cubiertos[k].inicio);
    out.base_cents = a_prorrata(c.precio_cents, c.ciclo, out.periodo, out.dias);
    return out;
  }
}

std::string concepto_de_cuota(const std::string& plan, const std::string& ciclo, const CuotaDebida& c) {
  std::string concepto = "Cuota SaaS Tavelo (" + plan + ") - " + nombre_periodo(ciclo, c.periodo);
  if (c.entera()) return concepto;
  const int64_t n = dias_entre(c.dias.inicio, c.dias.fin) + 1;
  return concepto + ", del " + fecha_es(c.dias.inicio) + " al " + fecha_es(c.dias.fin) + " (" + std::to_string(n) +
         (n == 1 ? " día)" : " días)");
}

}  // namespace tavelo
