// A small CSV reader for files made by spreadsheets: quoted fields (with "" for a
// quote and separators or line breaks inside), CRLF, LF or lone CR line ends, mixed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavelo {

struct CsvRow {
  size_t line = 0;  // line of the file where the row starts (1-based)
  std::vector<std::string> fields;
};

// The separator of a header line: ';' or a tab when they outnumber commas
// outside quotes (spreadsheets in a Spanish locale write ';'), else ','.
char guess_csv_separator(std::string_view text);

// Every row of the text, blank lines left out. nullopt when a quoted field is
// never closed; `bad_line` then names where it opened.
std::optional<std::vector<CsvRow>> parse_csv(std::string_view text, char separator, size_t* bad_line = nullptr);

}  // namespace tavelo
