#pragma once

// The scanner of compile/ScriptTextScan.h: a section's text token by token, with what it holds
// open at each point. Its lexing and brackets are in ScriptTextScanner.cpp, what it makes of
// declarations (classes, enums, globals, functions with defaults) and calls in
// ScriptTextDeclarations.cpp.

#include "scripting/compile/ScriptCompileCost.h"
#include "scripting/compile/ScriptNesting.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace Corvel::AngelScriptEngine {

namespace TextScanWords {

inline bool IsIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

inline bool IsIdentifierPart(char c)
{
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

inline bool IsOperatorChar(char c)
{
    switch (c) {
    case '+': case '-': case '*': case '/': case '%': case '=': case '!': case '&': case '|': case '^':
    case '~': case '<': case '>':
        return true;
    default:
        return false;
    }
}

// A statement that holds a statement; "else" goes on the chain of its "if" and adds none.
inline bool IsStatementKeyword(std::string_view word)
{
    return word == "if" || word == "for" || word == "while" || word == "do";
}

// Words that end no type: the name after one is not being declared.
inline constexpr std::string_view kWordsEndingNoType[] = {
    "abstract", "and",      "break",     "case",      "cast",     "catch",    "class",   "const",    "continue",
    "default",  "do",       "else",      "enum",      "explicit", "external", "false",   "final",    "for",
    "from",     "funcdef",  "function",  "get",       "if",       "import",   "in",      "inout",    "interface",
    "is",       "mixin",    "namespace", "not",       "null",     "or",       "out",     "override", "private",
    "property", "protected", "return",   "set",       "shared",   "super",    "switch",  "this",     "true",
    "try",      "typedef",  "while",     "xor"};
static_assert(std::is_sorted(std::begin(kWordsEndingNoType), std::end(kWordsEndingNoType)));

inline bool EndsNoType(std::string_view word)
{
    return std::binary_search(std::begin(kWordsEndingNoType), std::end(kWordsEndingNoType), word);
}

inline bool IsOperatorWord(std::string_view word)
{
    return word == "and" || word == "or" || word == "xor" || word == "is";
}

inline bool IsOperandWord(std::string_view word)
{
    return word == "this" || word == "null" || word == "true" || word == "false" || word == "super";
}

// Words after which a brace opens statements: a method's qualifiers, accessors, else, do, try.
inline bool WordOpensStatements(std::string_view word)
{
    return word == "else" || word == "do" || word == "try" || word == "catch" || word == "const" ||
           word == "override" || word == "final" || word == "explicit" || word == "property" || word == "get" ||
           word == "set";
}

inline bool IsClassModifier(std::string_view word)
{
    return word == "final" || word == "abstract" || word == "shared" || word == "external";
}

} // namespace TextScanWords

// Walks the text token by token, keeping for each open bracket the levels its contents add to the
// nesting (the statements held by statements in the chain under way, which goes on past a
// statement's end only into an "else", and the operators chained in the expression under way,
// which ends at ',' or ';', where the compiler goes on in a loop), and what its contents cost:
// the operators of the expression under way, the variables it holds in scope, a switch's cases, a
// class's members, a function's loops and branches; the globals declared, with the names their
// initialisers use; the functions declared with default values, with what each value holds; and the
// calls, with the arguments they give in order (ScriptCompileCost.h).
class CTextScan {
public:
    CTextScan(CScriptCompileCost& cost, const CScriptCompileCost* elsewhere, std::string_view section,
              std::string_view text, int lineOffset)
        : m_cost(cost), m_elsewhere(elsewhere), m_section(section), m_text(text), m_line(1 + lineOffset)
    {
    }

    SScriptTextExcess Run();

private:
    struct SLevel {
        // Nesting.
        int statements = 0;
        int operators = 0;
        bool statementEnded = false;
        // Cost.
        int terms = 0;          // operators of the expression under way
        int widest = 0;         // of the expressions before it in the bracket (a call's arguments)
        bool group = false;     // brackets of grouping: they go on counting the expression's operators
        bool head = false;      // the condition of a statement, an expression of its own
        bool code = false;      // statements of a function
        bool declaring = false; // a declaration under way: a comma declares one more
        bool empty = true;      // no token yet: "[]" ends a type
        bool switchBody = false;
        int cases = 0;
        int declared = 0;        // variables the bracket holds in scope
        int classIndex = -1;     // a class's body: its record
        std::string_view className;
        bool memberIsMethod = false; // a class's member under way has parameters
        bool function = false;   // a function's body (or a lambda's)
        bool lambdaParameters = false;
        bool list = false;       // a list of values
        bool nameSpace = false;  // a namespace's body: globals are declared there
        bool enumBody = false;
        bool expectEnumValue = false;
        int accessorsOf = -1;    // a property's accessors: its class's record
        // A call: the name called, its commas, the argument the first named one is, the tokens of
        // the argument under way; how deep and where it is.
        std::string_view callName;
        std::string_view callScope; // the class whose code makes it
        bool callMember = false;    // of an object's member
        int commas = 0;
        int firstNamed = -1;
        int argumentTokens = 0;
        int callNesting = 0;
        int callLine = 0;
        int callColumn = 0;
    };

    struct SPrevious {
        std::string_view word;
        char punctuation = 0;
        bool endsOperand = false;
        bool endsType = false;
    };

    enum class EClassHeader { kNone, kName, kAfterName, kBases };
    enum class EOtherHeader { kNone, kEnum, kEnumBody, kNamespace };

    char At(std::size_t offset = 0) const { return m_at + offset < m_text.size() ? m_text[m_at + offset] : '\0'; }

    void Advance();

    void Step();

    void Lex(char c, bool afterScope);

    // Any token: one after a statement's end other than "else" ends the chain of statements.
    void Token(bool isElse);

    void Operand();

    void Word(std::string_view word, bool afterScope);

    // "class Name : Base, Other {": true while the word belongs to such a header.
    bool ClassHeader(std::string_view word);

    // "enum Name {" and "namespace Name {": true while the word belongs to such a header.
    bool OtherHeader(std::string_view word);

    // An enum's value is a global of its own, which waits for the one before it when it has no
    // initialiser.
    bool EnumValue(std::string_view word);

    void BeginGlobal(std::string_view name, std::string_view type);

    // Globals are declared outside functions and classes.
    bool IsGlobalScope(const SLevel& level) const { return m_depth == 0 || level.nameSpace; }

    SCompilePlace Place() const { return {std::string(m_section), m_tokenLine, m_tokenColumn}; }

    void Punctuation(char c);

    // Operator characters written together ("+=", "=-", ">>="): one token, a binary operator when
    // an operand comes before it.
    void OperatorRun();

    // "<" after a type's name, or inside such a run of names and template brackets, opens a
    // template argument; outside one a comparison may well be taken for one, and counted as an
    // operator too, which only ever counts more.
    void OpenTemplate();

    // Each instance the text names the first time costs the compiler the template's methods.
    void CloseTemplates();

    void EndTemplateRun();

    void Open(char c);

    // The parameters of a function's declaration end: its defaults are all in.
    void EndParameters();

    // "T name(...)" at a global's place: a global when a ';' or a ',' follows, else a function's
    // declaration, whose parameters are held to their length.
    bool ArgumentsOfGlobal();

    // A call: the arguments it gives in order; in a default value, how deep it is in the value.
    void CountCall(const SLevel& call);

    bool BraceOpensStatements(const SLevel& parent) const;

    // A stray closing bracket is the compiler's to report.
    void Close(char c);

    void AddOperator();

    void ChargeOperators(const SLevel& level);

    void EndOperatorChain(SLevel& level);

    void EndExpression(SLevel& level);

    void Declare();

    void CountCase(SLevel& level);

    void CountMember(SLevel& level);

    void AddBase();

    // The next character that is not a space.
    // skip: characters of the token in hand not yet advanced over.
    char Next(std::size_t skip = 0) const;

    bool NextIsParenthesis() const { return Next() == '('; }
    bool NextWordIs(std::string_view word) const;
    // The class whose body holds the token in hand ("": none).
    std::string_view EnclosingClass() const;

    // An initial value or the end of a declaration, not a comparison.
    bool NextIs(char c) const;

    bool NextEndsAGlobal() const { return NextIs('=') || NextIs(';') || NextIs(','); }

    // In statements a name before "(" is called, or a variable made with its type's constructor;
    // elsewhere a name after a type (or a destructor's, or a class's constructor) is a function
    // declared, and others are called by a global's initial value.
    void NameBeforeParenthesis(std::string_view word, bool declared, std::string_view type);

    void CountParameterText(std::string_view token);

    // The compiler matches a call against each function of its name.
    void UseName(std::string_view name, bool call);

    void CountToken();

    void AddLevel(int& count);

    void Report(EScriptTextBound bound);

    SLevel& Current() { return m_levels[static_cast<std::size_t>(m_depth)]; }

    CScriptCompileCost& m_cost;
    const CScriptCompileCost* m_elsewhere;
    std::string_view m_section;
    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_lineStart = 0;
    int m_line;
    int m_tokenLine = 1;
    int m_tokenColumn = 1;
    int m_depth = 0;
    int m_bracketLevels = 0;
    int m_nesting = 0;
    int m_inScope = 0;
    bool m_statementHead = false;
    bool m_switchHead = false;
    bool m_inTemplateRun = false;
    int m_templateDepth = 0;
    // The texts of the template instances open in the run, innermost last.
    std::vector<std::string> m_templateInstances;
    bool m_afterScope = false;
    int m_nameLength = 0;
    // A function's parameter list: its bracket's depth (-1: none) and its length so far.
    bool m_declaringFunction = false;
    int m_parameterDepth = -1;
    int m_parameterLength = 0;
    EClassHeader m_classHeader = EClassHeader::kNone;
    std::string_view m_className;
    SCompilePlace m_classPlace;
    std::vector<std::string_view> m_classBases;
    std::string_view m_base;
    EOtherHeader m_otherHeader = EOtherHeader::kNone;
    std::string_view m_enumName;
    int m_enumValues = 0;
    // The global whose initialiser is under way: its bracket's depth and its type, which the next
    // name declared after a comma takes.
    int m_globalDepth = 0;
    std::string_view m_globalType;
    bool m_globalGoesOn = false;
    // "function(": its parameters are under way; and they just closed, before a lambda's body.
    bool m_lambdaHead = false;
    bool m_lambdaClosed = false;
    // A class's kind while its header is read ("mixin" comes before "class"), and the mixin whose
    // body is open, with its bracket's depth.
    ETypeKind m_classKind = ETypeKind::kClass;
    bool m_mixinHeader = false;
    int m_mixinIndex = -1;
    int m_mixinDepth = -1;
    // The name of the function declared before its parameters, and in them: whose they are, the
    // record of its defaults (-1: none yet), the parameter under way and the nesting its default
    // value began at.
    std::string_view m_declaredName;
    std::string_view m_declaredClass;
    std::string_view m_parameterOwner;
    std::string_view m_parameterClass;
    int m_defaultsRecord = -1;
    int m_parameterIndex = 0;
    int m_defaultNesting = 0;
    // A name called, before its bracket opens, where it is, whether of an object's member, and the
    // class whose code makes it.
    std::string_view m_pendingCall;
    SCompilePlace m_pendingCallPlace;
    bool m_pendingCallMember = false;
    std::string_view m_pendingCallScope;
    // "T name(" where a global may be declared: the bracket's depth (-1: none), and where its
    // arguments passed the length of a function's parameters. funcdef, import and external declare
    // no global.
    bool m_argumentsOfGlobal = false;
    int m_argumentsDepth = -1;
    SCompilePlace m_parametersPast;
    bool m_notAGlobal = false;
    // "shared" before the declaration under way.
    bool m_shared = false;
    SPrevious m_previous;
    std::array<SLevel, kMaxScriptBracketDepth + 1> m_levels{};
    SScriptTextExcess m_excess;
};

} // namespace Corvel::AngelScriptEngine
