# Configures a CMake build of the tree: kvt_configure DIR [cmake options...].
# The output goes to DIR.configure.log, shown only when configuring fails.
# Sourced by scripts/test and scripts/fuzz from the top of the tree.
kvt_configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}

# What the undefined-behaviour sanitizer does on a finding, in every run.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
