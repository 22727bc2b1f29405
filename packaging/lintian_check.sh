#!/bin/sh
# Makes the Debian package of a build folder and checks it as Debian would:
# lintian reports no error and no warning, and no hardening tag at any level;
# the programs have the stack protector; the package depends on what
# dpkg-shlibdeps finds for its programs; the changelog's latest entry is the
# package's version.
#
#   packaging/lintian_check.sh BUILD_DIR [CPACK]
#
# The package is made in a folder of its own, not in BUILD_DIR. Exits 77 (the
# test is skipped) where lintian is not installed.
set -eu
build=$(cd "$1" && pwd)
cpack=${2:-cpack}

if ! command -v lintian >/dev/null 2>&1; then
  echo "skipped: lintian is not installed (Debian: apt-get install lintian)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
set -- "$work"/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "cpack made no single package: $*"
  exit 1
fi
deb=$1
status=0

echo "== lintian $(basename "$deb")"
if ! lintian --fail-on error,warning --display-info --display-experimental --pedantic --info "$deb" >"$work/lintian.log" 2>&1; then
  status=1
fi
grep -v '^running with root privileges' "$work/lintian.log" || true
if grep -q 'hardening-' "$work/lintian.log"; then
  echo "FAIL: the programs lack some of Debian's hardening"
  status=1
fi

# dpkg-shlibdeps wants the unpacked package, control files in DEBIAN/, in debian/<package>/.
package=$(dpkg-deb -f "$deb" Package)
mkdir -p "$work/debian/$package"
dpkg-deb -R "$deb" "$work/debian/$package"
: >"$work/debian/control"
programs=$(cd "$work" && find "debian/$package" -path "debian/$package/DEBIAN" -prune -o -type f -perm -u+x -print | while read -r file; do
  if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then echo "$file"; fi
done)
if [ -z "$programs" ]; then
  echo "FAIL: no program in the package"
  exit 1
fi
# lintian does not look for the stack protector: a program built with it calls
# __stack_chk_fail.
for program in $programs; do
  if ! nm -D "$work/$program" | grep -q ' U __stack_chk_fail'; then
    echo "FAIL: ${program#"debian/$package"} is built without the stack protector"
    status=1
  fi
done

# shellcheck disable=SC2086
found=$(cd "$work" && dpkg-shlibdeps -O $programs | sed -n 's/^shlibs:Depends=//p')
declared=$(dpkg-deb -f "$deb" Depends)
sorted() { echo "$1" | tr ',' '\n' | sed 's/^ *//; s/ *$//' | sort; }
if [ "$(sorted "$found")" != "$(sorted "$declared")" ]; then
  echo "FAIL: the package depends on \"$declared\"; its programs need \"$found\" (CPACK_DEBIAN_PACKAGE_DEPENDS)"
  status=1
fi

changelog="$work/debian/$package/usr/share/doc/$package/changelog.gz"
version=$(dpkg-deb -f "$deb" Version)
if [ ! -f "$changelog" ]; then
  echo "FAIL: no changelog.gz"
  status=1
else
  zcat "$changelog" >"$work/changelog"
  latest=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  if [ "$latest" != "$version" ]; then
    echo "FAIL: the package is version $version; the changelog's latest entry is $latest (packaging/changelog)"
    status=1
  fi
fi

[ "$status" -eq 0 ] && echo "the package $package $version passes"
exit "$status"
