# Shared set-up of scripts/run, scripts/test and scripts/bench: installs the missing Debian
# packages of scripts/packages.txt, quietly and only when something is missing.
# Sourced, not run.

ZVN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

zvn_missing_packages() {
  local pkg
  while read -r pkg; do
    case "$pkg" in ''|'#'*) continue ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done <"$ZVN_ROOT/scripts/packages.txt"
}

zvn_install_packages() {
  local missing
  missing=$(zvn_missing_packages | tr '\n' ' ')
  [ -z "${missing// /}" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "setup: installing $missing" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >/dev/null
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# ZVN_JOBS overrides the parallelism (several builds sharing one machine).
zvn_jobs() {
  if [ -n "${ZVN_JOBS:-}" ]; then echo "$ZVN_JOBS"; return; fi
  nproc 2>/dev/null || echo 2
}

# ccache, when installed, lets several checkouts of the tree share compiled objects: paths under
# the checkout are hashed relative to it. Sets ZVN_LAUNCHER_ARGS for zvn_configure.
zvn_use_ccache() {
  ZVN_LAUNCHER_ARGS=()
  command -v ccache >/dev/null 2>&1 || return 0
  export CCACHE_BASEDIR="$ZVN_ROOT"
  ZVN_LAUNCHER_ARGS=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
}

# zvn_configure <build dir> [cmake args...]
zvn_configure() {
  local dir="$1"; shift
  zvn_use_ccache
  set -- "$@" "${ZVN_LAUNCHER_ARGS[@]}"
  if [ ! -f "$ZVN_ROOT/$dir/build.ninja" ]; then
    cmake -S "$ZVN_ROOT" -B "$ZVN_ROOT/$dir" -G Ninja "$@" >/dev/null
  else
    cmake "$ZVN_ROOT/$dir" "$@" >/dev/null
  fi
}
