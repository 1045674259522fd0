# Starts the loopback test host from the build folder $build with fresh data folders, on the port
# $VELMORA_PORT when it is set, else on a free one; sets port, work and host_pid, and stops the
# host and removes the folders on exit. Fails when the host cannot start or serves the built-in
# minimal page instead of the page. Sourced by run and bench.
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

if [[ -n ${VELMORA_PORT:-} ]]; then
  port=$VELMORA_PORT
  if ! [[ $port =~ ^[0-9]+$ ]] || ((port < 1 || port > 65535)); then
    echo "e2e: VELMORA_PORT must be a port number, not '$port'" >&2
    exit 1
  fi
else
  port=$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")
fi
"$host_bin" --port "$port" --local "$work/local" --roaming "$work/roaming" --resources "$build" \
  >"$work/host.log" 2>&1 &
host_pid=$!

# Wait until this host says it serves (it initialises the database first). Its own line, not an
# answer on the port: another program may hold a fixed port.
serving="velmora-testhost: serving http://127.0.0.1:$port/"
for ((i = 0; i < 200; i++)); do
  grep -qF "$serving" "$work/host.log" && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -qF "$serving" "$work/host.log"; then
  echo "e2e: the test host did not start; its output:" >&2
  cat "$work/host.log" >&2
  exit 1
fi

served=0
node -e "
  fetch('http://127.0.0.1:$port/').then((r) => r.text()).then(
    (page) => process.exit(page.includes('Die Seite wurde nicht mitgebaut.') ? 3 : 0),
    () => process.exit(2))
" || served=$?
if ((served == 3)); then
  echo "e2e: $host_bin serves its built-in minimal page, not the page: ui/dist was not built when $build was configured" >&2
  exit 1
elif ((served != 0)); then
  echo "e2e: the test host does not answer on port $port; its output:" >&2
  cat "$work/host.log" >&2
  exit 1
fi
