#!/usr/bin/env bash
# The whole workflow in the real window under Wine, played from outside like a user: the local account
# service on a loopback port, swapforge_e2e.exe (the program built for that port) in a fresh Wine prefix on
# its own virtual display, and swapforge_e2e_driver.exe typing, pressing buttons and answering dialogs.
# Sign in, import two sliced files through the import button and its file dialog, change a repeat count,
# export, answer the open question with No, save the output through the result page's link, check the file.
# A screenshot is taken at each step. Exit 77 (skipped) when the Windows build or the port is not there.
#   tests/e2e/run-e2e.sh SERVICE WINDOWS_BIN PORT        (E2E_KEEP=1 keeps the work folder)
set -uo pipefail

service=$1
winbin=$2
port=$3
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exe=$winbin/swapforge_e2e.exe
driver=$winbin/swapforge_e2e_driver.exe

skip() { echo "e2e skipped: $*"; exit 77; }
[ -f "$exe" ] && [ -f "$driver" ] || skip "no Windows build of swapforge_e2e in $winbin"
[ -x "$service" ] || skip "no account service at $service"
for tool in Xvfb xwd xwininfo xdotool convert python3; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
listening() { python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 1)" "$1" 2>/dev/null; }
listening "$port" &&
  skip "port $port is in use"

work=$(mktemp -d "${TMPDIR:-/tmp}/swapforge-e2e.XXXXXX")
shots=$work/shots
mkdir -p "$shots" "$work/slices" "$work/out"
export WINEPREFIX=$work/prefix

service_pid="" xvfb_pid="" exe_pid="" status=1
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() {
  [ -n "$exe_pid" ] && "$wineserver" -k 2>/dev/null
  [ -n "$exe_pid" ] && wait "$exe_pid" 2>/dev/null
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  if [ "$status" -eq 0 ] && [ "${E2E_KEEP:-}" != 1 ]; then
    rm -rf "$work"
  else
    echo "work folder kept: $work (screenshots in $shots)"
  fi
}
trap cleanup EXIT

# Its own display, so the screenshots show this program alone.
fifo=$work/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 num <"$fifo" || { echo "the virtual display did not start"; exit 1; }
export DISPLAY=":$num"

n=0
shot() {
  n=$((n + 1))
  local file
  file=$(printf '%s/%02d-%s.png' "$shots" "$n" "$1")
  xwd -root -silent | convert xwd:- "$file"
  last=$file
  echo "  screenshot $(basename "$file")"
}
# A screenshot with a dialog (by its title) on top: the root window's image leaves Wine's dialogs black, so
# the dialog's own X window is drawn over it at its place.
dialog_shot() {
  shot "$1"
  local id x y
  id=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | tail -n 1)
  [ -n "$id" ] || return 0
  read -r x y < <(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}')
  xwd -id "$id" -silent | convert "$last" xwd:- -geometry "+$x+$y" -composite "$last"
}
win() { printf 'Z:%s' "${1//\//\\}"; }
drive() { "$root/scripts/wine-run" "$driver" "$@"; }
step() {
  echo "== $*"
  drive "$@" || { shot failed; exit 1; }
}

# The account service with one user.
"$service" add-user --data "$work/service" --hash-cost minimal alice <<<"correct horse" >/dev/null ||
  { echo "add-user failed"; exit 1; }
"$service" serve --listen "127.0.0.1:$port" --data "$work/service" --hash-cost minimal >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 200); do
  listening "$port" && break
  if ! kill -0 "$service_pid" 2>/dev/null; then
    service_pid=""
    cat "$work/service.log"
    status=0
    skip "the account service could not listen on port $port"
  fi
  sleep 0.1
done
listening "$port" || { echo "the account service did not start listening"; exit 1; }

# The first run makes the prefix; the fixture slices are written by the driver (the same zip writer as the
# unit tests).
step slices "$(win "$work/slices")" 2

"$root/scripts/wine-run" "$exe" >"$work/swapforge.log" 2>&1 &
exe_pid=$!

step wait "登录"
shot signin
step set-edit 0 alice
step set-edit 1 "correct horse"
shot typed
step click "登录"
step wait "打印队列"
shot signed-in

step click "打印队列"
step wait "点击选择或拖入 3MF 文件"
shot queue-empty
step click "点击选择或拖入 3MF 文件"
step file-dialog
dialog_shot import-dialog "导入切片"
step dialog "$(win "$work/slices")" '"1.3mf" "2.3mf"'
step wait "生成 .gcode.3mf"
step wait-count "≡ " 2
shot queue-imported

step replace-edit 1 2
shot copies-typed
step click "保存"
step wait-edit 2
shot copies-saved

step click "生成 .gcode.3mf"
step box "换盘成品已生成"
dialog_shot open-question "栎舟工作台"
step answer "换盘成品已生成" no
step wait "另存成品"
shot result

step click "另存成品"
step file-dialog
dialog_shot save-dialog "保存到电脑"
step dialog "$(win "$work/out/成品.gcode.3mf")"
step box "文件已保存。"
dialog_shot saved "栎舟工作台"
step answer "文件已保存。" ok
step wait "另存成品"

echo "== check the saved file"
python3 - "$work/out/成品.gcode.3mf" <<'EOF' || { shot failed; exit 1; }
import hashlib, re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
plates = [n for n in names if re.fullmatch(r"Metadata/plate_\d+\.gcode", n)]
assert len(plates) == 1, f"plates: {plates}"
program = z.read(plates[0])
md5 = z.read(plates[0] + ".md5").decode().strip()
assert md5.lower() == hashlib.md5(program).hexdigest(), f"md5 {md5} does not match"
print(f"one plate ({plates[0]}, {len(program)} bytes), MD5 companion matches")
EOF
status=0
echo "e2e passed"
