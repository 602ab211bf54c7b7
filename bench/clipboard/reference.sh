#!/usr/bin/env bash
# OpenSSL's own SHA-256 speed on its largest block, to read beside the clipboard tick's figure
# (every tick hashes the picture on the clipboard). One second.
set -euo pipefail
if ! command -v openssl >/dev/null; then
  echo "reference: openssl not installed"
  exit 0
fi
size=16384
rate=$(openssl speed -evp sha256 -bytes "$size" -seconds 1 -mr 2>/dev/null | awk -F: '/^\+F:/ {print $4}')
if [ -z "$rate" ]; then
  echo "reference: openssl speed gave no figure"
  exit 0
fi
awk -v rate="$rate" 'BEGIN { printf "reference: openssl speed -evp sha256, 16384-byte blocks: MB/s=%.5g (compare the ticks'"'"' MB/s)\n", rate / 1e6 }'
