#!/usr/bin/env bash
# GetFile of a large file from nginx on the loopback, beside curl -o of the
# same file: time, rate and peak memory of each; then one Get of it into
# memory, whose peak should stay near the file's size.
#   bench/net/run.sh [-s MB] [-n RUNS] [-t]   default 1024 MB, 3 runs; -t over TLS
# Needs nginx and curl (and openssl for -t), and build/bench/net/getfile_bench
# (built with the project).
set -euo pipefail
cd "$(dirname "$0")/../.."
size=1024
runs=3
tls=
while getopts "s:n:t" opt; do
  case $opt in
    s) size=$OPTARG ;;
    n) runs=$OPTARG ;;
    t) tls=1 ;;
    *) exit 2 ;;
  esac
done
bench=build/bench/net/getfile_bench
[ -x "$bench" ] || { echo "build $bench first (cmake --build build)" >&2; exit 1; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)

dir=$(mktemp -d "${TMPDIR:-/tmp}/jvs-net-bench-XXXXXX")
chmod 777 "$dir"
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

mkdir "$dir/www"
head -c "$((size * 1024 * 1024))" /dev/urandom > "$dir/www/big.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user=""
[ "$(id -u)" = 0 ] && user="user root;"
listen="listen 127.0.0.1:$port;"
scheme=http
curl_tls=()
if [ -n "$tls" ]; then
  # An authority of our own and a certificate for 127.0.0.1 signed by it.
  ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 2 -subj "/CN=bench CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  openssl req "${ec[@]}" -keyout "$dir/server.key" -out "$dir/server.csr" -subj /CN=127.0.0.1 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' > "$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -set_serial 1 -days 2 \
    -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
  listen="listen 127.0.0.1:$port ssl; ssl_certificate $dir/server.pem; ssl_certificate_key $dir/server.key;"
  scheme=https
  curl_tls=(--cacert "$dir/ca.pem")
  export SSL_CERT_FILE="$dir/ca.pem"
fi
cat > "$dir/nginx.conf" <<CONF
$user
worker_processes 1;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 16; }
http {
  access_log off;
  sendfile on;
  server { $listen root $dir/www; }
}
CONF
"$nginx" -q -p "$dir" -c "$dir/nginx.conf" &
pid=$!
for _ in $(seq 100); do [ -f "$dir/nginx.pid" ] && break; sleep 0.05; done

url="$scheme://127.0.0.1:$port/big.bin"
peak() { if [ -x /usr/bin/time ]; then /usr/bin/time -f "peak %M KB  cpu %U+%S s" "$@" 2>&1 >/dev/null | tail -1; else "$@"; echo; fi; }
for i in $(seq "$runs"); do
  start=$(date +%s.%N)
  curl_peak=$(peak curl -s "${curl_tls[@]}" -o "$dir/curl.out" "$url")
  end=$(date +%s.%N)
  echo "curl -o      $(python3 -c "s=$end-$start; print('%.3f s  %.0f MB/s' % (s, $size*1.048576/s))")  $curl_peak"
  echo "GetFile      $("$bench" "$url" "$dir/jvs.out")"
  cmp -s "$dir/curl.out" "$dir/jvs.out" || { echo "the files differ" >&2; exit 1; }
  rm -f "$dir/curl.out" "$dir/jvs.out"
done
echo "Get (memory) $("$bench" "$url" -)"
