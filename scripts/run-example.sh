#!/usr/bin/env bash
# The product's main job: build everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
echo "Built into $root/build/release"
