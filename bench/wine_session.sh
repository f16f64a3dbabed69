# Sourced by the bench scripts (from the tree's root): a Wine session of the
# bench's own, in WORK/wine-session, so that a bench never stops or changes
# the session a test run may be using in the same build folder. The prefix
# stays for the next run; its processes end with bench_wine_stop.
# bench_wine_start BUILD WORK   starts it and takes its environment
# bench_wine_stop               stops it, if this script started it
bench_wine_start() {
  export QIRO_WINE_SESSION_DIR="$2/wine-session"
  bench_wine_build=$1
  tests/wine/wine-session start "$1"
  # shellcheck disable=SC1090
  source <(tests/wine/wine-session env "$1")
}
bench_wine_stop() {
  [[ -n "${bench_wine_build:-}" ]] || return 0
  tests/wine/wine-session stop "$bench_wine_build" || true
  bench_wine_build=""
}
