#!/bin/sh
# Signed copies of the test components, made fresh with certificates of
# this run: a root the tests trust in the prefix, a root nobody trusts,
# and three code-signing certificates under them.
#   make_signed.sh OUT CANDIDATES SAMPLE_DLL
# OUT gets the certificates (*.pem, root.der), each signer's SHA-256
# thumbprint (*.sha256, upper-case hex) and the signed files.
set -eu
out=$1 candidates=$(cd "$2" && pwd) sample=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
rm -rf "$out"
mkdir -p "$out"
cd "$out"

root() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -keyout "$1.key" -out "$1.pem" \
    -subj "$2" -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
signer() {  # name subject root
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
  printf 'basicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 30 -sha256 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  cat "$1.pem" "$3.pem" > "$1.chain.pem"
  openssl x509 -in "$1.pem" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' > "$1.sha256"
}
sign() {  # signer in out
  osslsigncode sign -certs "$1.chain.pem" -key "$1.key" -h sha256 -in "$2" -out "$3" >/dev/null
}

root root "/O=Qarnith Tests/CN=Trust Test Root"
root otherroot "/O=Qarnith Tests/CN=Trust Test Other Root"
openssl x509 -in root.pem -outform DER -out root.der
signer publisher "/O=Qarnith Tests/CN=Trust Test Publisher" root
signer stranger "/O=Qarnith Tests/CN=Trust Test Stranger" root
signer outsider "/O=Qarnith Tests/CN=Trust Test Outsider" otherroot

cp "$candidates/inrange.dll" unsigned.dll
sign outsider "$candidates/inrange.dll" untrusted.dll
sign stranger "$candidates/inrange.dll" unnamed.dll
sign publisher "$candidates/inrange.dll" valid.dll
sign publisher "$candidates/toonew.dll" toonew.dll
sign publisher "$sample" sample.dll
# One byte of the declared description changed after signing: the rule
# still takes it, the digest no longer holds.
sign publisher "$candidates/inrange.dll" changed.dll
LC_ALL=C sed -i 's/desc=candidate/desc=candidatX/' changed.dll
cmp -s valid.dll changed.dll && { echo "make_signed: changed.dll is unchanged" >&2; exit 1; }

# The host's own check agrees with what the tests expect under Wine.
for f in valid.dll toonew.dll sample.dll unnamed.dll; do
  osslsigncode verify -CAfile root.pem "$f" >/dev/null || { echo "make_signed: $f does not verify" >&2; exit 1; }
done
if osslsigncode verify -CAfile root.pem changed.dll >/dev/null 2>&1; then
  echo "make_signed: changed.dll verifies" >&2; exit 1
fi
if osslsigncode verify -CAfile root.pem untrusted.dll >/dev/null 2>&1; then
  echo "make_signed: untrusted.dll verifies against the trusted root" >&2; exit 1
fi
if osslsigncode verify -CAfile root.pem unsigned.dll >/dev/null 2>&1; then
  echo "make_signed: unsigned.dll verifies" >&2; exit 1
fi
