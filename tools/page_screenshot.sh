#!/bin/sh
# Draws the page of every value object kind on a virtual X display and saves it as a PNG for review.
# Usage: tools/page_screenshot.sh [BUILD_DIR] [OUTPUT.png]
set -eu
build=${1:-build}
out=${2:-page_screenshot.png}
exec xvfb-run -a "$build/bin/page_screenshot" "$out"
