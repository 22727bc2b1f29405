#!/bin/sh
# Installs the built Debian package as a user would, into a clean minimal
# Debian 12 root: makes the root with debootstrap (minbase, from the mirror the
# host's apt uses), installs man-db there, installs the package with apt, runs
# both programs (their output must be the build's, byte for byte) and reads
# both manual pages with man, then purges the package and finds nothing of it
# left: the root's files are those it had before the package came.
#
#   packaging/clean_root_check.sh BUILD_DIR [CPACK]
#
# Needs root (chroot), debootstrap and the network. Everything is made in
# BUILD_DIR/clean-root, removed again at the end; nothing is kept elsewhere.
set -eu
build=$(cd "$1" && pwd)
cpack=${2:-cpack}
started=$(date +%s)

# The first Debian archive the host's apt lists (one-line or deb822 sources).
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  sed -n -e 's|^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*/debian\)/\{0,1\} .*|\2|p' \
    -e 's|^URIs: *\([^ ]*/debian\)/\{0,1\}$|\1|p' | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

work=$build/clean-root
root=$work/root
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== debootstrap --variant=minbase bookworm from $mirror"
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  tail -20 "$work/debootstrap.log"
  exit 1
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root apt-get update -qq >"$work/apt.log" 2>&1 &&
  in_root apt-get install -y -qq --no-install-recommends man-db >>"$work/apt.log" 2>&1 || {
  tail -20 "$work/apt.log"
  exit 1
}

# Every path of the root but the system's own folders and apt's and dpkg's
# bookkeeping, logs and caches (man-db's index among them).
paths() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \
    -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg/updates \
    -o -name '*-old' \) -prune -o -print) | sort
}
paths >"$work/before"

echo "== cpack -G DEB"
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
deb=$(find "$work/package" -maxdepth 1 -name '*.deb')
package=$(dpkg-deb -f "$deb" Package)
cp "$deb" "$root/tmp/"
echo "== apt-get install ./$(basename "$deb") (depends on: $(dpkg-deb -f "$deb" Depends))"
if ! in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  exit 1
fi

# Each program, run in the root, writes what the build's writes.
same_output() {
  if ! in_root "$@" >"$work/in_root.out" 2>"$work/in_root.err"; then
    fail "$* exits with status $? in the clean root:"
    cat "$work/in_root.err"
  elif ! env LANG=C.UTF-8 "$build/$@" 2>/dev/null | cmp -s - "$work/in_root.out"; then
    fail "$* writes other bytes in the clean root than in the build"
  fi
}
same_output zelka -s1 -w12 -l -t -p
same_output zelka-stats run -s1 -w1000
same_output zelka-stats theory --format json
for page in zelka zelka-stats; do
  if ! in_root man -P cat "$page" >"$work/man.txt" 2>"$work/man.err" || [ -s "$work/man.err" ]; then
    fail "man $page:"
    cat "$work/man.err"
  elif ! grep -q "^NAME" "$work/man.txt" || ! grep -q "^ *$page - " "$work/man.txt"; then
    fail "man $page shows no page of $page"
  fi
done

echo "== apt-get purge $package"
if ! in_root apt-get purge -y -q "$package" >"$work/purge.log" 2>&1; then
  cat "$work/purge.log"
  exit 1
fi
paths >"$work/after"
if ! cmp -s "$work/before" "$work/after"; then
  fail "the root's files differ from those before the package came:"
  diff "$work/before" "$work/after" | head -20
fi

[ "$status" -eq 0 ] && echo "$package installs, runs and goes in a clean root, in $(($(date +%s) - started)) s"
exit "$status"
