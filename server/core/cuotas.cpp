#include "core/cuotas.hpp"

#include <cstdio>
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

namespace {

bool nombra_un_anio(const std::string& concepto) {
  for (const auto& p : palabras(concepto))
    if (p.w.size() == 4 && digitos(p.w)) return true;
  return false;
}

}  // namespace

bool periodo_ilegible(const std::string& concepto) {
  const auto w = palabras(concepto);
  return !w.empty() && w[0] == "cuota" && !periodo_nombrado(concepto) && nombra_un_anio(concepto);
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

std::optional<PeriodoCuota> periodo_a_emitir(const ContratoCuotas& l, const std::vector<PeriodoCuota>& cubiertos,
                                             const std::string& hoy) {
  const std::string& ciclo = l.ciclo;
  std::string desde = cubiertos.empty() ? hoy : cubiertos.front().inicio;
  if (l.inicio && *l.inicio > desde) desde = *l.inicio;
  PeriodoCuota p = periodo_de_cuota(ciclo, desde);
  // A period that begins before the contract does is not the contract's to bill.
  if (l.inicio && p.inicio < *l.inicio) p = periodo_de_cuota(ciclo, dia_siguiente(p.fin));
  // By start: once one begins after p, so do the rest, and p is billed by none.
  for (const auto& c : cubiertos) {
    if (c.fin < p.inicio) continue;
    if (c.inicio > p.fin) break;
    // Billed, wholly or in part: the next candidate is the first period that begins after the
    // invoice's last day.
    if (l.fin && c.fin >= *l.fin) return std::nullopt;
    std::string dia = dia_siguiente(c.fin);
    p = periodo_de_cuota(ciclo, dia);
    if (p.inicio != dia) p = periodo_de_cuota(ciclo, dia_siguiente(p.fin));
  }
  if (l.fin && p.fin > *l.fin) return std::nullopt;
  return p;
}


}  // namespace tavelo
