# Shared set-up of scripts/run, scripts/test and scripts/bench: installs the missing Debian
# packages of scripts/packages.txt, quietly and only when something is missing.
# Sourced, not run.

ZVN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

zvn_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# One line of packages.txt is one package, or alternatives "a | b": any one of them installed
# will do, and the first is installed when none is (so a package that replaces another, as fuse3
# replaces fuse, is never swapped back).
zvn_missing_packages() {
  local line pkg found
  while read -r line; do
    case "$line" in ''|'#'*) continue ;; esac
    found=false
    IFS='|' read -ra alternatives <<<"$line"
    for pkg in "${alternatives[@]}"; do
      pkg="${pkg// /}"
      if zvn_installed "$pkg"; then found=true; break; fi
    done
    [ "$found" = true ] || { pkg="${alternatives[0]}"; echo "${pkg// /}"; }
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

# ccache (scripts/packages.txt installs it) lets several checkouts of the tree, and CI's fresh
# clones, share compiled objects: paths under the checkout are hashed relative to it. The settings
# go into the launcher itself, so a build started any other way (cmake --build) shares them too.
# Sets ZVN_LAUNCHER_ARGS for zvn_configure.
zvn_use_ccache() {
  ZVN_LAUNCHER_ARGS=()
  command -v ccache >/dev/null 2>&1 || return 0
  # CCACHE_NOHASHDIR: debug builds would otherwise hash the build folder's absolute path into
  # every object, so no two checkouts could share one. The line tables keep paths relative to the
  # checkout anyway.
  local launcher="env;CCACHE_BASEDIR=$ZVN_ROOT;CCACHE_NOHASHDIR=1;ccache"
  ZVN_LAUNCHER_ARGS=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_C_COMPILER_LAUNCHER="$launcher")
}

# CI=true (as CI runs .ci/run) builds with warnings as errors; ZVN_WERROR=ON|OFF says so outside.
zvn_werror() {
  if [ -n "${ZVN_WERROR:-}" ]; then echo "$ZVN_WERROR"; return; fi
  case "${CI:-}" in true|1) echo ON ;; *) echo OFF ;; esac
}

# zvn_build <build dir> [cmake --build args...]: builds with ninja's progress on standard error
# ("[done/total, elapsed] step"), so a long first build shows how far it got and for how long.
zvn_build() {
  local dir="$1"; shift
  echo "build: $dir, $(zvn_jobs) jobs" >&2
  NINJA_STATUS="${NINJA_STATUS:-[%f/%t %es] }" cmake --build "$ZVN_ROOT/$dir" -j "$(zvn_jobs)" "$@" >&2
}

# zvn_configure <build dir> [cmake args...]
zvn_configure() {
  local dir="$1"; shift
  zvn_use_ccache
  set -- "$@" "${ZVN_LAUNCHER_ARGS[@]}" -DZVN_WERROR="$(zvn_werror)"
  if [ ! -f "$ZVN_ROOT/$dir/build.ninja" ]; then
    echo "configure: $dir" >&2
    cmake -S "$ZVN_ROOT" -B "$ZVN_ROOT/$dir" -G Ninja "$@" >/dev/null
  else
    cmake "$ZVN_ROOT/$dir" "$@" >/dev/null
  fi
}
