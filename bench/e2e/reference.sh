#!/usr/bin/env bash
# OpenSSL's own AES-256-GCM encryption speed at the sizes the e2e benchmark seals, to read
# beside Seal's figure (same machine, same run). One second per size.
set -euo pipefail
if ! command -v openssl >/dev/null; then
  echo "reference: openssl not installed"
  exit 0
fi
for size in 1024 32768 131072; do
  rate=$(openssl speed -evp aes-256-gcm -bytes "$size" -seconds 1 -mr 2>/dev/null | awk -F: '/^\+F:/ {print $4}')
  if [ -z "$rate" ]; then
    echo "reference: openssl speed gave no figure for $size bytes"
    continue
  fi
  awk -v size="$size" -v rate="$rate" \
    'BEGIN { printf "reference: openssl speed -evp aes-256-gcm, %d bytes: GB/s=%.4g (encrypt only, compare BM_Seal/%d)\n", size, rate / 1e9, size }'
done
