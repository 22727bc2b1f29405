#!/bin/sh
# Makes the Windows packages of a build folder and checks them:
# - the zip holds the two programs, the licence and the manual pages, every
#   text with CR LF line ends;
# - the programs import only the system's DLLs and are PE images with a random
#   64-bit base and data never executable; the built ones have the stack
#   protector;
# - the installer installs silently under wine, into Program Files by default,
#   and the installed zelka.exe writes a golden run byte for byte; its Start
#   Menu folder holds a console and the manual pages, its options page no
#   desktop box, its uninstall entry's icon is a file; /PATH=user and
#   /PATH=all put the programs on the PATH of the user or of every user (cmd
#   then finds zelka), without /PATH it is left alone; the uninstaller removes
#   the programs, the links and the PATH entry.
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

# The installer and the uninstaller run silently; wineserver -w waits for
# them (and what they start) to end.
install() {
  echo "== $(basename "$installer") /S $*"
  "$wine64" "$installer" /S "$@" && "$wineserver" -w || fail "the installer /S $* failed"
}
uninstall() {
  echo "== Uninstall.exe /S"
  "$wine64" 'C:\Program Files\zelka\Uninstall.exe' /S '_?=C:\Program Files\zelka' && "$wineserver" -w ||
    fail "the uninstaller failed"
}
# Whether the PATH of the user (HKCU) or of every user (HKLM) holds the programs' folder.
user_path='HKCU\Environment'
all_path='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
on_path() {
  "$wine64" reg query "$1" /v PATH 2>/dev/null | tr -d '\r' | grep -qF 'C:\Program Files\zelka\bin'
}
installed="$WINEPREFIX/drive_c/Program Files/zelka"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
# The golden run "plain list": its files are UTF-8 with "\a" for BEL; the
# program writes CP932 with CR LF.
golden() {
  sed 's/\\a/\a/g; s/$/\r/' "$source/tests/golden/$1" | iconv -f UTF-8 -t CP932
}
mkdir "$work/run"
# Runs zelka in cmd from another folder, by PATH alone: its status.
zelka_by_path() {
  (cd "$work/run" && "$wine64" cmd /c 'zelka -s1 -w5 -p' >out 2>err)
}

install /PATH=user
for file in bin/zelka.exe bin/zelka-stats.exe LICENSE.txt zelka.txt zelka-stats.txt Uninstall.exe; do
  [ -f "$installed/$file" ] || fail "the installer put no $file in Program Files/zelka"
done
(cd "$work/run" && "$wine64" 'C:\Program Files\zelka\bin\zelka.exe' -s1 -w5 -p >out 2>err) ||
  fail "the installed zelka.exe failed"
golden list_plain.out | cmp - "$work/run/out" || fail "the installed zelka.exe's results are not list_plain.out"
golden start_plain.err | cmp - "$work/run/err" || fail "the installed zelka.exe's messages are not start_plain.err"
# The Start Menu folder: a console in the programs' folder and the manual
# pages beside the uninstaller; no desktop box on the options page.
for link in "zelka console" "zelka manual" "zelka-stats manual" Uninstall; do
  [ -n "$(find "$start_menu" -name "$link.lnk")" ] || fail "no \"$link\" in the Start Menu"
done
options_page="$work/_CPack_Packages/win64/NSIS/NSIS.InstallOptions.ini"
[ -f "$options_page" ] || fail "cpack left no options page in $options_page"
grep -qi desktop "$options_page" &&
  fail "the installer's options page offers a desktop icon, which it would not make"
# The uninstall entry's icon is a file.
icon=$("$wine64" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\zelka' /v DisplayIcon |
  tr -d '\r' | sed -n 's/.*REG_SZ *//p')
icon_file="$WINEPREFIX/drive_c/$(echo "${icon#C:\\}" | tr '\\' /)"
[ -n "$icon" ] && [ -f "$icon_file" ] || fail "the uninstall entry's icon is \"$icon\", not a file"
# /PATH=user: the user's PATH has the programs, and cmd finds zelka there.
on_path "$user_path" || fail "/S /PATH=user left the programs off the user's PATH"
zelka_by_path || fail "cmd /c zelka does not find zelka after /S /PATH=user"
golden list_plain.out | cmp - "$work/run/out" || fail "zelka by PATH does not write list_plain.out"

uninstall
[ -f "$installed/bin/zelka.exe" ] && fail "the uninstaller left bin/zelka.exe"
[ -n "$(find "$start_menu" -name 'zelka*.lnk')" ] && fail "the uninstaller left the Start Menu's links"
on_path "$user_path" && fail "the uninstaller left the programs on the user's PATH"

install /PATH=all
on_path "$all_path" || fail "/S /PATH=all left the programs off every user's PATH"
uninstall
on_path "$all_path" && fail "the uninstaller left the programs on every user's PATH"

# A silent install without /PATH leaves PATH alone.
install
on_path "$user_path" || on_path "$all_path" && fail "/S alone put the programs on PATH"
zelka_by_path && fail "cmd /c zelka finds zelka after /S alone"
[ $status -eq 0 ] && echo "the packages are whole and the installed program writes the golden run"
exit $status
