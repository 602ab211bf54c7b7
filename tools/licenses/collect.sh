#!/usr/bin/env bash
# Copies the licence notices of the open-source components the program ships into
# src/brand/licenses/, from the Debian packages the build uses: each package's copyright file,
# followed by the full text of the common licence it only refers to. Run by hand when a
# dependency is added; the output is committed and embedded in the program's licences page.
set -euo pipefail
out="$(cd "$(dirname "$0")/../.." && pwd)/src/brand/licenses"
mkdir -p "$out"
doc=/usr/share/doc
common=/usr/share/common-licenses
# name of the file, package, and the common licence to append ("" for none)
while read -r name package licence; do
  {
    cat "$doc/$package/copyright"
    if [ "$licence" != "-" ]; then
      printf '\n----- Full text of %s -----\n\n' "$licence"
      cat "$common/$licence"
    fi
  } > "$out/$name.txt"
done <<'LIST'
imgui libimgui-dev -
glfw libglfw3 -
nlohmann-json nlohmann-json3-dev -
openssl libssl3 Apache-2.0
curl libcurl4 -
libjpeg-turbo libturbojpeg0 -
stb libstb0 -
openh264 libopenh264-7 -
libfuse libfuse2 LGPL-2.1
pugixml libpugixml1v5 -
tl-expected libexpected-dev CC0-1.0
LIST
ls -l "$out"
