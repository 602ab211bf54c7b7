#!/usr/bin/env bash
# OpenSSL's own AES-256-GCM sealing speed at the sizes the e2e benchmark seals, to read beside
# BM_Seal and BM_SealIntoLinkLayout of the same size (same machine, same run). `-aead` makes it
# seal message by message as the link does (a fresh nonce, the additional data, the text, the
# tag), not stream one long text. Both sides divide by CPU time: openssl speed by the process's
# user time (its default), our benchmarks by the thread's CPU time (theirs). One second a size.
set -euo pipefail
if ! command -v openssl >/dev/null; then
  echo "reference: openssl not installed"
  exit 0
fi
# Each size with the benchmark of ours that seals it.
for pair in 1024:BM_Seal 8192:BM_SealIntoLinkLayout 32768:BM_Seal 65536:BM_SealIntoLinkLayout \
            131072:BM_Seal 1048576:BM_SealIntoLinkLayout; do
  size=${pair%%:*}
  ours=${pair#*:}
  rate=$(openssl speed -aead -evp aes-256-gcm -bytes "$size" -seconds 1 -mr 2>/dev/null | awk -F: '/^\+F:/ {print $4}')
  if [ -z "$rate" ]; then
    echo "reference: openssl speed gave no figure for $size bytes"
    continue
  fi
  awk -v size="$size" -v rate="$rate" -v ours="$ours" \
    'BEGIN { printf "reference: openssl speed -aead -evp aes-256-gcm, %d bytes: GB/s=%.4g (compare %s/%d)\n", size, rate / 1e9, ours, size }'
done
