#!/usr/bin/env python3
"""Fails when two sources of one unity batch define the same file-scope name.

The sanitizer builds compile each module and test program in batches (CORVEL_UNITY_BUILD): one
translation unit includes several sources, so that what each source declares for itself alone
(names in anonymous namespaces, static functions and variables, constants, types, aliases, macros)
meets its neighbours'. GCC accepts some such meetings that clang refuses (a namespace alias and a
type alias of one name, one of them brought in by a using-directive, are ambiguous to clang). So no
name may be defined at file scope by two sources of one batch where one can see the other: in one
namespace, or in namespaces one of which a using-directive brings into the other (a macro is seen
everywhere). Two sources may repeat one alias or macro word for word, and functions of one name are
overloads, which both compilers tell apart by their parameters or refuse alike.

The batches are read from a configured build folder (BUILD/unity/<target>/batch_<n>.cpp).

Usage: check-unity-names.py BUILD
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)(.*)$")
UNDEF = re.compile(r"^\s*#\s*undef\s+([A-Za-z_]\w*)")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*$")
TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|\d[\w.']*|\S")
# The key of every function: two are overloads, no clash.
FUNCTION = ("function",)
TYPE_KEYS = {"class", "struct", "union", "enum"}
SPECIFIERS = {"static", "inline", "constexpr", "consteval", "constinit", "const", "extern", "thread_local",
              "volatile", "mutable", "typename", "unsigned", "signed", "long", "short", "friend", "virtual",
              "explicit", "noexcept", "override", "final", "auto", "decltype", "operator", "template", "return"}


def raw_prefix(text, i):
    """Whether the R at i starts a raw string: alone, or after u8, u, U or L."""
    start = i
    while start > 0 and (text[start - 1].isalnum() or text[start - 1] == "_"):
        start -= 1
    return text[start:i] in ("", "u8", "u", "U", "L")


def in_number(text, i):
    """Whether the quote at i separates the digits of a number."""
    start = i
    while start > 0 and (text[start - 1].isalnum() or text[start - 1] in "'."):
        start -= 1
    return start < i and text[start].isdigit() and i + 1 < len(text) and text[i + 1].isalnum()


def strip_code(text):
    """The text without comments and literals (each kept as one space or an empty literal), its
    line breaks kept so that tokens keep their line numbers."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end) or " ")
            i = end
        elif c == "R" and text.startswith('R"', i) and raw_prefix(text, i):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            # A digit separator (1'000, 0xFF'FF) is no character literal.
            if c == "'" and in_number(text, i):
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def preprocessor_lines(text):
    """Splits off the preprocessor's lines (continuations joined): (their list with line numbers,
    the code with those lines blanked)."""
    lines = text.split("\n")
    directives = []
    code = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.lstrip().startswith("#"):
            start = i
            joined = line
            while joined.endswith("\\") and i + 1 < len(lines):
                i += 1
                joined = joined[:-1] + " " + lines[i]
            directives.append((start + 1, joined))
            code.extend([""] * (i - start + 1))
        else:
            code.append(line)
        i += 1
    return directives, "\n".join(code)


def tokens_of(code):
    result = []
    for number, line in enumerate(code.split("\n"), 1):
        for match in TOKEN.finditer(line):
            result.append((match.group(0), number))
    return result


def skip_balanced(tokens, i, open_token, close_token):
    """The index after the token that closes the one at i."""
    depth = 0
    while i < len(tokens):
        if tokens[i][0] == open_token:
            depth += 1
        elif tokens[i][0] == close_token:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def is_macro_name(word):
    return len(word) > 1 and word.upper() == word and (word[0].isalpha() or word[0] == "_")


class Definitions:
    """What one source declares for itself: its file-scope names (name -> list of (line, key,
    namespace); a key is the text that makes two definitions one entity, for aliases and macros,
    else None; an anonymous namespace adds nothing to the namespace), the namespaces it opens and
    its using-directives at namespace scope (scope, namespace as written)."""

    def __init__(self):
        self.names = {}
        self.namespaces = {""}
        self.directives = []

    def add(self, name, line, key=None, namespace=""):
        self.names.setdefault(name, []).append((line, key, namespace))


def scan_declarations(tokens, definitions):
    # Each scope on the stack: (kind, anonymous, namespace path); kinds "namespace" and "linkage"
    # are namespace scope, anything else is skipped whole.
    stack = []
    i = 0
    count = len(tokens)

    def anonymous():
        return any(scope[1] for scope in stack)

    def path():
        return "::".join(scope[2] for scope in stack if scope[2])

    while i < count:
        word, line = tokens[i]
        if word == "}":
            if stack:
                stack.pop()
            i += 1
            continue
        if word == ";":
            i += 1
            continue
        if word == "namespace" or (word == "inline" and i + 1 < count and tokens[i + 1][0] == "namespace"):
            if word == "inline":
                i += 1
            j = i + 1
            name = []
            while j < count and tokens[j][0] not in ("{", "=", ";"):
                if tokens[j][0] != "::":
                    name.append(tokens[j][0])
                j += 1
            if j < count and tokens[j][0] == "=":
                end = j
                while end < count and tokens[end][0] != ";":
                    end += 1
                alias = name[0] if name else ""
                target = "".join(t[0] for t in tokens[j + 1:end])
                definitions.add(alias, tokens[i][1], ("namespace", target), path())
                i = end + 1
                continue
            if j < count and tokens[j][0] == "{":
                stack.append(("namespace", not name, "::".join(name)))
                definitions.namespaces.add(path())
                i = j + 1
                continue
            i = j + 1
            continue
        # One declaration: its tokens up to the ";" or the "{" that opens a body.
        start = i
        j = i
        while j < count:
            t = tokens[j][0]
            if t == ";":
                break
            if t == "(":
                # A macro's call on a line of its own (a test, a registration) declares nothing here.
                if j == start + 1 and is_macro_name(tokens[start][0]):
                    close = skip_balanced(tokens, j, "(", ")")
                    if close < count and tokens[close][0] == "{":
                        close = skip_balanced(tokens, close, "{", "}")
                    j = close
                    start = None
                    break
                j = skip_balanced(tokens, j, "(", ")")
                continue
            if t == "[":
                j = skip_balanced(tokens, j, "[", "]")
                continue
            if t == "{":
                break
            j += 1
        if start is None:
            i = j
            continue
        declaration = tokens[start:j]
        ends_with_brace = j < count and tokens[j][0] == "{"
        words = [t[0] for t in declaration]
        if words[:1] == ["extern"] and all(w == '"' for w in words[1:]) and ends_with_brace:
            stack.append(("linkage", False, ""))
            i = j + 1
            continue
        # A template's parameters are no names of the file.
        while words[:1] == ["template"] and len(words) > 1 and words[1] == "<":
            depth = 0
            k = 1
            while k < len(words):
                if words[k] == "<":
                    depth += 1
                elif words[k] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                elif words[k] == ">>":
                    depth -= 2
                    if depth <= 0:
                        break
                k += 1
            declaration = declaration[k + 1:]
            words = words[k + 1:]
        body_kind = "body"
        if words[:2] == ["using", "namespace"]:
            definitions.directives.append((path(), "".join(words[2:])))
        elif words:
            classify(declaration, words, ends_with_brace, anonymous(), path(), definitions)
            type_index = next((k for k, w in enumerate(words) if w in TYPE_KEYS), None)
            if (type_index is not None and ends_with_brace and "(" not in words[:type_index] and
                    "=" not in words[:type_index]):
                body_kind = "enum" if words[type_index] == "enum" else "class"
                if body_kind == "enum" and type_index + 1 < len(words) and words[type_index + 1] in ("class", "struct"):
                    body_kind = "class"
        if ends_with_brace:
            close = skip_balanced(tokens, j, "{", "}")
            if body_kind == "enum":
                # An unscoped enumeration's enumerators are names of the scope around it.
                k = j + 1
                expect_name = True
                depth = 0
                while k < close - 1:
                    t = tokens[k][0]
                    if t in "([{":
                        depth += 1
                    elif t in ")]}":
                        depth -= 1
                    elif depth == 0 and t == ",":
                        expect_name = True
                    elif depth == 0 and expect_name and IDENTIFIER.match(t):
                        definitions.add(t, tokens[k][1], None, path())
                        expect_name = False
                    k += 1
            # What follows a body in the same declaration (an initializer's "= {...};", or the
            # variables a type's definition declares) needs no more than its ";".
            i = close
            if body_kind == "body" and words and "=" in words:
                while i < count and tokens[i][0] not in (";",):
                    if tokens[i][0] == "{":
                        i = skip_balanced(tokens, i, "{", "}")
                        continue
                    i += 1
            continue
        i = j + 1


def classify(declaration, words, ends_with_brace, anonymous, path, definitions):
    """Records the name a declaration at namespace scope defines when it is the file's own."""
    line = declaration[0][1]
    if words[0] in ("using", "typedef"):
        if words[0] == "using" and len(words) > 2 and words[2] == "=" and words[1] != "namespace":
            definitions.add(words[1], line, ("using", "".join(words[3:])), path)
        elif words[0] == "typedef" and len(words) > 2:
            name = words[-1]
            if IDENTIFIER.match(name):
                definitions.add(name, line, ("using", "".join(words[1:-1])), path)
        return
    if words[0] in ("static_assert", "friend", "return"):
        return
    # A type defined here: class X {, struct X final : Base {, enum class X : int {.
    type_index = next((k for k, w in enumerate(words) if w in TYPE_KEYS), None)
    if type_index is not None and "(" not in words[:type_index] and "=" not in words[:type_index]:
        k = type_index + 1
        if words[type_index] == "enum" and k < len(words) and words[k] in ("class", "struct"):
            k += 1
        while k < len(words) and words[k] in ("alignas",):
            k += 1
        name = words[k] if k < len(words) else None
        # X::Inner is defined elsewhere; X<int> specializes a template.
        qualified = k + 1 < len(words) and words[k + 1] in ("::", "<")
        if ends_with_brace and name and IDENTIFIER.match(name) and not qualified and name not in ("final",):
            definitions.add(name, line, None, path)
        return
    # A function or a variable: its name is the last plain word before "(", "=", "{", "[" or the end.
    stop = len(words)
    for k, w in enumerate(words):
        if w in ("(", "=", "[", ":") and k > 0:
            stop = k
            break
    if stop == 0:
        return
    name = words[stop - 1]
    # A plain word alone is a macro's call or a label, no declaration.
    if stop == 1 or not IDENTIFIER.match(name) or name in SPECIFIERS:
        return
    if words[stop - 2] in ("::", "~", "operator", "."):
        return
    is_function = stop < len(words) and words[stop] == "("
    specifiers = words[:stop]
    if "extern" in specifiers:
        return
    internal = anonymous or "static" in specifiers
    if not is_function:
        internal = internal or (("const" in specifiers or "constexpr" in specifiers) and "inline" not in specifiers)
    if not internal:
        return
    if is_function:
        definitions.add(name, line, FUNCTION, path)
        return
    definitions.add(name, line, None, path)
    # The further declarators of "int a = 1, b = 2;": a name after each comma outside brackets.
    depth = 0
    for k in range(stop, len(words)):
        w = words[k]
        if w in ("(", "[", "{"):
            depth += 1
        elif w in (")", "]", "}"):
            depth -= 1
        elif w == "," and depth == 0:
            following = [x for x in words[k + 1:k + 4] if x not in ("*", "&", "const")]
            if following and IDENTIFIER.match(following[0]):
                definitions.add(following[0], line, None, path)


def definitions_of(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        text = source.read()
    directives, code = preprocessor_lines(strip_code(text))
    definitions = Definitions()
    macros = {}
    for line, directive in directives:
        defined = DEFINE.match(directive)
        if defined:
            macros[defined.group(1)] = (line, " ".join(defined.group(2).split()))
            continue
        undefined = UNDEF.match(directive)
        if undefined:
            macros.pop(undefined.group(1), None)
    # A macro reaches every namespace.
    for name, (line, body) in macros.items():
        definitions.add(name, line, ("macro", body), None)
    scan_declarations(tokens_of(code), definitions)
    return definitions


def batches(build):
    """(target/batch file, its sources) of every batch the build compiles, or None."""
    unity = os.path.join(build, "unity")
    if not os.path.isdir(unity):
        return None
    # A configuration leaves the batch files of an earlier one behind: the build file names those
    # it compiles.
    compiled = None
    ninja = os.path.join(build, "build.ninja")
    if os.path.isfile(ninja):
        with open(ninja, encoding="utf-8", errors="replace") as rules:
            compiled = set(re.findall(r"unity/(\w+/batch_\d+\.cpp)", rules.read()))
    found = []
    for target in sorted(os.listdir(unity)):
        folder = os.path.join(unity, target)
        for name in sorted(os.listdir(folder)):
            if not re.match(r"batch_\d+\.cpp$", name) or (compiled is not None and f"{target}/{name}" not in compiled):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as batch:
                sources = [os.path.normpath(os.path.join(folder, include)) for include in INCLUDE.findall(batch.read())]
            found.append((f"{target}/{name}", sources))
    return found


def resolve(scope, written, known):
    """The namespace a using-directive at scope names: the innermost one it can mean that a source
    of the batch opens, else None (a namespace of headers alone holds no source's own names)."""
    written = written.lstrip(":")
    parts = scope.split("::") if scope else []
    for depth in range(len(parts), -1, -1):
        candidate = "::".join(parts[:depth] + [written])
        if candidate in known:
            return candidate
    return None


def visible_in(namespace, nominated):
    """The namespaces where lookup meets a name of namespace: its own and those whose
    using-directives name it. None (a macro) is everywhere."""
    if namespace is None:
        return None
    return {namespace} | nominated.get(namespace, set())


def meet(first, second):
    return first is None or second is None or bool(first & second)


def check(build, root):
    found = batches(build)
    if found is None:
        return [f"{build}: no unity batches (configure a sanitizer build, or -DCORVEL_UNITY_BUILD=ON)"]
    problems = []
    cache = {}
    for batch, sources in found:
        for source in sources:
            if source not in cache:
                cache[source] = definitions_of(source)
        known = set().union(*(cache[source].namespaces for source in sources))
        nominated = {}
        for source in sources:
            for scope, written in cache[source].directives:
                target = resolve(scope, written, known)
                if target is not None and target != scope:
                    nominated.setdefault(target, set()).add(scope)
        owners = {}
        for source in sources:
            for name, places in cache[source].names.items():
                for line, key, namespace in places:
                    owners.setdefault(name, []).append((source, line, key, visible_in(namespace, nominated)))
        for name in sorted(owners):
            holders = owners[name]
            clashes = set()
            for a, first in enumerate(holders):
                for second in holders[a + 1:]:
                    if first[0] == second[0] or not meet(first[3], second[3]):
                        continue
                    # One alias or macro written alike is one entity declared again; functions
                    # of one name are overloads.
                    if first[2] is not None and first[2] == second[2]:
                        continue
                    clashes.update({first[:2], second[:2]})
            if clashes:
                where = ", ".join(f"{os.path.relpath(source, root)}:{line}" for source, line in sorted(clashes))
                problems.append(f"{batch}: '{name}' is defined at file scope by {where}, where one can see the "
                                f"other; give it a name of its own in one of them")
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(build, root)
    for problem in problems:
        print(f"check-unity-names: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
