// The program's entry: the run sequence with the Linux shell and the web files built in.
#include "app/run.h"

int main() {
  tavelo::run({.files = tavelo::builtin_embedded_file_table(), .create_builder = tavelo::create_gtk_shell_builder});
}
