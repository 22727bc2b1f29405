#!/bin/sh
# Makes the Windows packages of a build folder and checks them:
# - the zip holds the two programs, the licence and the manual pages, every
#   text with CR LF line ends;
# - the programs import only the system's DLLs and are PE images with a random
#   64-bit base and data never executable; the built ones have the stack
#   protector;
# - the installer installs silently under wine, into Program Files by default,
#   and the installed zelka.exe writes a golden run byte for byte.
#
#   packaging/windows_package_check.sh BUILD_DIR SOURCE_DIR [CPACK]
#
# The packages are made, and wine runs, in a folder of its own (a fresh
# WINEPREFIX). Exits 77 (the test is skipped) where wine64 or makensis is missing.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cpack=${3:-cpack}

wine64=$(command -v wine64 || ls /usr/lib/wine/wine64 2>/dev/null || true)
wineserver=$(command -v wineserver || ls /usr/lib/wine/wineserver 2>/dev/null || true)
if [ -z "$wine64" ] || [ -z "$wineserver" ] || ! command -v makensis >/dev/null 2>&1; then
  echo "skipped: wine64 or makensis is not installed (Debian: apt-get install wine64 nsis)"
  exit 77
fi

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
status=0
fail() {
  echo "$*"
  status=1
}

for generator in ZIP NSIS; do
  if ! "$cpack" --config "$build/CPackConfig.cmake" -G $generator -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
  fi
done
set -- "$work"/zelka-*.zip
zip=$1
set -- "$work"/zelka-*.exe
installer=$1
name=$(basename "$zip" .zip)

echo "== $(basename "$zip")"
mkdir "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip")
expected="$name/LICENSE.txt $name/bin/zelka-stats.exe $name/bin/zelka.exe $name/chart.js-LICENSE.txt $name/zelka-stats.txt $name/zelka.txt"
held=$(cd "$work/unzipped" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$held" = "$expected" ] || fail "the zip holds $held, not $expected"
for text in LICENSE.txt chart.js-LICENSE.txt zelka.txt zelka-stats.txt; do
  awk '!/\r$/ { bare++ } END { exit bare > 0 }' "$work/unzipped/$name/$text" ||
    fail "$text has lines that do not end in CR LF"
done

for program in zelka zelka-stats; do
  echo "== $program.exe"
  objdump=x86_64-w64-mingw32-objdump
  headers=$("$objdump" -p "$work/unzipped/$name/bin/$program.exe")
  dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
  echo "imports: $dlls"
  for dll in $dlls; do
    case $dll in
      KERNEL32.dll | msvcrt.dll | ADVAPI32.dll | SHELL32.dll | USER32.dll) ;;
      *) fail "$program.exe imports $dll, not a system DLL" ;;
    esac
  done
  for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    echo "$headers" | grep -qw "$flag" || fail "$program.exe is not $flag"
  done
  x86_64-w64-mingw32-nm "$build/$program.exe" | grep -q ' __stack_chk_fail$' ||
    fail "$program.exe has no stack protector"
done

echo "== $(basename "$installer") /S"
"$wine64" "$installer" /S
installed="$WINEPREFIX/drive_c/Program Files/zelka"
for file in bin/zelka.exe bin/zelka-stats.exe LICENSE.txt chart.js-LICENSE.txt zelka.txt zelka-stats.txt Uninstall.exe; do
  [ -f "$installed/$file" ] || fail "the installer put no $file in Program Files/zelka"
done
# The golden run "plain list": its files are UTF-8 with "\a" for BEL; the
# program writes CP932 with CR LF.
golden() {
  sed 's/\\a/\a/g; s/$/\r/' "$source/tests/golden/$1" | iconv -f UTF-8 -t CP932
}
mkdir "$work/run"
(cd "$work/run" && "$wine64" 'C:\Program Files\zelka\bin\zelka.exe' -s1 -w5 -p >out 2>err) ||
  fail "the installed zelka.exe failed"
golden list_plain.out | cmp - "$work/run/out" || fail "the installed zelka.exe's results are not list_plain.out"
golden start_plain.err | cmp - "$work/run/err" || fail "the installed zelka.exe's messages are not start_plain.err"
[ $status -eq 0 ] && echo "the packages are whole and the installed program writes the golden run"
exit $status
