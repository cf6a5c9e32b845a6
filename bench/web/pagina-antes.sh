# The page of an earlier commit served by this build's own origin code: its sources are archived
# and built in a scratch folder, and that dist/ goes into the folder the build's variant origin
# target embeds (bench/web/CMakeLists.txt), whose binary is then copied out, so that only the page
# differs. Sourced by the benchmarks that compare two pages (startup.sh, first-open.sh); call from
# the work tree's root:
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

  cmake --build "$build" --target tavelo-origin >/dev/null
  # Fresh copies (new times), so the variant target embeds them even where an older variant was newer.
  local variante="$build/bench/web/dist-variant"
  rm -rf "$variante"
  cp -r "$tmp/antes/dist" "$variante"
  cmake --build "$build" --target tavelo-origin-variant >/dev/null
  cp "$build/bin/tavelo-origin-variant" "$tmp/tavelo-origin-antes"
}
