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

# Two seconds of a stereo 220 Hz sawtooth at -6 dBFS, 32-bit float: its harmonics reach far up, so
# that a low-pass filter is heard.
sox -n -r 44100 -c 2 -b 32 -e floating-point "$input" synth 2 sawtooth 220 gain -6
# At its defaults (0 dB, the cutoff at 20 kHz) the example changes nothing one hears: it runs with the
# settings of its "Dark" preset.
"$host" render "$bundle" --in "$input" --out "$output" --set-plain Gain=3 --set-plain Cutoff=43.37

# The RMS level of a file, or of the difference of two, in dBFS.
level() { sox "$@" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }
echo "Settings: Gain +3 dB, Filter On, Cutoff 43.37 % (a low-pass at 400 Hz), as the \"Dark\" preset"
echo "Example input:  $input (RMS $(level "$input") dBFS)"
echo "Example output: $output (RMS $(level "$output") dBFS)"
echo "What the plug-in changed (output minus input): RMS $(level -m -v 1 "$output" -v -1 "$input") dBFS"
