#pragma once

// Scripts of the shapes the compiler takes longest over, made at any size: what the compile bounds
// are measured on (bench/script_compile_bench.cpp) and tested against (tests/scripting).

#include <string>
#include <vector>

namespace CompileShapes {

inline std::string Repeat(const std::string& piece, int count)
{
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// piece count times, each "#" replaced by the piece's number and each "$" by the next one's.
inline std::string Numbered(const std::string& piece, int count, int first = 0)
{
    std::string text;
    for (int i = first; i < first + count; ++i) {
        const std::string number = std::to_string(i);
        const std::string next = std::to_string(i + 1);
        for (char c : piece) {
            if (c == '#')
                text += number;
            else if (c == '$')
                text += next;
            else
                text += c;
        }
    }
    return text;
}

inline std::string Function(const std::string& globals, const std::string& body)
{
    return globals + "void f()\n{\n" + body + "}\n";
}

// A synthesizer as an author writes one: parameters declared in tables, voice classes each with
// their state, methods and arithmetic, and a block that runs them.
inline std::string Synth(int voices)
{
    const int parameters = voices * 9 / 2;
    std::string text = "array<string> inputParametersNames = {" + Numbered("\"Param #\", ", parameters) + "\"Last\"};\n";
    text += "array<double> inputParametersMin = {" + Repeat("0, ", parameters) + "0};\n";
    text += "array<double> inputParametersMax = {" + Repeat("1, ", parameters) + "1};\n";
    text += "array<double> inputParametersDefault = {" + Repeat("0.5, ", parameters) + "0.5};\n";
    text += "array<double> inputParameters(" + std::to_string(parameters + 1) + ");\n";
    text += "double sampleRate = 44100;\n";
    text += Numbered(R"(
class Voice#
{
    double phase = 0;
    double frequency = 440;
    double level = 0;
    double attack = 0.01;
    double release = 0.2;
    bool active = false;
    void start(double note, double velocity)
    {
        frequency = 440.0 * pow(2.0, (note - 69.0) / 12.0);
        level = velocity / 127.0;
        active = true;
    }
    void stop()
    {
        active = false;
    }
    double render()
    {
        if (!active)
            return 0;
        phase += frequency / sampleRate;
        if (phase >= 1.0)
            phase -= 1.0;
        double shape = inputParameters[# % inputParameters.length()];
        double value = sin(phase * 6.283185307) * (1.0 - shape) + (2.0 * phase - 1.0) * shape;
        level *= 1.0 - release / sampleRate;
        return value * level;
    }
}
Voice# voice#;
)",
                     voices);
    text += "void processSample(array<double>& ioSample)\n{\n    double sum = 0;\n" +
            Numbered("    sum += voice#.render();\n", voices) +
            "    for (uint c = 0; c < ioSample.length(); c++)\n        ioSample[c] = sum;\n}\n";
    return text;
}

inline std::string SmallFunctions(int count)
{
    return "double total = 0;\n" + Numbered(R"(
double step#(double x, double y)
{
    double a = x * 0.5 + y * 0.25;
    double b = a - x / 3.0;
    if (a > b)
        total += a - b;
    else
        total -= b - a;
    for (int i = 0; i < 3; i++)
        a = a * 0.9 + b * 0.1;
    return a + b + total;
}
)",
                                        count);
}

inline std::string ValueTable(int count)
{
    std::string text = "const array<double> table = {";
    for (int i = 0; i < count; ++i)
        text += std::to_string(i * 0.001234 + 0.5).substr(0, 7) + (i + 1 < count ? ", " : "");
    return text + "};\n";
}

inline std::string Switch(int cases)
{
    return Function("int selected = 1;\ndouble value = 0;\n",
                    "    switch (selected)\n    {\n" + Numbered("    case #: value = #.5; break;\n", cases) +
                        "    default: value = 0;\n    }\n");
}

inline std::string ClassProperties(int count)
{
    return "class Big\n{\n" + Numbered("    double p#;\n", count) + "}\nBig big;\n" +
           Function("", Numbered("    big.p# = #;\n", count < 100 ? count : 100));
}

inline std::string Lambdas(int count)
{
    return Function("funcdef double F(double);\ndouble apply(F@ f) { return f(1); }\ndouble sum = 0;\n",
                    Numbered("    sum += apply(function(x) { return x * #; });\n", count));
}

inline std::string DenseLines(int count)
{
    std::string text = "double a = 1, b = 2, c = 3, d = 4;\n";
    for (int done = 0, function = 0; done < count; ++function) {
        const int lines = count - done < 50 ? count - done : 50;
        text += "double dense" + std::to_string(function) + "(double x)\n{\n    double s = x;\n" +
                Repeat("    s = (a * x + b) * (c - d / x) + s * 0.5 - (a - b) * (c + d) / 3.0;\n", lines) +
                "    return s;\n}\n";
        done += lines;
    }
    return text;
}

inline std::string Loops(int count)
{
    return Function("double acc = 0;\n", Repeat("    for (int i = 0; i < 4; i++) { acc += i * 0.5; }\n", count));
}

// Horner's form: each coefficient one multiplication and one addition, in brackets.
inline std::string Horner(int operators)
{
    const int terms = operators / 2;
    return "double x = 0.5;\ndouble p()\n{\n    return " + std::string(static_cast<std::size_t>(terms), '(') + "1.0" +
           Numbered(" * x + 0.#)", terms) + ";\n}\n";
}

inline std::string FlatSum(int operators)
{
    return Function("double g = 1;\n", "    double x = g" + Repeat(" + g", operators) + ";\n");
}

// Each global initialised from the one declared after it: the library compiles one on each of its
// passes over them.
inline std::string GlobalsReversed(int count)
{
    return Numbered("int g# = g$ + 1;\n", count) + "int g" + std::to_string(count) + " = 1;\n";
}

inline std::string GlobalsForward(int count)
{
    return "int g0 = 1;\n" + Numbered("int g$ = g# + 1;\n", count);
}

inline std::string ArrayGlobalsReversed(int count)
{
    return Numbered("array<double> g# = g$;\n", count) + "array<double> g" + std::to_string(count) + " = {1.0};\n";
}

inline std::string EnumReversed(int count)
{
    return "enum E\n{\n" + Numbered("    e# = e$ + 1,\n", count) + "    e" + std::to_string(count) + " = 1\n}\n";
}

inline std::string Locals(int count)
{
    return Function("", Numbered("    double v# = #;\n", count));
}

inline std::string Statements(int count)
{
    return Function("double x = 1;\n", Repeat("    x = x * 0.5 + 1;\n", count));
}

inline std::string StringLiterals(int count)
{
    return Function("string s;\n", Numbered("    s = \"text number #\";\n", count));
}

inline std::string Overloads(int count)
{
    return Numbered("class C# {}\nvoid f(C#@ c) {}\n", count) + Function("", Numbered("    f(C#());\n", count));
}

inline std::string TemplateInstances(int count)
{
    return Numbered("class C# {}\narray<C#@> a#;\n", count);
}

inline std::string Classes(int count)
{
    return Numbered("class C#\n{\n    int a;\n    double b;\n    void m() { a++; b *= 0.5; }\n}\n", count);
}

inline std::string DerivedClasses(int count)
{
    return "class B\n{\n" + Numbered("    void m#() {}\n", 64) + "}\n" + Numbered("class S# : B { void x() {} }\n", count);
}

inline std::string NestedIfs(int depth)
{
    return Function("int g = 1;\n", Repeat("    if (g > 0)\n", depth) + "        g--;\n");
}

inline std::string WhileLoops(int count)
{
    return Function("int g = 1;\n", Repeat("    while (g > 0) { if (g == 3) break; g--; }\n", count));
}

inline std::string Conditions(int count)
{
    return Function("double x = 1;\n", Repeat("    if (x > 1) x = 0;\n", count));
}

inline std::string ScopedLocals(int count)
{
    return Function("double x = 1;\n", Numbered("    { double v# = #; x += v#; }\n", count));
}

inline std::string GlobalsReversedLong(int count)
{
    return Numbered("int g# = g$ * 3 + g$ * 2 - g$ / 4 + g$ % 5 + 1;\n", count) + "int g" + std::to_string(count) +
           " = 1;\n";
}

inline std::string Methods(int count)
{
    return "class C\n{\n    int x;\n" + Numbered("    int m#(int a) { x += a; return x * #; }\n", count) + "}\n";
}

inline std::string Calls(int count)
{
    return Numbered("double h#(double a) { return a * #; }\n", count) +
           Function("double s = 0;\n", Numbered("    s += h#(s);\n", count));
}

// Each class derived from the one before, with members of its own: each inherits all before it.
inline std::string DerivedChain(int count)
{
    return "class C0 { double a0; double b0; double m0() { return a0 + b0; } }\n" +
           Numbered("class C$ : C# { double a$; double b$; double m$() { return a$ + b$; } }\n", count - 1);
}

// Default arguments that call, twice, the function of the level below with its default: the
// library compiles a default argument again at each call that leaves it out.
inline std::string NestedDefaults(int levels)
{
    return "int d0(int a = 1) { return a; }\n" + Numbered("int d$(int a = d#() + d#()) { return a; }\n", levels) +
           Function("int x = 0;\n", "    x = d" + std::to_string(levels) + "();\n");
}

// Globals of a class each made with its constructor from the one declared after it.
inline std::string ConstructedGlobalsReversed(int count)
{
    return "class V\n{\n    int x;\n    V(int v) { x = v; }\n}\n" + Numbered("V v#(v$.x + 1);\n", count) + "V v" +
           std::to_string(count) + "(1);\n";
}

// Each interface derived from the one before, with a method of its own.
inline std::string InterfaceChain(int count)
{
    return "interface I0 { void m0(); }\n" + Numbered("interface I$ : I# { void m$(); }\n", count - 1);
}

// Each class declared before the class it derives from.
inline std::string ClassesBeforeTheirBases(int count)
{
    std::string text;
    for (int i = count - 1; i > 0; --i)
        text += "class C" + std::to_string(i) + " : C" + std::to_string(i - 1) + " {}\n";
    return text + "class C0 {}\n";
}

// A class of properties with accessors, each read and written once.
inline std::string VirtualProperties(int count)
{
    return "class C\n{\n" +
           Numbered("    int v#;\n    int p# { get const { return v#; } set { v# = value; } }\n", count) + "}\nC c;\n" +
           Function("", Numbered("    c.p# = c.p# + 1;\n", count));
}

inline std::string GlobalFunctions(int count)
{
    return Numbered("void f#() {}\n", count);
}

// A mixin of 20 properties and 20 methods, included in each class.
inline std::string Mixins(int count)
{
    return "mixin class M\n{\n" + Numbered("    int p#;\n    void m#() { p#++; }\n", 20) + "}\n" +
           Numbered("class C# : M {}\n", count);
}

// Types declared one after the other: each is looked for among those before it.
inline std::string EmptyClasses(int count)
{
    return Numbered("class C# {}\n", count);
}

inline std::string Funcdefs(int count)
{
    return Numbered("funcdef void F#(int);\n", count);
}

// Shared entities: each is looked for among those the engine shares too.
inline std::string SharedClasses(int count)
{
    return Numbered("shared class S# { int a; void m() { a++; } }\n", count);
}

inline std::string SharedFunctions(int count)
{
    return Numbered("shared void f#() {}\n", count);
}

inline std::string Namespaces(int count)
{
    return Numbered("namespace N# { int g# = 1; void f#() {} }\n", count);
}

// Calls that leave out 29 defaults of one token each.
inline std::string NamedArguments(int calls)
{
    return "void f(" + Numbered("int a# = 0, ", 29) + "int a29 = 0) {}\n" + Function("", Numbered("    f(a29: #);\n", calls));
}

// The interfaces' ancestors alone.
inline std::string InterfaceChainNoMethods(int count)
{
    return "interface I0 {}\n" + Numbered("interface I$ : I# {}\n", count - 1);
}

// Classes derived from a base of many methods.
inline std::string WideBase(int methods)
{
    return "class B\n{\n" + Numbered("    void m#() {}\n", methods) + "}\n" + Numbered("class S# : B { void x() {} }\n", 20);
}

// Calls that leave out two long default values.
inline std::string DefaultsLong(int calls)
{
    return "int d(int a = 1 + 2 * 3 - 4 + 5 * 6 - 7 + 8 * 9, int b = 2 * 3 + 4 * 5 - 6 * 7 + 8 - 9) { return a + b; }\n" +
           Function("int x = 0;\n", Repeat("    x += d();\n", calls));
}

// Calls that leave out a default that calls a function with a default, and so on: one compile of
// a value for each level.
inline std::string DefaultsChain(int levels)
{
    return "int d0(int a = 1) { return a; }\n" + Numbered("int d$(int a = d#()) { return a; }\n", levels) +
           Function("int x = 0;\n", Repeat("    x += d" + std::to_string(levels) + "();\n", 100));
}

struct SShape {
    const char* name;
    std::string (*make)(int size);
    // Sizes to measure at, growing.
    std::vector<int> sizes;
    // The size past them measured on demand (0: twice the largest).
    int larger = 0;
};

inline const std::vector<SShape>& Table()
{
    static const std::vector<SShape> shapes = {
        {"Synth", &Synth, {30, 60, 110, 220, 440}},
        {"SmallFunctions", &SmallFunctions, {100, 200, 400, 800, 1600}},
        {"ValueTable", &ValueTable, {4000, 8000, 16384, 32768, 65536}},
        {"Switch", &Switch, {500, 1000, 2048, 3000, 6000}},
        {"ClassProperties", &ClassProperties, {200, 400, 800, 1600, 3200}},
        {"Lambdas", &Lambdas, {375, 750, 1500, 3000, 6000}},
        {"DenseLines", &DenseLines, {750, 1500, 3000, 6000, 12000}},
        {"Loops", &Loops, {250, 500, 1000, 2000, 4000}},
        {"Horner", &Horner, {100, 200, 300, 600, 1200}},
        {"FlatSum", &FlatSum, {100, 200, 300, 600, 1200}},
        {"GlobalsReversed", &GlobalsReversed, {125, 250, 500, 1000}},
        {"GlobalsForward", &GlobalsForward, {1000, 2000, 4000, 8000}},
        {"ArrayGlobalsReversed", &ArrayGlobalsReversed, {125, 250, 500, 1000}},
        {"EnumReversed", &EnumReversed, {125, 250, 500, 1000}},
        {"Locals", &Locals, {500, 1000, 2000, 4000, 8000}},
        {"Statements", &Statements, {2000, 4000, 8000, 16000, 32000}},
        {"StringLiterals", &StringLiterals, {1000, 2000, 4000, 8000, 16000}},
        {"Overloads", &Overloads, {100, 200, 400, 800, 1600}},
        {"TemplateInstances", &TemplateInstances, {100, 200, 400, 800, 1600}},
        {"Classes", &Classes, {250, 500, 1000, 2000, 4000}},
        {"DerivedClasses", &DerivedClasses, {50, 100, 200, 400, 800}},
        {"NestedIfs", &NestedIfs, {128, 256, 512, 1000}},
        {"WhileLoops", &WhileLoops, {250, 500, 1000, 2000, 4000}},
        {"Conditions", &Conditions, {1000, 2000, 4000, 8000, 16000}},
        {"ScopedLocals", &ScopedLocals, {500, 1000, 2000, 4000, 8000}},
        {"GlobalsReversedLong", &GlobalsReversedLong, {125, 250, 500}},
        {"Methods", &Methods, {250, 500, 1000, 2000, 4000}},
        {"Calls", &Calls, {500, 1000, 2000, 4000, 8000}},
        {"DerivedChain", &DerivedChain, {50, 100, 200, 400, 600, 900}},
        {"NestedDefaults", &NestedDefaults, {4, 8, 10, 12, 14, 16}, 18},
        {"ConstructedGlobalsReversed", &ConstructedGlobalsReversed, {100, 200, 400, 800, 1500}},
        {"InterfaceChain", &InterfaceChain, {50, 100, 150, 200, 250}},
        {"ClassesBeforeTheirBases", &ClassesBeforeTheirBases, {250, 500, 1000, 2000, 3000}},
        {"VirtualProperties", &VirtualProperties, {250, 500, 1000, 2000}},
        {"GlobalFunctions", &GlobalFunctions, {2500, 5000, 10000, 20000}},
        {"Mixins", &Mixins, {250, 500, 1000, 2000}},
        {"EmptyClasses", &EmptyClasses, {2000, 4000, 8000, 16000}},
        {"Funcdefs", &Funcdefs, {2000, 4000, 8000, 16000}},
        {"SharedClasses", &SharedClasses, {2000, 4000, 8000}},
        {"SharedFunctions", &SharedFunctions, {5000, 10000, 20000}},
        {"Namespaces", &Namespaces, {2500, 5000, 10000}},
        {"NamedArguments", &NamedArguments, {1000, 2000, 4000}},
        {"InterfaceChainNoMethods", &InterfaceChainNoMethods, {100, 200, 300, 400}},
        {"WideBase", &WideBase, {250, 500, 1000, 2000}},
        {"DefaultsLong", &DefaultsLong, {1000, 2000, 4000}},
        {"DefaultsChain", &DefaultsChain, {100, 200, 400}},
    };
    return shapes;
}

} // namespace CompileShapes
