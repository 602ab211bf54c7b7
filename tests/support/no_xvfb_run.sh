#!/bin/sh
# Stands in for xvfb-run when it was not installed at configure time: the window test fails
# and says why instead of disappearing from the run.
echo "xvfb-run is not installed (package xvfb, in scripts/packages.txt; ./scripts/test installs it), so this window test cannot run" >&2
exit 1
