#!/usr/bin/env python3
"""Runs check-layers.py on small trees it makes: clean ones pass, each upward include fails."""

import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layers.py")

# Files every tree holds: each includes only its own layer or those below.
CLEAN = {
    "src/platform/Files.h": "#pragma once\n#include <string>\n",
    "src/core/Module.h": '#include "platform/Files.h"\n#include "core/Other.h"\n',
    "src/datamodel/persistence/ModelState.cpp": '#include "datamodel/Info.h"\n#include "math/Function.h"\n',
    "src/audio/dsp/Fields.h": '#include "datamodel/persistence/ModelState.h"\n',
    "src/audio/plugin/Folders.cpp": '#include "player/Package.h"\n#include "audio/dsp/Fields.h"\n',
    "src/vst3/Plug.cpp": '#include "audio/plugin/Folders.h"\n#include "graphics/Text.h"\n',
    "src/vst3/ProductEntry.cpp": '#include "player/Package.h"\n',
    "tests/core/ModuleTest.cpp": '#include "core/Module.h"\n#include "support/TextHelpers.h"\n',
}

# The modules of that tree as CMakeLists.txt declares them; math and graphics have no sources.
MODULES = """corvel_add_module(platform     src/platform)
corvel_add_module(core         src/core         DEPENDS platform)
corvel_add_module(datamodel    src/datamodel)
corvel_add_module(audio_dsp    src/audio/dsp    DEPENDS datamodel)
corvel_add_module(player       src/player)
corvel_add_module(audio_plugin src/audio/plugin DEPENDS audio_dsp player)
corvel_add_module(vst3         src/vst3         DEPENDS audio_plugin player)
"""

# Files added to the clean tree, whether the check must then pass, and the file a failure names.
CASES = [
    ("nothing added", {}, True, None),
    ("core includes the data model", {"src/core/Bad.cpp": '#include "core/Module.h"\n#include "datamodel/Info.h"\n'},
     False, "src/core/Bad.cpp"),
    ("serialization includes the persistence part",
     {"src/serialization/Bad.h": '  #  include "datamodel/persistence/ModelState.h"\n'}, False, "src/serialization/Bad.h"),
    ("dsp includes the plug-in", {"src/audio/dsp/Bad.h": '#include "audio/plugin/Folders.h"\n'}, False, "src/audio/dsp/Bad.h"),
    ("the player includes the plug-in", {"src/player/Entry.h": '#include "audio/plugin/Folders.h"\n'}, False,
     "src/player/Entry.h"),
    ("scripting includes the player", {"src/scripting/Engine.cpp": "#include <player/Package.h>\n"}, False,
     "src/scripting/Engine.cpp"),
    ("the wrapper knows the product outside its entry file", {"src/vst3/Factory.cpp": '#include "player/Package.h"\n'},
     False, "src/vst3/Factory.cpp"),
    ("the skin controls include the skin engine", {"src/skincontrols/Knob.cpp": '#include "appengine/Skin.h"\n'}, False,
     "src/skincontrols/Knob.cpp"),
    ("a folder in no layer", {"src/newmodule/Thing.cpp": '#include "core/Module.h"\n'}, False, "src/newmodule/Thing.cpp"),
    ("a test includes above its layer", {"tests/core/BadTest.cpp": '#include "vst3/Plug.h"\n'}, False,
     "tests/core/BadTest.cpp"),
    ("a test of a folder in no layer", {"tests/support/Helper.h": '#include "vst3/Plug.h"\n'}, True, None),
    ("a commented include", {"src/core/Note.h": '// #include "vst3/Plug.h" is what must not be written\n'}, True, None),
    ("declared modules", {"CMakeLists.txt": MODULES}, True, None),
    ("a module includes one it does not declare",
     {"CMakeLists.txt": MODULES.replace("DEPENDS audio_dsp player", "DEPENDS player")}, False,
     "src/audio/plugin/Folders.cpp"),
    ("a folder of more sources than the layout keeps",
     {f"tests/core/Case{i}Test.cpp": '#include "core/Module.h"\n' for i in range(51)}, False, "tests/core"),
    ("a folder of as many sources as the layout keeps",
     {f"src/core/Part{i}.h": "#pragma once\n" for i in range(49)}, True, None),
    ("a source longer than the layout keeps", {"src/core/Long.cpp": "int x;\n" * 1001}, False, "src/core/Long.cpp"),
    ("a module declares one above it",
     {"CMakeLists.txt": MODULES.replace("src/core         DEPENDS platform", "src/core DEPENDS platform datamodel")},
     False, "CMakeLists.txt"),
]


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as file:
        file.write(text)


def main():
    failures = 0
    for name, added, passes, named_path in CASES:
        with tempfile.TemporaryDirectory(prefix="check-layers-") as root:
            for path, text in {**CLEAN, **added}.items():
                write(root, path, text)
            result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
            passed = result.returncode == 0
            # A failure names the file that goes up, with its line.
            named = passes or any(line.startswith(f"{named_path}:") for line in result.stderr.splitlines())
            if passed != passes or (not passes and result.returncode != 1) or not named:
                failures += 1
                print(f"FAIL {name}: exit {result.returncode}\n{result.stdout}{result.stderr}")
            else:
                print(f"ok   {name}")

    # The checkout itself keeps to the order.
    result = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
    if result.returncode != 0:
        failures += 1
        print(f"FAIL the checkout:\n{result.stderr}")
    else:
        print("ok   the checkout")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
