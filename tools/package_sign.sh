# Sourced by tools/package.sh when it signs: the shipped binaries signed
# (SHA-256) in place in the kit's staging tree and, as the installer's
# files, in a folder of their own; the installer built again from those
# and signed itself. The debug files are unchanged: they are linked to
# the binaries by their own checksum, not by the binaries' bytes.
# Uses: build, stage, msi (set here to the signed installer), sign_*.

# sign_file IN OUT
sign_file() {
  local args=(sign -h sha256 -certs "$stage/signing-certs.pem" -key "$sign_key" -in "$1" -out "$2")
  [[ -n $sign_pass ]] && args+=(-readpass "$sign_pass")
  [[ -n $sign_timestamp ]] && args+=(-ts "$sign_timestamp")
  osslsigncode "${args[@]}" >"$stage/sign.log" 2>&1 || {
    cat "$stage/sign.log" >&2
    echo "package: signing $1 failed" >&2
    exit 1
  }
}

sign_release() {
  cat "$sign_cert" ${sign_chain:+"$sign_chain"} >"$stage/signing-certs.pem"
  # The installer's own build command, each shipped binary replaced by its
  # signed copy.
  local command=() line file source signed
  mapfile -t command <"$build/packaging/msi-command.txt"
  mkdir -p "$stage/signed"
  for i in "${!command[@]}"; do
    line=${command[$i]}
    [[ ${command[$((i > 0 ? i - 1 : 0))]} == --stage && $i -gt 0 ]] || continue
    file=${line%%=*} source=${line#*=}
    signed=$stage/signed/$file
    mkdir -p "$(dirname "$signed")"
    sign_file "$source" "$signed"
    command[$i]=$file=$signed
    # The kit's copy is the same file as the installer's.
    local copy
    while IFS= read -r -d '' copy; do
      cmp -s "$copy" "$source" && cp "$signed" "$copy"
    done < <(find "$stage/kit" -type f -name "$(basename "$file")" -print0)
  done
  for i in "${!command[@]}"; do
    [[ ${command[$i]} == --out ]] && command[$((i + 1))]=$stage/unsigned.msi
  done
  "${command[@]}" >"$stage/msi.log" 2>&1 || { cat "$stage/msi.log" >&2; echo "package: the installer did not build" >&2; exit 1; }
  msi=$stage/signed.msi
  sign_file "$stage/unsigned.msi" "$msi"
}
