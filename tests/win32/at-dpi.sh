#!/bin/sh
# Runs a Windows test program in a Wine prefix of its own whose screen is set to DPI dots per inch (the
# screen's scale is a setting of the prefix, so each scale needs its own).
# usage: at-dpi.sh DPI PREFIX-FOLDER PROGRAM [ARGUMENTS...]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
dpi=$1
export WINEPREFIX=$2
shift 2
"$root/scripts/wine-run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
"$root/scripts/wine-run" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
  /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
status=0
"$root/scripts/wine-run" "$@" || status=$?
wineserver -k 2>/dev/null || true  # this prefix's server only
exit "$status"
