#!/usr/bin/env bash
# Runs nivsig_wine_check.exe against the 64-bit nivsig.dll under Wine, with PE files
# signed at test time by a certificate made with OpenSSL and osslsigncode.
#   run-wine-test.sh WORK_DIR CHECK_EXE NIVSIG_DLL
# Exit status: 0 passed, 1 failed, 77 skipped (the reason is printed).
set -euo pipefail

work=$1 check_exe=$2 dll=$3
signer="Orvane Test Signer"
skip() { echo "SKIPPED: $*"; exit 77; }

wine_loader=""
for candidate in wine64 /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
  if command -v "$candidate" >/dev/null 2>&1; then wine_loader=$(command -v "$candidate"); break; fi
done
[ -n "$wine_loader" ] || skip "wine64 is not installed"
command -v openssl >/dev/null || skip "openssl is not installed"
command -v osslsigncode >/dev/null || skip "osslsigncode is not installed"

rm -rf "$work/files"
mkdir -p "$work/files"
# A private prefix under the build tree; no display, no Mono/Gecko installers, no debug noise.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER="$wine_loader"
unset DISPLAY WAYLAND_DISPLAY
if ! probe=$(timeout 180 "$wine_loader" cmd.exe /c echo wine-ready 2>&1) || [[ $probe != *wine-ready* ]]; then
  skip "Wine cannot start on this machine: ${probe:-no output}"
fi

# The program and the DLL side by side, so Windows' loader finds the DLL next to the program.
cp "$check_exe" "$work/files/nivsig_wine_check.exe"
cp "$dll" "$work/files/nivsig.dll"
cp "$check_exe" "$work/files/unsigned.exe"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$signer" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/files/signer.key" -out "$work/files/signer.pem" 2>/dev/null
osslsigncode sign -certs "$work/files/signer.pem" -key "$work/files/signer.key" \
  -in "$check_exe" -out "$work/files/signed.exe" >/dev/null

# Drive Z: is the Unix root in every Wine prefix.
windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
signed=$(windows_path "$work/files/signed.exe")
unsigned=$(windows_path "$work/files/unsigned.exe")

status=0
output=$(cd "$work/files" && timeout 90 "$wine_loader" nivsig_wine_check.exe "$signed" "$unsigned" "$signer" 2>&1) || status=$?
output=${output//$'\r'/}
echo "$output"
[ $status -eq 0 ] || { echo "nivsig_wine_check.exe failed with status $status"; exit 1; }

# The JNI entry's two lines, printed by the DLL itself.
for line in "Path: $signed" "Common Name: $signer" "Common Name: (none)"; do
  grep -qxF -- "$line" <<<"$output" || { echo "missing printed line: $line"; exit 1; }
done
echo "Wine test passed"
