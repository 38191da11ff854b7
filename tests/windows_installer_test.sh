#!/usr/bin/env bash
# The installer of one Windows build under wine, in a fresh prefix:
#   tests/windows_installer_test.sh [--quick] BUILD-DIR WINE   # build-win64 .../wine64
# Needs the installer (cmake --build BUILD-DIR --target installer), the
# build's tests/as_explorer.exe, and the Linux build (build/kegkit and the
# demo's picture generator) for the reference pictures.
# 1. Silent install for the user: the files (byte for byte), the registry
#    (file type, the menus' command lines, the uninstall entry, nothing for
#    .bin), PATH, the Start menu's shortcuts, the version resources; a
#    console finds kegkit and kegsplit on PATH; a .cgf opened as Explorer
#    opens it (double-click, or the menu's "Extract pictures here") extracts
#    beside itself exactly as kegkit extract --png does, and the window waits
#    for a key. Silent removal: the registry and the drive as before, the
#    extracted pictures still there.
# 2. The user already has a PATH longer than NSIS's own strings (1024
#    characters) and another program's .cgf file type: both come back
#    exactly after an installation, a second one, and the removal.
# 3. The same for everyone (/ALLUSERS): Program Files, HKLM, the system PATH.
# --quick: the first alone (the virtual machine, where a start of wine
# takes seconds).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" != --quick ] || { quick=1; shift; }
build=${1:?usage: windows_installer_test.sh [--quick] BUILD-DIR WINE}
wine=${2:?usage: windows_installer_test.sh [--quick] BUILD-DIR WINE}
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=$(dirname "$wine")/wineserver64
name=$(basename "$build")
fail() {
  echo "windows_installer_test.sh ($name): $*" >&2
  exit 1
}
setups=("$build"/kegkit-*-windows-*-setup.exe)
[ ${#setups[@]} = 1 ] && [ -f "${setups[0]}" ] || fail "no installer in $build (cmake --build $build --target installer)"
setup=${setups[0]}
as_explorer=$PWD/$build/tests/as_explorer.exe
[ -f "$as_explorer" ] || fail "no $as_explorer"
[ -x build/kegkit ] && [ -x build/examples/make_demo ] || fail "the Linux build is missing (cmake --build build)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
version4=$version  # FILEVERSION's four numbers: 1.0 is 1.0.0.0
while [ "$(tr -cd . <<<"$version4" | wc -c)" -lt 3 ]; do version4=$version4.0; done
case "$setup" in
  *-x86_64-setup.exe) export WINEARCH=win64 bits=64-bit ;;
  *) export WINEARCH=win32 bits=32-bit ;;
esac

# Nothing in the scratch folder's name may read "kegkit": the registry and
# the drive are searched for that word after the removal.
work=$(mktemp -d /tmp/installer-test.XXXXXX)
# KEGKIT_INSTALLER_PREFIX: a prefix that wineboot has just made, used in
# place of a new one (the test leaves it as it found it).
export WINEPREFIX=${KEGKIT_INSTALLER_PREFIX:-$work/prefix} WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
export USER=${USER:-$(id -un)}
cleanup() {
  "$server" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A wine start hangs now and then under load: every run has a time limit.
# One persistent server keeps wine's own processes up between the runs
# (under emulation a start without them takes many seconds).
w() { timeout 300 "$wine" "$@"; }
# Every process ended and the registry written to disk; then a new server.
restart_server() {
  "$server" -k 2>/dev/null || true
  timeout 300 "$server" -w || fail "wineserver does not end"
  "$server" -p
}
# The uninstaller runs from a copy of itself and returns at once: its work
# is done when its uninstall entry, the last thing it removes, is gone.
wait_for_removal() {  # UNINSTALL-KEY
  local i
  for i in $(seq 150); do
    w reg query "$1" >/dev/null 2>&1 || return 0
    sleep 1
  done
  fail "the uninstaller did not finish: $1 is still there"
}
# The data of a registry value (NAME, or "" for the default value); fails
# when there is none.
reg_value() {
  local out
  if [ -z "$2" ]; then out=$(w reg query "$1" /ve 2>/dev/null) || return 1
  else out=$(w reg query "$1" /v "$2" 2>/dev/null) || return 1; fi
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^    .*    REG_[A-Z_]*    \{0,1\}//p' | head -1
}
expect_value() {  # KEY NAME EXPECTED
  local got
  got=$(reg_value "$1" "$2") || fail "no value ${2:-(default)} in $1"
  [ "$got" = "$3" ] || fail "$1 ${2:-(default)}: \"$got\", expected \"$3\""
}
unix_path() {  # C:\x\y -> $WINEPREFIX/drive_c/x/y; Z:\x -> /x
  local p=${1//\\//}
  case "$p" in
    [Cc]:/*) echo "$WINEPREFIX/drive_c/${p:3}" ;;
    [Zz]:/*) echo "/${p:3}" ;;
    *) fail "not a path on C: or Z:: $1" ;;
  esac
}
# The registry as "[KEY]" and "[KEY]<TAB>VALUE-LINE" records, without wine's
# time stamps; and the drive's files.
snapshot() {  # OUT-PREFIX
  restart_server
  local f
  for f in system user; do
    awk '/^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print key; next }
         /^(#|WINE REGISTRY|$)/ { next }
         { print key "\t" $0 }' "$WINEPREFIX/$f.reg" | LC_ALL=C sort >"$1.$f"
  done
  (cd "$WINEPREFIX/drive_c" && find . | LC_ALL=C sort) >"$1.files"
}
# What the removal left: records and files that were not there before,
# besides wine's own device keys (which each start of wine rewrites) and
# the containers that Windows always has and a fresh prefix lacks; records
# lost from the user's file types and environments.
compare_snapshots() {  # BEFORE AFTER
  local f added lost
  for f in system user; do
    added=$(LC_ALL=C comm -13 "$1.$f" "$2.$f" |
      grep -v -E '^\[(System\\\\CurrentControlSet\\\\(Enum|Control\\\\(Class|DeviceClasses|Video))|Hardware|Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\NetworkCards)' |
      grep -v -x -F -e '[Software\\Classes]' -e '[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall]' || true)
    [ -z "$added" ] || fail "left in $f.reg after the removal:"$'\n'"$added"
    lost=$(LC_ALL=C comm -23 "$1.$f" "$2.$f" | grep -E '^\[(Software\\\\Classes|Environment|System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment)' || true)
    [ -z "$lost" ] || fail "lost from $f.reg by the removal:"$'\n'"$lost"
  done
  added=$(LC_ALL=C comm -13 "$1.files" "$2.files" |
    grep -v -x -E "\./users/$USER/AppData/Local/Programs|\./users/$USER/(AppData/Local/)?Temp/~nsu[0-9]*\.tmp" || true)
  [ -z "$added" ] || fail "files left after the removal:"$'\n'"$added"
  if grep -i -l kegkit "$WINEPREFIX"/*.reg; then fail "the registry still names kegkit after the removal"; fi
}

# Runs the command registered for VERB on the Windows path PATH as Explorer
# does, on a terminal of its own (the console the command gets is this
# terminal); the command must wait for a key after "Done. Press a key to
# close this window.", and end with status 0 once one is pressed.
open_as_explorer() {  # VERB PATH CWD
  local log=$work/screen.log fifo=$work/keys status
  rm -f "$log" "$fifo" "$work/status"
  mkfifo "$fifo"
  exec 3<>"$fifo"
  (cd "$3" && script -qfec "$(printf '%q ' "$wine" "$as_explorer" open "$1" "$2")" "$log" <&3 >/dev/null
   echo $? >"$work/status") &
  local job=$! i screen=""
  for i in $(seq 600); do
    # The console draws a space now and then as a cursor move.
    screen=$(sed -e 's/\x1b\[[0-9]*C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' "$log" 2>/dev/null || true)
    [[ $screen == *"Press a key to close this window."* ]] && break
    [ -f "$work/status" ] && break
    sleep 0.2
  done
  [[ $screen == *"Done. Press a key to close this window."* ]] ||
    { printf 'x' >&3; wait $job || true; exec 3>&-; fail "$1 on $2 did not end in \"Done. Press a key...\":"$'\n'"$screen"; }
  sleep 2
  [ ! -f "$work/status" ] || fail "$1 on $2 ended without waiting for a key"
  printf 'x' >&3
  for i in $(seq 300); do [ -f "$work/status" ] && break; sleep 0.2; done
  [ -f "$work/status" ] || fail "$1 on $2 still runs after a key was pressed"
  wait $job
  exec 3>&-
  status=$(cat "$work/status")
  [ "$status" = 0 ] || fail "$1 on $2 ended with status $status:"$'\n'"$screen"
}

echo "== $name installer: a fresh prefix"
[ -n "${KEGKIT_INSTALLER_PREFIX:-}" ] || w wineboot -i >/dev/null 2>&1 || fail "wineboot failed"
snapshot "$work/fresh"
classes='HKCU\Software\Classes'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kegkit'
programs=(kegkit kegsplit-2.11 kegsplit-2.12 kegsplit-2.13 palimp)

# --- 1. for the user ---------------------------------------------------------
echo "== $name installer: silent install for the user"
w "$setup" /S || fail "the installer ended with status $?"
instdir=$(reg_value "$uninstall_key" InstallLocation) || fail "no uninstall entry"
[ "$instdir" = "C:\\users\\$USER\\AppData\\Local\\Programs\\kegkit" ] || fail "installed into $instdir"
dir=$(unix_path "$instdir")

stage=$build/installer/stage
expected=$( (cd "$stage" && find . -type f | sed 's|^\./||'; echo uninstall.exe) | LC_ALL=C sort)
got=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed files:"$'\n'"$got"$'\nexpected:\n'"$expected"
while read -r file; do
  [ "$file" = uninstall.exe ] || cmp -s "$stage/$file" "$dir/$file" || fail "$file is not the one the installer was made from"
done <<<"$expected"
for exe in "${programs[@]}"; do
  cmp -s "$build/$exe.exe" "$dir/$exe.exe" || fail "$exe.exe is not the build's"
done

command="\"$instdir\\kegkit.exe\" \"%1\""
expect_value "$classes\\.cgf" "" kegkit.cgf
expect_value "$classes\\.cgf\\OpenWithProgids" kegkit.cgf ""
expect_value "$classes\\kegkit.cgf\\shell\\open" "" "Extract pictures here"
expect_value "$classes\\kegkit.cgf\\shell\\open\\command" "" "$command"
expect_value "$classes\\Directory\\shell\\kegkit.extract" "" "Extract pictures with kegkit"
expect_value "$classes\\Directory\\shell\\kegkit.extract\\command" "" "$command"
expect_value "$uninstall_key" DisplayName "kegkit $version ($bits)"
expect_value "$uninstall_key" DisplayVersion "$version"
expect_value "$uninstall_key" Publisher "kegkit developers"
expect_value "$uninstall_key" UninstallString "\"$instdir\\uninstall.exe\""
expect_value "$uninstall_key" QuietUninstallString "\"$instdir\\uninstall.exe\" /S"
for key in "$classes\\.bin" 'HKLM\Software\Classes\.bin' 'HKLM\Software\Classes\.cgf'; do
  if w reg query "$key" >/dev/null 2>&1; then fail "$key is registered"; fi
done
expect_value 'HKCU\Environment' Path "$instdir"

menu="C:\\users\\$USER\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\kegkit"
[ "$(w "$as_explorer" shortcut "$menu\\kegkit page.lnk")" = "$instdir\\page\\index.html" ] || fail "the page's shortcut"
[ "$(w "$as_explorer" shortcut "$menu\\kegkit README.lnk")" = "$instdir\\README.txt" ] || fail "the README's shortcut"

# Version and publisher in the properties of every program, the
# uninstaller and the installer itself.
for file in "${programs[@]/%/.exe}" uninstall.exe "Z:$(realpath "$setup" | tr / '\\')"; do
  [[ $file == Z:* ]] || file="$instdir\\$file"
  properties=$(w "$as_explorer" properties "$file") || fail "no version resource in $file"
  for line in "FILEVERSION $version4" "CompanyName: kegkit developers" "ProductName: kegkit" \
              "ProductVersion: $version"; do
    grep -q -x -F "$line" <<<"$properties" || fail "$file's properties lack \"$line\":"$'\n'"$properties"
  done
done

# A console opened now finds the programs on PATH.
mkdir -p "$work/console"
out=$(cd "$work/console" && w cmd /c "kegkit --version" | tr -d '\r') || fail "kegkit --version from PATH failed"
[[ $out == "kegkit $version"* ]] || fail "kegkit --version from PATH: $out"
out=$(cd "$work/console" && w cmd /c kegsplit-2.13 2>&1 | tr -d '\r' || true)
[[ $out == *"usage: kegsplit-2.13 <input.cgf>"* ]] || fail "kegsplit-2.13 from PATH: $out"

# Double-click, or "Extract pictures here" in the menu: an archive in a
# folder with a space and Japanese in its name.
echo "== $name installer: a .cgf opened as Explorer opens it"
games="$work/My Games/ゲーム"
mkdir -p "$games" "$work/reference" "$work/cwd"
build/examples/make_demo "$work/demo" >/dev/null
build/kegkit create -r 2.13 -o "$games/demo.cgf" "$work/demo/demo.manifest" >/dev/null
build/kegkit extract --png -o "$work/reference/demo" "$games/demo.cgf" >/dev/null
open_as_explorer open "Z:${games//\//\\}\\demo.cgf" "$work/cwd"
diff -r "$work/reference/demo" "$games/demo" >/dev/null || fail "the pictures extracted by double-click differ from kegkit extract --png's"
[ -z "$(ls -A "$work/cwd")" ] || fail "the double-click wrote into the current folder: $(ls -A "$work/cwd")"
# The folder menu's "Extract pictures with kegkit" on a game's folder: its
# pictures and events into FOLDER-pictures beside it, as kegkit does with a
# folder dropped on it.
echo "== $name installer: a game folder through Explorer's folder menu"
game="$work/My Games/Demo Game"
mkdir -p "$game" "$work/reference-game/Demo Game"
cp "$games/demo.cgf" "$game/"
build/kegkit events write -o "$game/evinfo.bin" "$work/demo/events.txt" >/dev/null
cp "$game"/* "$work/reference-game/Demo Game/"
build/kegkit "$work/reference-game/Demo Game" </dev/null >/dev/null
[ -f "$work/reference-game/Demo Game-pictures/events/ev01.png" ] || fail "the reference game has no event pictures"
open_as_explorer kegkit.extract "Z:${game//\//\\}" "$work/cwd"
diff -r "$work/reference-game/Demo Game-pictures" "$game-pictures" >/dev/null ||
  fail "the folder menu's pictures differ from those of kegkit given the folder"

echo "== $name installer: silent removal"
w "$dir/uninstall.exe" /S || fail "the uninstaller ended with status $?"
wait_for_removal "$uninstall_key"
# The uninstaller's copy in %TEMP% goes at the next restart.
w wineboot -r >/dev/null 2>&1 || fail "wineboot -r failed"
snapshot "$work/after"
compare_snapshots "$work/fresh" "$work/after"
diff -r "$work/reference/demo" "$games/demo" >/dev/null || fail "the removal touched the extracted pictures"
diff -r "$work/reference-game/Demo Game-pictures" "$game-pictures" >/dev/null || fail "the removal touched the game's pictures"
if [ "$quick" = 1 ]; then
  echo "== $name installer: passed (--quick)"
  exit 0
fi

# --- 2. over a long PATH and another program's file type -------------------
# (wine hands a program at most about 1100 characters of PATH from the
# registry, so the programs on PATH were tried above, without it)
echo "== $name installer: over a PATH of more than 1024 characters and another program's .cgf type"
long_path=$(printf 'C:\\Tools\\tool-%03d\\bin;' $(seq 1 70))
long_path=${long_path%;}
[ ${#long_path} -gt 1024 ] || fail "the PATH made for the test is too short"
w reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null
w reg add "$classes\\.cgf" /ve /d OtherViewer.cgf /f >/dev/null
snapshot "$work/before"
for round in 1 2; do  # the second installation changes nothing
  w "$setup" /S || fail "the installer ended with status $? (installation $round)"
  expect_value 'HKCU\Environment' Path "$long_path;$instdir"
  expect_value "$classes\\.cgf" "" kegkit.cgf
  expect_value "$uninstall_key" PreviousCgfType OtherViewer.cgf
done
w "$dir/uninstall.exe" /S || fail "the uninstaller ended with status $?"
wait_for_removal "$uninstall_key"
w wineboot -r >/dev/null 2>&1 || fail "wineboot -r failed"
snapshot "$work/after-long"
compare_snapshots "$work/before" "$work/after-long"
expect_value 'HKCU\Environment' Path "$long_path"
expect_value "$classes\\.cgf" "" OtherViewer.cgf
w reg delete 'HKCU\Environment' /v Path /f >/dev/null
w reg delete "$classes\\.cgf" /f >/dev/null

# --- 3. for everyone -----------------------------------------------------------
echo "== $name installer: silent install and removal for everyone (/ALLUSERS)"
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path=$(reg_value "$environment" Path)
w "$setup" /S /ALLUSERS || fail "the installer ended with status $? (/ALLUSERS)"
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kegkit'
instdir=$(reg_value "$machine_key" InstallLocation) || fail "no uninstall entry in HKLM"
[ "$instdir" = 'C:\Program Files\kegkit' ] || fail "installed for everyone into $instdir"
dir=$(unix_path "$instdir")
cmp -s "$build/kegkit.exe" "$dir/kegkit.exe" || fail "kegkit.exe (/ALLUSERS) is not the build's"
expect_value 'HKLM\Software\Classes\.cgf' "" kegkit.cgf
expect_value 'HKLM\Software\Classes\kegkit.cgf\shell\open\command' "" "\"$instdir\\kegkit.exe\" \"%1\""
expect_value "$environment" Path "$system_path;$instdir"
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/kegkit/kegkit page.lnk" ] ||
  fail "no page shortcut in the Start menu for everyone"
for key in "$uninstall_key" "$classes\\.cgf"; do
  if w reg query "$key" >/dev/null 2>&1; then fail "/ALLUSERS wrote $key"; fi
done
if reg_value 'HKCU\Environment' Path >/dev/null; then fail "/ALLUSERS wrote the user's PATH"; fi
w "$dir/uninstall.exe" /S || fail "the uninstaller ended with status $? (/ALLUSERS)"
wait_for_removal "$machine_key"
w wineboot -r >/dev/null 2>&1 || fail "wineboot -r failed"
snapshot "$work/after-all"
compare_snapshots "$work/fresh" "$work/after-all"
echo "== $name installer: passed"
