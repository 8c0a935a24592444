# What the benchmark scripts of the folders below share; a script sources it
# after `set -euo pipefail`:
#   . "$(dirname "$0")/../lib.sh"
# It sets root (the checkout) and work (a scratch folder removed at exit),
# and gives build_missing.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Builds the target in build/ unless the program is there already.
#   build_missing PROGRAM TARGET
build_missing() {
  [ -x "$1" ] || { cmake -S "$root" -B "$root/build" -G Ninja >/dev/null && cmake --build "$root/build" --target "$2"; }
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
