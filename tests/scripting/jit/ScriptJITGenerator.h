/*
 * Builds the source text of a random AngelScript program by recursive descent: statements ask for
 * expressions, expressions ask for smaller ones, and a depth that falls on the way down ends the
 * descent. One random sequence drives every choice, so the text depends on the order in which the
 * choices are made. The names a piece of code may use travel with it as a scope, while the object
 * itself remembers which functions exist, whether a call may stand here and how many local names
 * are taken. The result is only text; compiling and running it is left to the caller.
 */
#pragma once

// Seeded random AngelScript programs for comparing the compiled scripts with the interpreter: globals
// of every numeric width, strings, arrays and handles of a small class, functions with loops,
// branches, switches and nested calls, and expressions that reach the corners where a code
// generator goes wrong: division by zero, the overflowing division, shifts by 32 and more,
// conversions of huge and not-a-number doubles, NaN comparisons, indices out of range, null
// handles. Every program compiles; the same seed gives the same text.
//
// A program's entry is "int run(int k)"; DumpGlobals() is the text of a function
// "string dumpGlobals()" that writes every scalar global bit for bit (for scripts whose globals
// can only be read from their outputs).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ScriptJITTesting {

// One object normally serves one program. A second call of Program() goes on from where the random
// sequence and the local numbering stand, so it gives a different program and not the first one
// again.
class CScriptGenerator {
public:
    // The seed is the only input. Adding, removing or reordering a draw anywhere below changes the
    // program that a given seed stands for.
    explicit CScriptGenerator(std::uint32_t seed) : m_random(seed) {}

    // The whole program: globals, the class, the functions and run().
    std::string Program()
    {
        // The globals come first because they use up the first draws, and the text of everything
        // after them refers to their fixed names.
        std::string text = Globals();
        // Two to five functions, f0 up to f4.
        const int functions = 2 + Below(4);
        for (int f = 0; f < functions; ++f)
            text += Function(f);
        // Function() left the count at the last index, which hides the last function from callers.
        // Raising it to the full number lets run() call every one: with four functions the count
        // goes from 3 to 4, and f3 becomes reachable.
        m_functionCount = functions;
        text += "int run(int k)\n{\n";
        // run() starts with no double in scope, so double expressions in it use globals and
        // literals until a statement declares a double local.
        Scope scope;
        scope.ints = {"k"};
        m_callsAllowed = true;
        text += Statements(scope, 2, 3 + Below(4), "    ");
        // Built after the statements with the same scope, so the result can depend on locals
        // declared at the top level of run().
        text += "    return " + IntExpr(scope, 2) + ";\n}\n";
        return text;
    }

    // "string dumpGlobals()": the scalar globals, doubles as their IEEE bits.
    static std::string DumpGlobals()
    {
        // The names written here must match those in Globals(), or the script that holds this
        // function does not compile.
        std::string text = "string dumpGlobals()\n{\n    string s;\n";
        for (const char* name : kIntGlobals)
            text += std::string("    s += \"") + name + "=\" + " + name + " + \";\";\n";
        // The bits are written because decimal text could make two different doubles look alike.
        for (const char* name : kDoubleGlobals)
            text += std::string("    s += \"") + name + "=\" + fpToIEEE(" + name + ") + \";\";\n";
        text += "    s += \"gf0=\" + fpToIEEE(gf0) + \";gu0=\" + gu0 + \";gl0=\" + gl0 + \";gb0=\" + gb0 +"
                " \";gz0=\" + gz0 + \";gs=\" + gs + \";\";\n";
        text += "    for (uint i = 0; i < ga.length(); i++)\n        s += ga[i] + \",\";\n";
        text += "    for (uint i = 0; i < gda.length(); i++)\n        s += fpToIEEE(gda[i]) + \",\";\n";
        // The null test comes first because reading gc.v through a null handle would raise an
        // exception and lose the dump. The cell that gc.next refers to is not written.
        text += "    s += (gc is null) ? \"null\" : (\"c\" + gc.v + \",\" + fpToIEEE(gc.w));\n";
        text += "    return s;\n}\n";
        return text;
    }

private:
    static constexpr const char* kIntGlobals[] = {"gi0", "gi1", "gi2"};
    static constexpr const char* kDoubleGlobals[] = {"gd0", "gd1", "gd2"};

    // The local names visible at one point of the program, by type. Nested blocks work on a copy,
    // so a name declared inside cannot be used after the block closes, just as in the script
    // language.
    struct Scope {
        std::vector<std::string> ints;
        std::vector<std::string> doubles;
        // Loop counters: read, never assigned, so that every loop ends.
        std::vector<std::string> counters;
    };

    // Gives 0 to n - 1; n must be above zero, since it is the divisor. The plain remainder favours
    // small values very slightly, which does not matter here.
    int Below(int n) { return static_cast<int>(m_random() % static_cast<std::uint32_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <class T, std::size_t N>
    const T& Pick(const T (&items)[N])
    {
        return items[Below(static_cast<int>(N))];
    }
    // The list must not be empty, because Below(0) would divide by zero; callers test empty()
    // first.
    const std::string& Pick(const std::vector<std::string>& items) { return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))]; }

    std::string IntLiteral()
    {
        // 31, 32, 33 and 63 lie around the widths of the integer types when used as shift counts,
        // and 65536 times itself wraps to 0 in 32 bits. The lowest int is written as a difference
        // because 2147483648 alone does not fit an int.
        static const char* const literals[] = {"0",  "1",     "-1",    "2",     "3",      "7",      "31",
                                               "32", "33",    "63",    "255",   "-128",   "100000", "65536",
                                               "2147483647", "(-2147483647 - 1)", "-7", "1000003"};
        return Pick(literals);
    }
    std::string DoubleLiteral()
    {
        // 1e300 times itself overflows to infinity, and 1e-310 is below the smallest normal
        // double. 2147483647.5 still fits an int once truncated, while 4294967296.5 is past the
        // range of a 32-bit unsigned integer.
        static const char* const literals[] = {"0.0",   "-0.0",  "0.5",     "1.0",     "-1.5",   "3.25",
                                               "1e300", "-1e300", "1e-310", "1e-300", "2.5e10", "0.1",
                                               "4294967296.5", "-2147483648.75", "2147483647.5"};
        return Pick(literals);
    }

    std::string Globals()
    {
        std::string text;
        for (const char* name : kIntGlobals)
            text += std::string("int ") + name + " = " + IntLiteral() + ";\n";
        for (const char* name : kDoubleGlobals)
            text += std::string("double ") + name + " = " + DoubleLiteral() + ";\n";
        text += "float gf0 = float(" + DoubleLiteral() + ");\n";
        text += "uint gu0 = " + std::to_string(m_random()) + ";\n";
        // The factor carries the value past 32 bits: a draw of 4000000000 gives 16396000000000,
        // far inside the range of int64.
        text += "int64 gl0 = " + std::to_string(static_cast<std::int64_t>(m_random()) * 4099) + ";\n";
        text += "int8 gb0 = " + std::to_string(Below(256) - 128) + ";\n";
        text += "bool gz0 = false;\n";
        text += "string gs = \"s\";\n";
        // Six elements here and four in gda. Statements and expressions pass these lengths to
        // Index(), and Divisor() picks among six, so a changed length must be changed there too.
        // No generated statement resizes either array.
        text += "array<int> ga = {" + IntLiteral() + ", " + IntLiteral() + ", 5, -5, 0, 9};\n";
        text += "array<double> gda = {" + DoubleLiteral() + ", " + DoubleLiteral() + ", 0.25, -8.0};\n";
        text += "class Cell\n{\n    int v = 1;\n    double w = 0.5;\n    Cell@ next;\n}\n";
        // One program in five or so starts with a null handle, so that the first use of gc.v can
        // already raise the exception.
        text += Chance(80) ? "Cell@ gc = Cell();\n" : "Cell@ gc;\n";
        return text;
    }

    // int f<n>(int a, double b) or double f<n>(double x, int n), calling only functions before it.
    std::string Function(int index)
    {
        // The count is the exclusive upper limit for callable indices. While f2 is written it is
        // 2, so only f0 and f1 can be called, which rules out recursion and so calls without end.
        m_functionCount = index;
        m_callsAllowed = index > 0;
        // Even functions return int and take (int, double); odd ones return double and take
        // (double, int). Call() and the expression builders derive the signature from the same
        // parity, so the three must change together.
        const bool returnsInt = (index % 2) == 0;
        Scope scope;
        std::string text;
        if (returnsInt) {
            text = "int f" + std::to_string(index) + "(int a, double b)\n{\n";
            scope.ints = {"a"};
            scope.doubles = {"b"};
        } else {
            text = "double f" + std::to_string(index) + "(double x, int n)\n{\n";
            scope.ints = {"n"};
            scope.doubles = {"x"};
        }
        text += Statements(scope, 2, 2 + Below(4), "    ");
        text += "    return " + (returnsInt ? IntExpr(scope, 2) : DoubleExpr(scope, 2)) + ";\n}\n";
        return text;
    }

    // The scope is taken by reference, so a local declared by one statement is available to those
    // after it and to the caller's return expression.
    std::string Statements(Scope& scope, int depth, int count, const std::string& indent)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += Statement(scope, depth, indent);
        return text;
    }

    std::string Block(const Scope& outer, int depth, const std::string& indent, const std::string& head = "")
    {
        // A copy, so that locals declared in the block disappear with it. The head is put before
        // the random statements; the while loop uses it for its countdown.
        Scope scope = outer;
        std::string text = indent + "{\n" + head;
        text += Statements(scope, depth, 1 + Below(3), indent + "    ");
        return text + indent + "}\n";
    }

    std::string Statement(Scope& scope, int depth, const std::string& indent)
    {
        // Kinds 10 to 15 hold the nested statements and the call, and are drawn only while depth
        // is left. Each nested block gets one less, so from depth 2 blocks nest at most two deep.
        const int kind = depth > 0 ? Below(16) : Below(10);
        switch (kind) {
        case 0:
            return indent + Pick(kIntGlobals) + " = " + IntExpr(scope, 3) + ";\n";
        case 1:
            return indent + Pick(kDoubleGlobals) + " = " + DoubleExpr(scope, 3) + ";\n";
        case 2:
            return indent + "ga[" + Index(scope, 6) + "] = " + IntExpr(scope, 2) + ";\n";
        case 3:
            return indent + "gda[" + Index(scope, 4) + "] = " + DoubleExpr(scope, 2) + ";\n";
        case 4: {
            const std::string name = "l" + std::to_string(m_locals++);
            if (Chance(50)) {
                // The line is built before the name enters the scope; the other way round, the
                // initial value could read the variable being declared.
                const std::string line = indent + "int " + name + " = " + IntExpr(scope, 2) + ";\n";
                scope.ints.push_back(name);
                return line;
            }
            const std::string line = indent + "double " + name + " = " + DoubleExpr(scope, 2) + ";\n";
            scope.doubles.push_back(name);
            return line;
        }
        case 5: {
            static const char* const widened[] = {"gu0 = uint(", "gl0 = gl0 * 3 + int64(", "gb0 = int8(",
                                                  "gf0 = float(", "gu0 = gu0 >> uint("};
            const std::string target = Pick(widened);
            // The second letter tells the target's type: only "gf0" has an f there and takes a
            // double expression, the others take an int.
            const bool fromDouble = target[1] == 'f';
            return indent + target + (fromDouble ? DoubleExpr(scope, 2) : IntExpr(scope, 2)) + ");\n";
        }
        case 6:
            // Either form adds at least one character, so the test gs == "s" in BoolExpr() is true
            // only until the first of them runs. Cutting to 12 characters keeps the string from
            // growing without limit when numbers are appended.
            if (Chance(30))
                return indent + "gs = gs.substr(0, 12) + " + IntExpr(scope, 1) + ";\n";
            return indent + "gs += \"" + static_cast<char>('a' + Below(26)) + "\";\n";
        case 7: {
            // A repeated entry is a weight: a new Cell is assigned to gc twice as often as null,
            // so that later statements find an object more often than not.
            static const char* const cells[] = {"gc.v = ", "gc.w = double(", "@gc = Cell();", "gc.v = ",
                                                "@gc.next = Cell();", "gc.w = double(", "@gc = Cell();",
                                                "@gc = null;", "gc.next.v = "};
            const std::string what = Pick(cells);
            // The last character says what is missing: nothing after ';', an int expression and a
            // closing bracket after '(', and otherwise just an int expression.
            if (what.back() == ';')
                return indent + what + "\n";
            if (what.back() == '(')
                return indent + what + IntExpr(scope, 1) + ");\n";
            return indent + what + IntExpr(scope, 2) + ";\n";
        }
        case 8:
            return indent + "gz0 = " + BoolExpr(scope, 2) + ";\n";
        case 9:
            // When the draw goes against an int and no double is in scope yet, as early in run(),
            // the statement falls through to incrementing a global.
            if (!scope.ints.empty() && Chance(50)) {
                static const char* const compound[] = {" += ", " -= ", " *= ", " /= ", " %= ", " <<= ", " >>= ",
                                                       " ^= "};
                const std::string op = Pick(compound);
                const bool divides = op == " /= " || op == " %= ";
                return indent + Pick(scope.ints) + op + (divides ? Divisor(scope) : IntExpr(scope, 1)) + ";\n";
            }
            if (!scope.doubles.empty()) {
                static const char* const compound[] = {" += ", " -= ", " *= ", " /= "};
                const std::string op = Pick(compound);
                return indent + Pick(scope.doubles) + op +
                       (op == " /= " ? "double(" + Divisor(scope) + ")" : DoubleExpr(scope, 1)) + ";\n";
            }
            return indent + Pick(kIntGlobals) + "++;\n";
        case 10:
        case 11:
            return indent + "if (" + BoolExpr(scope, 2) + ")\n" + Block(scope, depth - 1, indent) + indent +
                   "else\n" + Block(scope, depth - 1, indent);
        case 12:
        case 13: {
            // Loops run a few times; calls inside them are left out, so a program stays quick.
            const std::string counter = "i" + std::to_string(m_locals++);
            Scope inner = scope;
            inner.counters.push_back(counter);
            // Saved and put back, not simply set to true: an inner loop must leave calls off for
            // the rest of the outer one, and f0 has none to allow.
            const bool calls = m_callsAllowed;
            m_callsAllowed = false;
            std::string text;
            if (Chance(60)) {
                // One to five rounds. The counter is in the inner scope's counter list and not
                // among its ints, so no assignment can pick it.
                text = indent + "for (int " + counter + " = 0; " + counter + " < " + std::to_string(1 + Below(5)) +
                       "; " + counter + "++)\n" + Block(inner, depth - 1, indent);
            } else {
                // The countdown is the first line of the body, so a start of 3 shows the
                // statements 2, 1 and 0. The outer braces confine the counter to this loop.
                text = indent + "{\n" + indent + "    int " + counter + " = " + std::to_string(1 + Below(6)) + ";\n" +
                       indent + "    while (" + counter + " > 0)\n" +
                       Block(inner, depth - 1, indent + "    ", indent + "        " + counter + "--;\n") + indent +
                       "}\n";
            }
            m_callsAllowed = calls;
            return text;
        }
        case 14: {
            // The mask leaves 0 to 3, also for negative values: 0 and 1 have their own cases, 2
            // and 3 go to the default.
            std::string text = indent + "switch (" + IntExpr(scope, 1) + " & 3)\n" + indent + "{\n";
            for (int c = 0; c < 3; ++c) {
                text += indent + (c == 2 ? "default:\n" : "case " + std::to_string(c) + ":\n");
                Scope inner = scope;
                text += indent + "    {\n" + Statements(inner, depth - 1, 1 + Below(2), indent + "        ");
                text += indent + "    }\n" + indent + "    break;\n";
            }
            return text + indent + "}\n";
        }
        default:
            // The result is dropped; the call counts for what it does to the globals and for the
            // exceptions it may raise. Inside loops and in f0 a plain subtraction stands in.
            if (m_callsAllowed && m_functionCount > 0)
                return indent + Call(scope, Below(m_functionCount)) + ";\n";
            return indent + Pick(kIntGlobals) + " -= " + IntExpr(scope, 1) + ";\n";
        }
    }

    // Mostly within the array's length, sometimes one past it or negative.
    std::string Index(const Scope& scope, int length)
    {
        // The other 15 in 100 use a remainder by length + 2. For length 6 that is a remainder by
        // 8, from -7 to 7, so 6, 7 and the negative values are out of range.
        if (Chance(85))
            return std::to_string(Below(length));
        return "(" + IntExpr(scope, 1) + ") % " + std::to_string(length + 2);
    }

    // A divisor the compiler cannot fold (a constant zero would not compile), zero or -1 at times.
    std::string Divisor(const Scope& scope)
    {
        std::string divisor;
        // A counter less one passes through the interesting values by itself: a for loop's counter
        // gives -1 in the first round and 0 in the second. The emptiness tests stand before the
        // draws, so an empty list uses up no random number.
        if (!scope.counters.empty() && Chance(30))
            divisor = "(" + Pick(scope.counters) + " - 1)";
        else if (!scope.ints.empty() && Chance(50))
            divisor = Pick(scope.ints);
        else
            divisor = Chance(50) ? std::string(Pick(kIntGlobals)) : "ga[" + std::to_string(Below(6)) + "]";
        // Mostly odd, so that a run goes on after most divisions.
        return Chance(25) ? divisor : "(" + divisor + " | 1)";
    }

    std::string Call(const Scope& scope, int index)
    {
        // The arguments start again at depth 1 whatever the depth of the call, so they may hold
        // further calls. The nesting ends because such a draw is rare: about one in sixteen for an
        // int argument, three quarters times one in twelve.
        const std::string name = "f" + std::to_string(index);
        if (index % 2 == 0)
            return name + "(" + IntExpr(scope, 1) + ", " + DoubleExpr(scope, 1) + ")";
        return name + "(" + DoubleExpr(scope, 1) + ", " + IntExpr(scope, 1) + ")";
    }

    std::string IntExpr(const Scope& scope, int depth)
    {
        // At depth 0 or below, and a quarter of the time above it, the expression is a single name
        // or literal. Callers may therefore pass a negative depth.
        if (depth <= 0 || Chance(25)) {
            if (Chance(40))
                return IntLiteral();
            if (!scope.counters.empty() && Chance(30))
                return Pick(scope.counters);
            if (!scope.ints.empty() && Chance(60))
                return Pick(scope.ints);
            return Pick(kIntGlobals);
        }
        switch (Below(12)) {
        case 0:
        case 1:
        case 2: {
            static const char* const ops[] = {" + ", " - ", " * ", " / ", " % ", " & ", " | ", " ^ "};
            // The spaces inside the operators matter: a minus followed by the literal -1 must not
            // run together into "--".
            const std::string op = Pick(ops);
            const bool divides = op == " / " || op == " % ";
            return "(" + IntExpr(scope, depth - 1) + op + (divides ? Divisor(scope) : IntExpr(scope, depth - 1)) + ")";
        }
        case 3: {
            static const char* const shifts[] = {" << ", " >> ", " >>> "};
            // The count is a whole expression and is not masked, so it can be negative or larger
            // than the operand's width.
            return "(" + IntExpr(scope, depth - 1) + Pick(shifts) + IntExpr(scope, depth - 1) + ")";
        }
        case 4:
            // "~" of an int is a uint in the script language.
            return Chance(50) ? "(-(" + IntExpr(scope, depth - 1) + "))" : "int(~" + IntExpr(scope, depth - 1) + ")";
        case 5:
            return "int(" + DoubleExpr(scope, depth - 1) + ")";
        case 6:
            return "(" + BoolExpr(scope, depth - 1) + " ? " + IntExpr(scope, depth - 1) + " : " +
                   IntExpr(scope, depth - 1) + ")";
        case 7:
            return "ga[" + Index(scope, 6) + "]";
        case 8: {
            // The last two divide by array elements without the protection Divisor() gives, so
            // they raise the exception whenever ga[1] or ga[0] holds zero.
            static const char* const others[] = {"int(gu0)", "int(gl0)", "int(gb0)", "gc.v", "int(gs.length())",
                                                 "int(ga.length())", "int(gu0 / uint(ga[1]))", "int(gl0 % int64(ga[0]))"};
            return Pick(others);
        }
        case 9:
            if (m_callsAllowed && m_functionCount > 0) {
                const int index = Below(m_functionCount);
                // An odd function returns a double and is converted, so that the expression stays
                // an int.
                return index % 2 == 0 ? Call(scope, index) : "int(" + Call(scope, index) + ")";
            }
            return IntLiteral();
        default:
            return IntExpr(scope, 0);
        }
    }

    std::string DoubleExpr(const Scope& scope, int depth)
    {
        if (depth <= 0 || Chance(25)) {
            if (Chance(40))
                return DoubleLiteral();
            if (!scope.doubles.empty() && Chance(60))
                return Pick(scope.doubles);
            return Pick(kDoubleGlobals);
        }
        switch (Below(10)) {
        case 0:
        case 1:
        case 2: {
            static const char* const ops[] = {" + ", " - ", " * ", " / ", " % "};
            // A division or remainder takes an int divisor converted to double, so zero and -1
            // turn up far more often than an arbitrary double expression would give them.
            const std::string op = Pick(ops);
            const bool divides = op == " / " || op == " % ";
            return "(" + DoubleExpr(scope, depth - 1) + op +
                   (divides ? "double(" + Divisor(scope) + ")" : DoubleExpr(scope, depth - 1)) + ")";
        }
        case 3:
            return "double(" + IntExpr(scope, depth - 1) + ")";
        case 4: {
            static const char* const functions[] = {"sqrt", "floor", "abs", "sin", "fraction", "log"};
            return std::string(Pick(functions)) + "(" + DoubleExpr(scope, depth - 1) + ")";
        }
        case 5:
            return "pow(" + DoubleExpr(scope, depth - 1) + ", " + DoubleExpr(scope, depth - 1) + ")";
        case 6:
            return "(" + BoolExpr(scope, depth - 1) + " ? " + DoubleExpr(scope, depth - 1) + " : " +
                   DoubleExpr(scope, depth - 1) + ")";
        case 7: {
            static const char* const others[] = {"gda[1]", "double(gf0)", "gc.w", "double(gu0)", "double(gl0)",
                                                 "(-gd0)", "double(float(gd1))"};
            return Chance(50) ? "gda[" + Index(scope, 4) + "]" : std::string(Pick(others));
        }
        case 8:
            if (m_callsAllowed && m_functionCount > 0) {
                const int index = Below(m_functionCount);
                return index % 2 == 1 ? Call(scope, index) : "double(" + Call(scope, index) + ")";
            }
            return DoubleLiteral();
        default:
            return DoubleExpr(scope, 0);
        }
    }

    std::string BoolExpr(const Scope& scope, int depth)
    {
        static const char* const comparisons[] = {" < ", " <= ", " == ", " != ", " > ", " >= "};
        // Without depth only the first three forms are drawn, since the others contain further
        // conditions. The comparisons pass depth - 1, which may be -1 and still yields a single
        // name or literal.
        switch (depth <= 0 ? Below(3) : Below(7)) {
        case 0:
            return "(" + IntExpr(scope, depth - 1) + Pick(comparisons) + IntExpr(scope, depth - 1) + ")";
        case 1:
            return "(" + DoubleExpr(scope, depth - 1) + Pick(comparisons) + DoubleExpr(scope, depth - 1) + ")";
        case 2: {
            // (gf0 != gf0) is true only when gf0 is not a number.
            static const char* const flags[] = {"gz0", "(gc is null)", "(gs == \"s\")", "(gu0 > uint(100))",
                                                "(gl0 < 0)", "(gf0 != gf0)"};
            return Pick(flags);
        }
        case 3:
            // The right side runs only when the left one is true, so a call or an exception in it
            // depends on the path taken; the "or" below does the same for a false left side.
            return "(" + BoolExpr(scope, depth - 1) + " && " + BoolExpr(scope, depth - 1) + ")";
        case 4:
            return "(" + BoolExpr(scope, depth - 1) + " || " + BoolExpr(scope, depth - 1) + ")";
        case 5:
            return "(!" + BoolExpr(scope, depth - 1) + ")";
        default:
            // Between two conditions, != acts as an exclusive or, and both sides are evaluated.
            return "(" + BoolExpr(scope, depth - 1) + " != " + BoolExpr(scope, depth - 1) + ")";
        }
    }

    std::mt19937 m_random;
    // How many functions may be called from the text being written: those with a lower index.
    int m_functionCount = 0;
    bool m_callsAllowed = false;
    // Numbers both locals and loop counters and is never reset, so no name occurs twice in a
    // program and no inner variable hides an outer one.
    int m_locals = 0;
};

} // namespace ScriptJITTesting
