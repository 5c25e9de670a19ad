#!/bin/sh
# Load test of the local HTTP API with wrk: GET /v1/health and
# GET /v1/manage/services with 50 services, on loopback only.
#   bench/api_load.sh [path/to/zorla-varuv] [seconds per run]
# As root it runs in a private network namespace with only loopback up;
# otherwise on 127.0.0.1 with a temporary HOME.
set -eu

binary=${1:-build/zorla-varuv}
seconds=${2:-10}
port=18490
[ -x "$binary" ] || { echo "no program at $binary (build first)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)" >&2; exit 2; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")

if [ "$(id -u)" = 0 ] && [ -z "${ZORLA_BENCH_IN_NETNS:-}" ]; then
    ZORLA_BENCH_IN_NETNS=1 exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$binary" "$seconds"
fi

home=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
# An interrupted run ends here; the EXIT trap then cleans up once.
trap 'exit 130' INT TERM

config=$home/config/ZorlaDaziv
mkdir -p "$config" "$home/data" "$home/run"
chmod 700 "$home/run"
printf '[General]\nzorlaAPI.port=%s\nzorlaAPI.manageEnabled=true\n' "$port" > "$config/settings.ini"
python3 - "$config/services.json" <<'PY'
import json, sys, uuid
services = [{
    "id": str(uuid.UUID(int=i + 1)).upper(), "name": "service-%02d" % i, "iconEmoji": "🚀", "type": "local",
    "startCommand": "npm start", "workingDirectory": "~/src/service-%02d" % i, "port": 3000 + i,
    "url": "http://localhost:%d" % (3000 + i), "healthCheckEnabled": True, "healthCheckInterval": 30,
    "healthCheckFailThreshold": 3, "autoStartOnLogin": False, "autoRestartOnCrash": False,
    "notificationsEnabled": True, "order": i,
} for i in range(50)]
with open(sys.argv[1], "w") as f:
    json.dump(services, f, indent=2, sort_keys=True)
PY

HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
    QT_QPA_PLATFORM=offscreen "$binary" 2>"$home/stderr" &
pid=$!
tries=0
until curl -sf "http://127.0.0.1:$port/v1/health" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "the program did not start:" >&2; cat "$home/stderr" >&2; exit 1; }
    sleep 0.1
done
count=$(curl -s "http://127.0.0.1:$port/v1/manage/services" | python3 -c 'import json,sys; print(json.load(sys.stdin)["count"])')
[ "$count" = 50 ] || { echo "expected 50 services, the program has $count" >&2; exit 1; }

# wrk's own latency figures assume kept-alive connections; this API closes
# every connection after its reply, and wrk then reports latencies that
# cannot be true (with one connection their sum exceeds the run time). So a
# probe measures what one client sees while wrk loads the server: each of
# its requests is timed from connect to the end of the reply.
probe() {
    python3 - "$port" "$1" "$2" <<'PY'
import socket, sys, time
port, path, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (path, port)).encode()
times = []
end = time.monotonic() + seconds
while time.monotonic() < end:
    start = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(request)
    while s.recv(65536):
        pass
    s.close()
    times.append(time.perf_counter() - start)
    time.sleep(0.001)
times.sort()
def at(q):
    return times[min(len(times) - 1, int(len(times) * q))] * 1000
print("probe under load: %d requests, p50 %.2fms, p90 %.2fms, p99 %.2fms, max %.2fms"
      % (len(times), at(0.5), at(0.9), at(0.99), times[-1] * 1000))
PY
}

run() {
    echo "== GET $1 (${seconds}s, ${THREADS:-2} threads, ${CONNS:-50} connections)"
    timeout $((seconds + 30)) wrk -t"${THREADS:-2}" -c"${CONNS:-50}" -d"${seconds}s" --latency "http://127.0.0.1:$port$1" \
        >"$home/wrk.out" &
    wrk=$!
    sleep 1
    probe "$1" $((seconds - 2))
    wait $wrk
    grep -E "Requests/sec|Socket errors|Non-2xx" "$home/wrk.out" || true
    awk '/ 99%/ {print "wrk p99 (not valid for closing connections): " $2}' "$home/wrk.out"
}
[ "$seconds" -ge 4 ] || seconds=4
run /v1/health
run /v1/manage/services
