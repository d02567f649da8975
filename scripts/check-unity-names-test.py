#!/usr/bin/env python3
"""Runs check-unity-names.py on small build folders it makes: each batch of two sources either
passes, or fails naming the name and both sources."""

import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-unity-names.py")

# The fault clang found in a batch GCC compiled: a namespace alias, and a type alias of the same
# name that a using-directive brings into the same namespace.
ALIAS_AND_DIRECTIVE = (
    "namespace Corvel::AppEngine {\nnamespace W = GUI::Windows;\nvoid Paint() { W::Invalidate(); }\n}\n",
    "namespace Corvel::AppEngine {\nnamespace Detail {\nusing W = CSubSkinWidget;\n}\nusing namespace Detail;\n}\n",
)

# (what the case is, the two sources of one batch, the name a failure reports or None to pass)
CASES = [
    ("names of their own", ("namespace {\nconstexpr int kRows = 2;\n}\n", "namespace {\nconstexpr int kColumns = 3;\n}\n"),
     None),
    ("an alias and a type alias seen through a using-directive", ALIAS_AND_DIRECTIVE, "W"),
    ("one constant in two anonymous namespaces", ("namespace A {\nnamespace {\nconst char* kTool = \"a\";\n}\n}\n",
                                                  "namespace A {\nnamespace {\nconst char* kTool = \"b\";\n}\n}\n"), "kTool"),
    ("a static variable and a static function", ("static int Count = 0;\n", "static int Count() { return 1; }\n"), "Count"),
    ("two classes, one brought in by a using-directive at file scope",
     ("namespace HelpersA {\nstruct CFixture {};\n}\nusing namespace HelpersA;\n",
      "namespace {\nstruct CFixture final : Base {\n  int value;\n};\n}\n"), "CFixture"),
    ("the second constant of one declaration", ("namespace {\nconstexpr int kRed = 0xFF0000, kGreen = 0x00FF00;\n}\n",
                                                 "namespace {\nconstexpr int kGreen = 2;\n}\n"), "kGreen"),
    ("a macro defined differently", ("#define KIND 1\n", "#define KIND \\\n  2\n"), "KIND"),
    ("an enumerator of an unscoped enumeration", ("namespace {\nenum { kLeft, kRight };\n}\n",
                                                   "namespace {\nconstexpr int kRight = 1;\n}\n"), "kRight"),
    ("namesakes in namespaces that never meet",
     ("namespace TestsA {\nconstexpr int kRed = 1;\nstruct CSkin {};\n}\n",
      "namespace TestsB {\nconstexpr int kRed = 1;\nstruct CSkin {};\n}\n"), None),
    ("one alias and one macro written alike", ("namespace fs = std::filesystem;\n#define TWICE(x) ((x) * 2)\n",
                                               "namespace fs = std::filesystem;\n#define TWICE(x)  ((x) * 2)\n"), None),
    ("overloads of a file's own function", ("namespace {\nvoid Choose(CCombo& combo, int index) {}\n}\n",
                                            "namespace {\nvoid Choose(CTabs& tabs, int index) {}\n}\n"), None),
    ("names of functions, classes and tests, and what comments and texts say",
     ("void CWidget::Paint() {\n  const int kLocal = 1;\n  using W = int;\n}\nclass CWidget {\n  static int kMember;\n};\n"
      "TEST(Suite, Case) {\n  static int kCalls = 0;\n}\n",
      "// namespace W = Other;\nconst char* text = R\"(static int kLocal = 2; using W = long;)\";\n"
      "static const char* kMember2 = \"namespace W = X;\";\nTEST(Suite, Other) {\n  int kCalls = 1;\n}\n"), None),
]


def make_build(folder, batches):
    """A build folder with one target whose batches hold the given sources (a list per batch)."""
    unity = os.path.join(folder, "build", "unity", "corvel_demo")
    os.makedirs(unity)
    sources = os.path.join(folder, "src")
    os.makedirs(sources, exist_ok=True)
    for index, batch in enumerate(batches):
        lines = []
        for number, text in enumerate(batch):
            name = f"Source{index}_{number}.cpp"
            with open(os.path.join(sources, name), "w", encoding="utf-8") as source:
                source.write(text)
            lines.append(f'#include "../../../src/{name}"\n')
        with open(os.path.join(unity, f"batch_{index}.cpp"), "w", encoding="utf-8") as out:
            out.writelines(lines)
    return os.path.join(folder, "build")


def run(build):
    return subprocess.run([sys.executable, SCRIPT, build], capture_output=True, text=True)


def main():
    failures = []
    for title, sources, name in CASES:
        with tempfile.TemporaryDirectory() as folder:
            result = run(make_build(folder, [list(sources)]))
            if name is None:
                if result.returncode != 0:
                    failures.append(f"{title}: failed\n{result.stderr}")
                continue
            expected = [f"'{name}' is defined at file scope by", "Source0_0.cpp:", "Source0_1.cpp:", "corvel_demo/batch_0.cpp"]
            if result.returncode != 1 or not all(text in result.stderr for text in expected):
                failures.append(f"{title}: exit {result.returncode}, expected 1 naming {name} and both sources\n"
                                f"{result.stderr}")
    # The same two sources in batches of their own never meet.
    with tempfile.TemporaryDirectory() as folder:
        result = run(make_build(folder, [[ALIAS_AND_DIRECTIVE[0]], [ALIAS_AND_DIRECTIVE[1]]]))
        if result.returncode != 0:
            failures.append(f"namesakes in two batches: failed\n{result.stderr}")
    # A build without batches cannot be checked, which is no pass.
    with tempfile.TemporaryDirectory() as folder:
        result = run(folder)
        if result.returncode != 1 or "no unity batches" not in result.stderr:
            failures.append(f"a build without batches: exit {result.returncode}\n{result.stderr}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
