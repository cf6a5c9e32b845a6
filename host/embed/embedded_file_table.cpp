/*
 * Finds an embedded file by binary search over the key-sorted table, returning it only on an exact
 * key match.
 */
#include "embed/embedded_file_table.h"

#include <algorithm>

namespace tavelo {

const EmbeddedFile* EmbeddedFileTable::find(std::string_view key) const {
  auto it = std::lower_bound(files.begin(), files.end(), key,
                             [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  return it != files.end() && it->key == key ? &*it : nullptr;
}

}  // namespace tavelo
