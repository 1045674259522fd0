# Starts the loopback test host from the build folder $build on a free port with fresh data
# folders; sets port, work and host_pid, and stops the host and removes the folders on exit.
# Sourced by run and bench.
host_bin="$build/velmora-testhost"

if [[ ! -x $host_bin ]]; then
  echo "e2e: $host_bin not found (build the project first)" >&2
  exit 1
fi
if [[ ! -x ${CHROMIUM:-/usr/bin/chromium} ]]; then
  echo "e2e: chromium not found at ${CHROMIUM:-/usr/bin/chromium}" >&2
  exit 1
fi
if [[ ! -d $here/node_modules/playwright-core ]]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e.XXXXXX")
mkdir -p "$work/local" "$work/roaming"
host_pid=
cleanup() {
  if [[ -n $host_pid ]] && kill -0 "$host_pid" 2>/dev/null; then
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")
"$host_bin" --port "$port" --local "$work/local" --roaming "$work/roaming" --resources "$build" \
  >"$work/host.log" 2>&1 &
host_pid=$!

# Wait until the host answers (it initialises the database first).
if ! node -e "
  const url = 'http://127.0.0.1:$port/';
  const until = Date.now() + 20000;
  (async function poll() {
    try { const r = await fetch(url); if (r.ok) process.exit(0); } catch {}
    if (Date.now() > until) process.exit(1);
    setTimeout(poll, 100);
  })();
"; then
  echo "e2e: the test host did not start; its output:" >&2
  cat "$work/host.log" >&2
  exit 1
fi

