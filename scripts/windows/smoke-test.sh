#!/usr/bin/env bash
# Installs the Windows package silently under Wine and runs the installed kalvet.exe for real on
# an X server: it opens the register from a throwaway MariaDB server of this machine, exports
# REPORT.xlsx, and is closed by "Закрыть". The report is then read back cell by cell against the
# database, and the program must have ended with exit code 0.
#   scripts/windows/smoke-test.sh OUTDIR     (OUTDIR as made by scripts/windows/package.sh)
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$(cd "$1" && pwd)
# shellcheck source=scripts/windows/common.sh
source "$root/scripts/windows/common.sh"
setup=$(ls "$out"/kalvet-setup-*.exe | head -1)

work=$(mktemp -d /tmp/kalvet-smoke-XXXXXX)
server="$work/db"
cleanup() {
  wineserver -k 2>/dev/null || true
  "$root/scripts/dbserver.sh" stop "$server" >/dev/null 2>&1 || true
  [ -n "${windows_xvfb_pid:-}" ] && kill "$windows_xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "smoke test: $*" >&2
  # What the screen showed, to tell a start-up box from a program that did not start.
  if [ -n "${DISPLAY:-}" ]; then
    local w
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      echo "  visible window: $(xdotool getwindowname "$w")" >&2
    done
  fi
  exit 1
}

# A Wine prefix of its own, whose drive D: is a folder of the test: the installer's default
# folder d:\MyPrograms\Kalvet lands there.
windows_wine_prefix "$work/wine"
mkdir -p "$work/d"
ln -s "$work/d" "$WINEPREFIX/dosdevices/d:"

echo "smoke test: installing $(basename "$setup") silently" >&2
wine "$setup" /S
wineserver -w
installed="$work/d/MyPrograms/Kalvet"
for f in kalvet.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libmariadb.dll plugins/platforms/qwindows.dll \
         Instruction.docx tablica.txt SPISO.xlsx uninstall.exe; do
  [ -f "$installed/$f" ] || fail "the installer did not install $f"
done

# The register: a few rows in every branch, Cyrillic texts, dates and NULLs among them.
"$root/scripts/dbserver.sh" start "$server" >/dev/null
admin=(mariadb --defaults-file="$server/admin.cnf" orvik)
"${admin[@]}" <<'SQL'
INSERT INTO spisok (FIO, POL, DAY_R, MONTH_R, YEAR_R, PLACE_R, DAY_IN, MONTH_IN, YEAR_IN,
  DEESPOSOBNOST_BEFORE, DOGOVOR_N, PASPORT, PASPORT_KOGDA, FILIAL, SOB_DATE_LAST, YEAR_OUT,
  RES_SUD_DATE)
VALUES
 ('Иванов Иван Иванович', 'м', 5, 3, 1950, 'г. Липецк', 1, 2, 2020, 'да', '0012',
  '42 01 123456', '2001-01-01', 'СО-1', '', '', NULL),
 ('Петрова Анна Сергеевна', 'ж', 17, 11, 1962, 'с. Ёлкино', 9, 9, 2019, '', 'Д-7', '', NULL,
  'СО-2', '12.2020', '2023', '2022-06-30'),
 ('Ёжиков Пётр', 'м', 1, 1, 1940, '"Кавычки" и \'апостроф\'', 2, 2, 2002, '', '', '', NULL,
  'ШО', '', '', NULL);
SQL

# The operator's folder, with Cyrillic letters and blanks, as on the institution's desktops.
folder="$work/d/Оператор/Мои документы/Реестр"
mkdir -p "$folder"
cp "$installed/tablica.txt" "$installed/SPISO.xlsx" "$folder/"
# Windows programs reach the server over TCP.
cp "$server/kalvet-tcp.cnf" "$folder/kalvet.cnf"
# The spreadsheet program of this desktop: a command that takes the report and ends.
wine reg add 'HKCU\Software\Classes\.xlsx' /ve /d Kalvet.Smoke.Sheet /f >/dev/null
wine reg add 'HKCU\Software\Classes\Kalvet.Smoke.Sheet\shell\open\command' /ve \
  /d 'C:\windows\system32\cmd.exe /c exit 0 "%1"' /f >/dev/null
wineserver -w

windows_start_xvfb

echo "smoke test: starting the installed kalvet.exe" >&2
(cd "$folder" && LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 wine "$installed/kalvet.exe"; echo $? >"$work/exit-code") &
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Реестр ORVIK' | head -1) \
  || fail "the main window did not appear"
sleep 3
# The window stands where it is laid out; without a window manager Wine keeps room for the
# frame above the client area.
eval "$(xdotool getwindowgeometry --shell "$window")"
client_x=$X
client_y=$Y
click() { xdotool mousemove "$((client_x + $1))" "$((client_y + $2))" click 1; }
press() { xdotool key --clearmodifiers "$1"; }

click 53 22 # "Открыть"
sleep 3
click 973 22 # "Экспорт в EXCEL"
for _ in $(seq 1 60); do [ -f "$folder/REPORT.xlsx" ] && break; sleep 0.5; done
[ -f "$folder/REPORT.xlsx" ] || fail "no REPORT.xlsx after the export"
sleep 3
press Return # "Не забудьте сохранить отчет!"
sleep 2
import -window root "$work/screen.png" 2>/dev/null || true
click 141 22 # "Закрыть"
for _ in $(seq 1 60); do [ -f "$work/exit-code" ] && break; sleep 0.5; done
[ -f "$work/exit-code" ] || fail "the program did not end after Закрыть"
[ "$(cat "$work/exit-code")" = 0 ] || fail "the program ended with exit code $(cat "$work/exit-code")"

/usr/bin/python3 "$root/scripts/windows/check_report.py" "$folder/REPORT.xlsx" "$server/admin.cnf" \
  || fail "the report does not hold the register"
echo "smoke test: passed (installed, opened, exported, read back, closed with code 0)" >&2
