#!/usr/bin/env python3
"""Fails when a source includes a module above its own layer.

Every folder of src/ belongs to one layer of LAYERS (lowest first); a file may include its own
layer and those below. tests/<folder>/ mirrors src/ and is held to the same rule. A folder of src/
that no layer names is an error too, so that a new module is placed in the order when it is added.
Where the checkout's CMakeLists.txt declares modules (corvel_add_module(name folder DEPENDS ...)),
every dependency goes down the layers and a module includes only the modules it declares.

The layout's sizes hold too: no folder of src/, tests/, tools/, bench/ or fuzz/ holds more than
MAX_FOLDER_SOURCES sources directly, and no source passes MAX_SOURCE_LINES lines; the largest
folder is named when all is well.

Usage: check-layers.py [ROOT]   (ROOT: the checkout, by default the one holding this script)
"""

import os
import re
import sys

# The order of DESIGN.md's Layout; one entry per layer, the folders below src/ that make it up.
LAYERS = [
    ["platform"],
    ["core"],
    ["vst3/interfaces"],  # the VST3 binary interfaces, which the wrapper and hosting share
    ["serialization"],
    ["math"],
    ["datamodel"],  # with its persistence part, datamodel/persistence
    ["audio/dsp"],
    ["scripting"],
    ["graphics"],
    ["gui"],
    ["skincontrols"],  # the skin controls, between the GUI kit and the skin engine
    ["appengine", "AppEngine"],  # the skin parser, model and factory
    ["appengine/script"],  # the skin script engine and its bindings, above the model it binds
    ["appengine/ui"],  # the skin's user interface, which runs the skin's scripts
    ["player"],
    ["audio/plugin"],  # with its model, its skin GUI and its settings dialogs
    ["audio/pluginhost"],  # hosting of other plug-ins, with vst2/ and vst3/
    ["vst3"],
]

# A wrapper knows the product it wraps through one entry file only: (wrapper folder, product
# folder) -> the one file of the wrapper that may include the product.
ENTRY_FILES = {
    ("vst3", "player"): "vst3/ProductEntry.cpp",
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".cc", ".inl")
# DESIGN.md's Layout: a folder past this is sorted into folders by role; a source past that is split.
MAX_FOLDER_SOURCES = 50
MAX_SOURCE_LINES = 1000
SIZED_TREES = ("src", "tests", "tools", "bench", "fuzz")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def layer_of(path):
    """The layer (index into LAYERS) of a path relative to src/, or None when no layer holds it."""
    best = None
    best_length = -1
    for index, folders in enumerate(LAYERS):
        for folder in folders:
            if (path == folder or path.startswith(folder + "/")) and len(folder) > best_length:
                best, best_length = index, len(folder)
    return best


def layer_name(index):
    return LAYERS[index][0]


def check_tree(root, tree, strict, problems):
    """Checks every source below root/tree; strict: a folder outside every layer is an error."""
    base = os.path.join(root, tree)
    if not os.path.isdir(base):
        return
    for folder, _, files in sorted(os.walk(base)):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, base).replace(os.sep, "/")
            own = layer_of(relative)
            if own is None:
                if strict and "/" in relative:
                    problems.append(f"{tree}/{relative}: its folder is in no layer (add it to LAYERS)")
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    included = layer_of(match.group(1))
                    if tree == "src" and included is not None:
                        entry = ENTRY_FILES.get((layer_name(own), layer_name(included)))
                        if entry is not None and relative != entry:
                            problems.append(f"{tree}/{relative}:{number}: only {entry} may include "
                                            f"\"{match.group(1)}\" of the wrapped product")
                    if included is not None and included > own:
                        problems.append(
                            f"{tree}/{relative}:{number}: {layer_name(own)} (layer {own + 1}) includes "
                            f"\"{match.group(1)}\" of {layer_name(included)} (layer {included + 1})")


MODULE_CALL = re.compile(r"^\s*corvel_add_module\(([^)]*)\)", re.MULTILINE)


def check_modules(root, problems):
    """Checks the modules declared in root/CMakeLists.txt against the layers and their includes."""
    path = os.path.join(root, "CMakeLists.txt")
    if not os.path.isfile(path):
        return
    with open(path, encoding="utf-8") as file:
        text = file.read()
    modules = {}  # name: (folder below src/, declared dependencies, line)
    for match in MODULE_CALL.finditer(text):
        words = match.group(1).split()
        if len(words) < 2 or not words[1].startswith("src/"):
            continue
        depends = words[words.index("DEPENDS") + 1:] if "DEPENDS" in words else []
        line = text.count("\n", 0, match.start()) + 1
        modules[words[0]] = (words[1][len("src/"):], depends, line)

    for name, (folder, depends, line) in modules.items():
        own = layer_of(folder)
        if own is None:
            problems.append(f"CMakeLists.txt:{line}: module {name} (src/{folder}) is in no layer")
            continue
        for dependency in depends:
            if dependency not in modules:
                problems.append(f"CMakeLists.txt:{line}: module {name} depends on {dependency}, which is not declared")
            elif dependency == name or layer_of(modules[dependency][0]) > own:
                problems.append(f"CMakeLists.txt:{line}: module {name} (layer {own + 1}) depends on "
                                f"{dependency} (layer {layer_of(modules[dependency][0]) + 1})")

    def module_of(included):
        best, length = None, -1
        for name, (folder, _, _) in modules.items():
            if (included == folder or included.startswith(folder + "/")) and len(folder) > length:
                best, length = name, len(folder)
        return best

    for name, (folder, depends, _) in sorted(modules.items()):
        base = os.path.join(root, "src", folder)
        for directory, _, files in sorted(os.walk(base)):
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                source_path = os.path.join(directory, file_name)
                # A file of a module nested in this one's folder answers to that module.
                relative = os.path.relpath(source_path, os.path.join(root, "src")).replace(os.sep, "/")
                if module_of(relative) != name:
                    continue
                with open(source_path, encoding="utf-8", errors="replace") as source:
                    for number, line_text in enumerate(source, 1):
                        match = INCLUDE.match(line_text)
                        if not match:
                            continue
                        target = module_of(match.group(1))
                        if target is not None and target != name and target not in depends:
                            problems.append(f"src/{relative}:{number}: module {name} includes \"{match.group(1)}\" "
                                            f"of {target}, which its DEPENDS does not name")


def check_sizes(root, problems):
    """Checks the folders' and sources' sizes; answers the largest folder and its count of sources."""
    largest = (None, 0)
    for tree in SIZED_TREES:
        base = os.path.join(root, tree)
        for folder, _, files in sorted(os.walk(base)):
            sources = [name for name in sorted(files) if name.endswith(SOURCE_SUFFIXES)]
            relative = os.path.relpath(folder, root).replace(os.sep, "/")
            if len(sources) > largest[1]:
                largest = (relative, len(sources))
            if len(sources) > MAX_FOLDER_SOURCES:
                problems.append(f"{relative}: {len(sources)} sources directly, past the {MAX_FOLDER_SOURCES} a "
                                f"folder holds (sort them into folders by role)")
            for name in sources:
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as source:
                    lines = sum(1 for _ in source)
                if lines > MAX_SOURCE_LINES:
                    problems.append(f"{relative}/{name}: {lines} lines, past the {MAX_SOURCE_LINES} a source holds")
    return largest


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if not os.path.isdir(os.path.join(root, "src")):
        print(f"check-layers: no src folder in {root}", file=sys.stderr)
        return 2
    problems = []
    check_tree(root, "src", True, problems)
    check_tree(root, "tests", False, problems)
    check_modules(root, problems)
    largest, count = check_sizes(root, problems)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} problem(s) with the layer order or the layout's sizes", file=sys.stderr)
        return 1
    print("check-layers: every include goes down the layers" +
          (f"; the largest folder, {largest}, holds {count} sources" if largest else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
