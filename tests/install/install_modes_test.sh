#!/bin/bash
# Installs the build into a throwaway root and checks the modes of the
# configuration files, which hold database passwords and shared secrets.
set -euo pipefail
cmake=$1 build=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
umask 022  # an ordinary umask: the modes come from the install rules
"$cmake" --install "$build" --prefix "$root" > "$root.log" 2>&1 || { cat "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
status=0
check() {  # file, expected mode
  local mode
  mode=$(stat -c %a "$root/etc/$1" 2>/dev/null) || { echo "missing: etc/$1"; status=1; return; }
  [ "$mode" = "$2" ] || { echo "etc/$1 is $mode, expected $2"; status=1; }
}
for f in kvtaaamon.cfg kvtotpmon.cfg kvtnaschk.cfg kvtrdbsync.cfg kvt_ldaptool.cfg; do check "$f" 600; done
check aaad-modules.conf 640
for d in bin etc log log/tmp ext; do [ -d "$root/$d" ] || { echo "missing directory: $d"; status=1; }; done
exit $status
