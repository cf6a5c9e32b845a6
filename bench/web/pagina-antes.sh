# The page of an earlier commit served by this build's own origin code: its sources are archived
# and built in a scratch folder, and that dist/ is embedded and linked into a second origin binary,
# so that only the page differs. Sourced by the benchmarks that compare two pages (startup.sh,
# first-open.sh); call from the work tree's root:
#   pagina_antes COMMIT TMP BUILD   -> TMP/antes/dist and TMP/tavelo-origin-antes
# It also builds this page as the host embeds it (the origin target rebuilds dist/ and takes the
# web lock itself).
pagina_antes() {
  local commit=$1 tmp=$2 build=$3
  # Our node_modules serves the earlier page when every package its lock file pins is installed
  # here at that version; otherwise it gets its own.
  mkdir "$tmp/antes"
  git archive "$commit" | tar -x -C "$tmp/antes"
  if node -e '
    const fs = require("fs");
    const antes = JSON.parse(fs.readFileSync(process.argv[1])).packages;
    const aqui = JSON.parse(fs.readFileSync("package-lock.json")).packages;
    const distinto = Object.keys(antes).filter((k) => k && antes[k].version !== aqui[k]?.version);
    process.exit(distinto.length ? 1 : 0);' "$tmp/antes/package-lock.json"; then
    ln -s "$(pwd)/node_modules" "$tmp/antes/node_modules"
  else
    (cd "$tmp/antes" && npm ci --no-audit --no-fund --silent)
  fi
  (cd "$tmp/antes" && node_modules/.bin/vite build --logLevel warn --config web/vite.config.js)

  cmake --build "$build" --target tavelo-origin embed_web tavelo_net >/dev/null
  "$build/bin/embed_web" "$tmp/antes/dist" "$tmp/antes_files.cpp" builtin_embedded_file_table >/dev/null
  g++ -std=c++20 -O2 -I host host/app/origin_main.cpp "$tmp/antes_files.cpp" "$build/host/libtavelo_embed.a" \
    "$build/lib/libtavelo_net.a" $(pkg-config --libs libbrotlidec libbrotlienc) -pthread -o "$tmp/tavelo-origin-antes"
}
