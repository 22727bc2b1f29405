#!/bin/sh
# cpack refuses to make the Debian package where dpkg-shlibdeps is missing,
# rather than guess what the programs depend on: given a dpkg-shlibdeps that is
# not there, it fails, says why, and leaves no package.
#
#   packaging/shlibdeps_refusal_check.sh BUILD_DIR [CPACK]
set -eu
build=$(cd "$1" && pwd)
cpack=${2:-cpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" \
  -D SHLIBDEPS_EXECUTABLE="$work/no-such-folder/dpkg-shlibdeps" >"$work/cpack.log" 2>&1; then
  echo "FAIL: cpack made a package without dpkg-shlibdeps"
  exit 1
fi
if ! grep -q 'no dpkg-shlibdeps' "$work/cpack.log"; then
  echo "FAIL: cpack failed without saying that dpkg-shlibdeps is missing:"
  cat "$work/cpack.log"
  exit 1
fi
if [ -n "$(find "$work" -name '*.deb')" ]; then
  echo "FAIL: a package was left behind"
  exit 1
fi
echo "without dpkg-shlibdeps, no package is made"
