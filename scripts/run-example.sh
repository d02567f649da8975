#!/usr/bin/env bash
# The product's main job: build the bundle and the command-line tools (scripts/build.sh), then run the
# example plug-in on a generated sine through the command-line VST3 host and write the result as a WAV file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"

bash "$root/scripts/build.sh"
echo "Built into $build"

bundle="$build/ZR TAV Player VST3.vst3"
host="$build/tools/corvel-vst3host"
input="$build/example-in.wav"
output="$build/example-out.wav"

# Two seconds of a stereo 440 Hz sine at -6 dBFS, 32-bit float.
sox -n -r 44100 -c 2 -b 32 -e floating-point "$input" synth 2 sine 440 gain -6
"$host" render "$bundle" --in "$input" --out "$output"
echo "Example input:  $input"
echo "Example output: $output"
