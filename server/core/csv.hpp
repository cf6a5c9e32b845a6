// A small CSV reader for files made by spreadsheets: quoted fields (with "" for a
// quote and separators or line breaks inside), CRLF, LF or lone CR line ends, mixed.
// It reads a row at a time and holds that row only, so a file is refused at its first
// row past a limit however large the rest is.
#pragma once

#include <cstddef>
#include <limits>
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

// What one row may hold.
struct CsvLimits {
  size_t max_fields = std::numeric_limits<size_t>::max();       // per row
  size_t max_field_chars = std::numeric_limits<size_t>::max();  // UTF-8 characters
};

class CsvReader {
 public:
  enum class Result { row, end, unclosed_quote, too_many_fields, field_too_long };

  // `text` must outlive the reader.
  CsvReader(std::string_view text, char separator, CsvLimits limits = {});

  // The next row that is not blank (a line of bare separators is blank too) into `row`. Past
  // a limit or at a quote never closed, the reader stops there and says so; trouble_line()
  // then names the row's line, or the line where the quote opened.
  Result next(CsvRow& row);
  size_t trouble_line() const { return trouble_line_; }

 private:
  std::string_view text_;
  char sep_;
  CsvLimits limits_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t trouble_line_ = 0;
};

}  // namespace tavelo
