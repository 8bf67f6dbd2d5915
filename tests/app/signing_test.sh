#!/usr/bin/env bash
# The Windows build's signing step, with a throwaway certificate made for this run: the signed
# program and 7-Zip files verify against it, and the program check accepts them; a wrong password
# signs nothing, and a changed byte or an unknown root fails the check.
#   tests/app/signing_test.sh SOURCE_DIR PROGRAM 7Z_EXE 7Z_DLL WORK_DIR
set -euo pipefail
source_dir="$1"
files=("$2" "$3" "$4")
dir="$5"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

make_signer() {  # NAME: NAME.pem, NAME.pfx (password "throwaway-$NAME")
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=Vexa Throwaway Signer $1" \
    -keyout "$1.key" -out "$1.pem" -addext "extendedKeyUsage=codeSigning" \
    -addext "keyUsage=critical,digitalSignature" 2>/dev/null
  openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -out "$1.pfx" -passout "pass:throwaway-$1"
}
make_signer signer
make_signer stranger

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

export VEXA_SIGN_PFX="$dir/signer.pfx"
signed=()
for f in "${files[@]}"; do
  out="$dir/$(basename "$f")"
  VEXA_SIGN_PASSWORD=wrong "$source_dir/scripts/support/sign-windows-file" "$f" "$out" 2>/dev/null &&
    fail "signed with a wrong password"
  [ ! -e "$out" ] || fail "a wrong password left $out behind"
  VEXA_SIGN_PASSWORD=throwaway-signer "$source_dir/scripts/support/sign-windows-file" "$f" "$out"
  osslsigncode verify -CAfile signer.pem -in "$out" >"$out.verify" 2>&1 || fail "osslsigncode verify $out"
  signed+=("$out")
done
compgen -G "$dir/*signing*" >/dev/null && fail "a temporary file of the signing stayed"

VEXA_SIGN_CA="$dir/signer.pem" python3 "$source_dir/scripts/support/check-windows-program" --signatures "${signed[@]}"
VEXA_SIGN_CA="$dir/stranger.pem" python3 "$source_dir/scripts/support/check-windows-program" --signatures "${signed[0]}" \
  2>/dev/null && fail "a signature from an unknown root passed the check"
# Asked to sign, a build whose program is not signed fails the check.
python3 "$source_dir/scripts/support/check-windows-program" --signatures "${files[0]}" 2>/dev/null &&
  fail "an unsigned program passed while VEXA_SIGN_PFX names a certificate"
unset VEXA_SIGN_PFX
python3 "$source_dir/scripts/support/check-windows-program" --signatures "${files[0]}" >/dev/null ||
  fail "an unsigned program failed although no signing was asked for"

# One byte changed in the signed program's code.
cp "${signed[0]}" tampered.exe
python3 - tampered.exe <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[4096] ^= 0xFF
open(sys.argv[1], "wb").write(data)
PY
VEXA_SIGN_CA="$dir/signer.pem" python3 "$source_dir/scripts/support/check-windows-program" --signatures tampered.exe \
  2>/dev/null && fail "a changed program passed the check"
echo "signed and verified: ${signed[*]}"
