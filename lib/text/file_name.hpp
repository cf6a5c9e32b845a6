// File names as people read them: the name a document is given out under by the back end and the
// name the desktop window saves a download under follow the same rule, so no name shows one thing
// and holds another.
#pragma once

#include <string>
#include <string_view>

namespace tavelo {

// Characters that show nothing or change how what follows them shows: the format characters
// (Unicode category Cf: direction marks, embeddings, overrides and isolates, zero-width spaces and
// joiners, the word joiner, the soft hyphen, the byte order mark, tags…) and the line and
// paragraph separators. "\u202Egnp.exe.pdf" shows as "fdp.exe.png"; "factura\u200B.pdf" is not
// the "factura.pdf" it looks like.
bool is_hidden_char(char32_t c);

// The name a chosen file name (a form's, a reply header's) is given out or saved under: its last
// path component (after '/' or '\'), every hidden character dropped, control characters and bytes
// that are not UTF-8 as '_', no leading or trailing blanks or dots (no hidden file, no "." nor
// ".."). A name that was only an extension becomes `default_stem` with it (".pdf" →
// "documento.pdf"); `default_stem` alone when nothing is left. It gives itself back.
std::string visible_file_name(std::string_view chosen, std::string_view default_stem);

}  // namespace tavelo
