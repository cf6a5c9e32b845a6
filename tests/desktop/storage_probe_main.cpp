// The program with a probe page in place of the web application: the same run sequence,
// shell, origin and storage folder; only the embedded table differs. The desktop test uses it
// to see that what a page writes to local storage is there on the next start.
#include "app/run.h"

namespace tavelo {
const EmbeddedFileTable& storage_probe_file_table();
}

int main() {
  tavelo::run({.files = tavelo::storage_probe_file_table(), .create_builder = tavelo::create_gtk_shell_builder});
}
