#include "core/csv.hpp"

namespace tavelo {

char guess_csv_separator(std::string_view text) {
  size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
    if (c == '\t') ++tabs;
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas) return '\t';
  return ',';
}

std::optional<std::vector<CsvRow>> parse_csv(std::string_view text, char sep, size_t* bad_line) {
  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  size_t line = 1;
  bool quoted = false, field_started = false;
  size_t quote_line = 0;
  row.line = 1;

  auto end_field = [&] {
    row.fields.push_back(std::move(field));
    field.clear();
    field_started = false;
  };
  auto end_row = [&] {
    end_field();
    // A line holding nothing but separators counts as blank too.
    bool blank = true;
    for (const auto& f : row.fields)
      if (!f.empty()) blank = false;
    if (!blank) rows.push_back(std::move(row));
    row = CsvRow{};
  };

  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n' || (c == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))) ++line;
        field += c;
      }
      continue;
    }
    if (c == '"' && !field_started && field.find_first_not_of(" \t") == std::string::npos) {
      // An opening quote; spaces written before it are not part of the value.
      field.clear();
      quoted = true;
      field_started = true;
      quote_line = line;
    } else if (c == sep) {
      end_field();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_row();
      ++line;
      row.line = line;
    } else {
      field += c;
    }
  }
  if (quoted) {
    if (bad_line) *bad_line = quote_line;
    return std::nullopt;
  }
  if (!field.empty() || field_started || !row.fields.empty()) end_row();
  return rows;
}

}  // namespace tavelo
