/*
 * Reads spreadsheet CSV a row at a time: guess_csv_separator picks the delimiter from the first
 * line, then a CsvReader over that text, separator and limits is asked for rows until next()
 * returns anything but row. The reader keeps only a position and a line counter into the borrowed
 * text, so each call resumes where the last stopped, and any failure moves the position to the
 * end, after which calls return end.
 */
#include "core/csv.hpp"

namespace tavelo {

char guess_csv_separator(std::string_view text) {
  size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : text) {
    // A doubled quote toggles twice, leaving the state as it was.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
    if (c == '\t') ++tabs;
  }
  // Semicolons must beat commas strictly but win a tie with tabs. Example: "a\tb;c" gives ';'.
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas) return '\t';
  return ',';
}

CsvReader::CsvReader(std::string_view text, char separator, CsvLimits limits)
    : text_(text), sep_(separator), limits_(limits) {}

CsvReader::Result CsvReader::next(CsvRow& row) {
  const std::string_view text = text_;
  // Moving pos_ to the end makes every later call return end.
  const auto stop = [this](Result why, size_t line) {
    trouble_line_ = line;
    pos_ = text_.size();
    return why;
  };
  while (pos_ < text.size()) {
    row.line = line_;
    row.fields.clear();
    std::string field;
    size_t field_chars = 0;
    bool quoted = false, field_started = false, row_ended = false;
    size_t quote_line = 0;
    auto add = [&](char c) {
      field += c;
      // UTF-8 continuation bytes (10xxxxxx) do not count, so "ñ" is one character of two bytes.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++field_chars;
    };
    auto end_field = [&] {
      row.fields.push_back(std::move(field));
      field.clear();
      field_chars = 0;
      field_started = false;
    };
    for (; pos_ < text.size() && !row_ended; ++pos_) {
      const char c = text[pos_];
      const bool crlf = c == '\r' && pos_ + 1 < text.size() && text[pos_ + 1] == '\n';
      if (quoted) {
        // Inside quotes a doubled quote yields one quote and skips its twin.
        if (c == '"' && pos_ + 1 < text.size() && text[pos_ + 1] == '"') {
          add('"');
          ++pos_;
        } else if (c == '"') {
          quoted = false;
        } else {
          // Line breaks inside a quoted field still advance line_, so later rows report their true
          // line; a CRLF counts once, at its LF.
          if (c == '\n' || (c == '\r' && !crlf)) ++line_;
          add(c);
        }
      } else if (c == '"' && !field_started && field.find_first_not_of(" \t") == std::string::npos) {
        // An opening quote; spaces written before it are not part of the value.
        field.clear();
        field_chars = 0;
        quoted = true;
        field_started = true;
        quote_line = line_;
      } else if (c == sep_) {
        end_field();
      } else if (c == '\r' || c == '\n') {
        // A CRLF is consumed as one break.
        if (crlf) ++pos_;
        ++line_;
        row_ended = true;
      } else {
        add(c);
      }
      if (field_chars > limits_.max_field_chars) return stop(Result::field_too_long, row.line);
      // A separator outside quotes has just ended a field and opened the next.
      if (c == sep_ && !quoted && row.fields.size() >= limits_.max_fields)
        return stop(Result::too_many_fields, row.line);
    }
    if (quoted) return stop(Result::unclosed_quote, quote_line);
    // The last line may end without a line break; a row that ended on one always has a field.
    if (!row_ended && field.empty() && !field_started && row.fields.empty()) break;
    end_field();
    // A row whose fields are all empty, such as ",,,", is skipped and the loop reads the next.
    for (const auto& f : row.fields)
      if (!f.empty()) return Result::row;
  }
  return Result::end;
}

}  // namespace tavelo
