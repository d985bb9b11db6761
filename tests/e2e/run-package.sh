#!/usr/bin/env bash
# The Windows package as a user gets it: the zip unpacked into a fresh Wine prefix, nothing else running,
# swapforge.exe started alone. Through the real window: the first account is created on the sign-in page
# (the workbench starts its own account service), the recovery code acknowledged, a sliced file imported,
# the queue exported, the history entry and the monitor's "no printer bound" seen, the program quit through
# its button. Afterwards no process of ours is left and nothing listens on the service's port.
#   tests/e2e/run-package.sh ZIP DRIVER        (PACKAGE_KEEP=1 keeps the work folder)
set -uo pipefail

zip=$1
driver=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

[ -f "$zip" ] || { echo "package check: no package at $zip"; exit 1; }
[ -f "$driver" ] || { echo "package check: no driver at $driver"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/swapforge-package.XXXXXX")
shots=$work/shots
mkdir -p "$shots" "$work/slices" "$work/unpacked"
export WINEPREFIX=$work/prefix
xvfb_pid="" exe_pid="" status=1
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() {
  "$wineserver" -k 2>/dev/null
  [ -n "$exe_pid" ] && wait "$exe_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  if [ "$status" -eq 0 ] && [ "${PACKAGE_KEEP:-}" != 1 ]; then
    rm -rf "$work"
  else
    echo "work folder kept: $work (screenshots in $shots)"
  fi
}
trap cleanup EXIT

unzip -q "$zip" -d "$work/unpacked" || exit 1
app=$(find "$work/unpacked" -name swapforge.exe | head -1)
[ -n "$app" ] || { echo "package check: no swapforge.exe in the package"; exit 1; }
folder=$(dirname "$app")
for f in swapforge-cli.exe swapforge-account-service.exe README.txt; do
  [ -f "$folder/$f" ] || { echo "package check: $f is missing from the package"; exit 1; }
done

fifo=$work/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 num <"$fifo" || { echo "the virtual display did not start"; exit 1; }
export DISPLAY=":$num"

n=0
shot() {
  n=$((n + 1))
  xwd -root -silent | convert xwd:- "$(printf '%s/%02d-%s.png' "$shots" "$n" "$1")"
}
win() { printf 'Z:%s' "${1//\//\\}"; }
step() {
  echo "== $*"
  "$root/scripts/wine-run" "$driver" "$@" || { shot failed; exit 1; }
}
ours() { pgrep -af 'swapforge[^/]*\.exe' | grep -v "$(basename "$driver")" || true; }

# The first run makes the prefix.
step slices "$(win "$work/slices")" 1
running=$(ours)
[ -z "$running" ] || { echo "package check: something of ours runs before the start: $running"; exit 1; }

"$root/scripts/wine-run" "$app" >"$work/swapforge.log" 2>&1 &
exe_pid=$!

step wait "创建本机账号"
shot first-run
step set-edit 0 店主
step set-edit 1 "correct horse"
step set-edit 2 "correct horse"
step click "创建本机账号"
step wait "请保存此私密凭证"
shot signed-in
step click "我已保存"

step click "打印队列"
step wait "点击选择或拖入 3MF 文件"
step click "点击选择或拖入 3MF 文件"
step file-dialog
step dialog "$(win "$work/slices")" '"1.3mf"'
step wait "生成 .gcode.3mf"
step click "生成 .gcode.3mf"
step box "换盘成品已生成"
step answer "换盘成品已生成" no
step wait "另存成品"
shot exported

step click "切片日志"
step wait "已导出"
shot history
step click "打印机监控"
step wait "尚未绑定拓竹账号，绑定后即可查看打印机。"
shot monitor

data=$(find "$WINEPREFIX/drive_c/users" -type d -path '*Orvane/Swapforge' | head -1)
port=$(cat "$data/account-service/port" 2>/dev/null)
[ -n "$port" ] || { echo "package check: the local service left no port file under $data"; exit 1; }
echo "the workbench's own account service listened on 127.0.0.1:$port"

step click "退出客户端"
for _ in $(seq 100); do
  kill -0 "$exe_pid" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$exe_pid" 2>/dev/null && { echo "package check: swapforge.exe did not end"; exit 1; }
wait "$exe_pid" 2>/dev/null
exe_pid=""
for _ in $(seq 50); do
  [ -z "$(ours)" ] && break
  sleep 0.2
done
running=$(ours)
[ -z "$running" ] || { echo "package check: left running after the workbench closed: $running"; exit 1; }
if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 1)" "$port" 2>/dev/null; then
  echo "package check: something still listens on port $port"
  exit 1
fi
status=0
echo "package check passed: first account, import, export, history and monitor from the package alone; nothing left running"
