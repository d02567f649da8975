#include "scripting/compile/ScriptTextScan.h"

#include "scripting/ScriptCompileCost.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace Corvel::AngelScriptEngine {

namespace {

bool IsIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierPart(char c)
{
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool IsOperatorChar(char c)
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
bool IsStatementKeyword(std::string_view word)
{
    return word == "if" || word == "for" || word == "while" || word == "do";
}

// Words that end no type: the name after one is not being declared.
constexpr std::string_view kWordsEndingNoType[] = {
    "abstract", "and",      "break",     "case",      "cast",     "catch",    "class",   "const",    "continue",
    "default",  "do",       "else",      "enum",      "explicit", "external", "false",   "final",    "for",
    "from",     "funcdef",  "function",  "get",       "if",       "import",   "in",      "inout",    "interface",
    "is",       "mixin",    "namespace", "not",       "null",     "or",       "out",     "override", "private",
    "property", "protected", "return",   "set",       "shared",   "super",    "switch",  "this",     "true",
    "try",      "typedef",  "while",     "xor"};
static_assert(std::is_sorted(std::begin(kWordsEndingNoType), std::end(kWordsEndingNoType)));

bool EndsNoType(std::string_view word)
{
    return std::binary_search(std::begin(kWordsEndingNoType), std::end(kWordsEndingNoType), word);
}

bool IsOperatorWord(std::string_view word)
{
    return word == "and" || word == "or" || word == "xor" || word == "is";
}

bool IsOperandWord(std::string_view word)
{
    return word == "this" || word == "null" || word == "true" || word == "false" || word == "super";
}

// Words after which a brace opens statements: a method's qualifiers, accessors, else, do, try.
bool WordOpensStatements(std::string_view word)
{
    return word == "else" || word == "do" || word == "try" || word == "catch" || word == "const" ||
           word == "override" || word == "final" || word == "explicit" || word == "property" || word == "get" ||
           word == "set";
}

bool IsClassModifier(std::string_view word)
{
    return word == "final" || word == "abstract" || word == "shared" || word == "external";
}


// Walks the text token by token, keeping for each open bracket the levels its contents add to the
// nesting (the statements held by statements in the chain under way, which goes on past a
// statement's end only into an "else", and the operators chained in the expression under way,
// which ends at ',' or ';', where the compiler goes on in a loop), and what its contents cost:
// the operators of the expression under way, the variables it holds in scope, a switch's cases, a
// class's members, a function's loops and branches; and the globals declared, with the names their
// initialisers use (ScriptCompileCost.h).
class CTextScan {
public:
    CTextScan(CScriptCompileCost& cost, const CScriptCompileCost* elsewhere, std::string_view section,
              std::string_view text, int lineOffset)
        : m_cost(cost), m_elsewhere(elsewhere), m_section(section), m_text(text), m_line(1 + lineOffset)
    {
    }

    SScriptTextExcess Run()
    {
        while (m_at < m_text.size() && m_excess.bound == EScriptTextBound::kNone)
            Step();
        return m_excess;
    }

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

    void Advance()
    {
        if (At() == '\n') {
            ++m_line;
            m_lineStart = m_at + 1;
        }
        ++m_at;
    }

    void Step()
    {
        const char c = At();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            Advance();
            return;
        }
        if (c == '/' && At(1) == '/') {
            while (m_at < m_text.size() && At() != '\n')
                Advance();
            return;
        }
        if (c == '/' && At(1) == '*') {
            Advance();
            Advance();
            while (m_at < m_text.size() && !(At() == '*' && At(1) == '/'))
                Advance();
            Advance();
            Advance();
            return;
        }
        m_tokenLine = m_line;
        m_tokenColumn = static_cast<int>(m_at - m_lineStart) + 1;
        const std::size_t tokenStart = m_at;
        const bool afterScope = m_afterScope;
        m_afterScope = false;
        Lex(c, afterScope);
        if (m_parameterDepth >= 0 && m_depth >= m_parameterDepth)
            CountParameterText(m_text.substr(tokenStart, m_at - tokenStart));
    }

    void Lex(char c, bool afterScope)
    {
        if (c == '"' && At(1) == '"' && At(2) == '"') {
            Token(false);
            for (int i = 0; i < 3; ++i)
                Advance();
            while (m_at < m_text.size() && !(At() == '"' && At(1) == '"' && At(2) == '"'))
                Advance();
            for (int i = 0; i < 3; ++i)
                Advance();
            Operand();
        } else if (c == '"' || c == '\'') {
            Token(false);
            if (c == '"' && !m_cost.StringLiteral())
                Report(EScriptTextBound::kCompileTime);
            Advance();
            while (m_at < m_text.size() && At() != c && At() != '\n') {
                if (At() == '\\')
                    Advance();
                Advance();
            }
            Advance();
            Operand();
        } else if (IsIdentifierStart(c)) {
            const std::size_t start = m_at;
            while (IsIdentifierPart(At()))
                Advance();
            Word(m_text.substr(start, m_at - start), afterScope);
        } else if (c >= '0' && c <= '9') {
            Token(false);
            while (IsIdentifierPart(At()) || At() == '.')
                Advance();
            Operand();
        } else {
            Punctuation(c);
        }
    }

    // Any token: one after a statement's end other than "else" ends the chain of statements.
    void Token(bool isElse)
    {
        SLevel& level = Current();
        if (!level.statementEnded)
            return;
        level.statementEnded = false;
        if (!isElse) {
            m_nesting -= level.statements;
            level.statements = 0;
        }
    }

    void Operand()
    {
        CountToken();
        EndTemplateRun();
        m_previous = SPrevious{{}, 0, true, false};
    }

    void Word(std::string_view word, bool afterScope)
    {
        Token(word == "else");
        CountToken();
        m_nameLength = afterScope ? m_nameLength + 2 + static_cast<int>(word.size()) : static_cast<int>(word.size());
        if (m_nameLength > kMaxScriptNameLength)
            Report(EScriptTextBound::kNameLength);
        if (m_inTemplateRun && !m_templateInstances.empty())
            m_templateInstances.back() += word;
        const bool endsNoType = EndsNoType(word);
        if (endsNoType && word != "const")
            EndTemplateRun();
        SLevel& level = Current();
        if (m_cost.InGlobal() && m_depth >= m_globalDepth && m_previous.punctuation != '.')
            m_cost.GlobalUses(word);
        if (IsStatementKeyword(word)) {
            AddLevel(level.statements);
            EndExpression(level);
            m_statementHead = word != "do";
            if (word == "if")
                m_cost.Branch();
            else
                m_cost.Loop(word == "for");
        } else if (word == "switch") {
            EndExpression(level);
            m_statementHead = true;
            m_switchHead = true;
        } else if (word == "case" || word == "default") {
            EndExpression(level);
            CountCase(level);
        } else if (word == "return" || word == "else") {
            EndExpression(level);
        } else if (word == "break" || word == "continue") {
            m_cost.Branch();
        }
        if (ClassHeader(word) || OtherHeader(word) || EnumValue(word))
            return;
        if (word == "function" && NextIsParenthesis())
            m_lambdaHead = true;
        if (IsOperatorWord(word)) {
            if (m_previous.endsOperand)
                AddOperator();
            if (word == "and" || word == "or")
                m_cost.Branch();
            m_previous = SPrevious{};
            return;
        }
        const bool declared = !endsNoType && m_previous.endsType;
        const std::string_view type = m_previous.word;
        if (declared)
            Declare();
        if (IsGlobalScope(level) && !m_cost.InGlobal() && (declared || m_globalGoesOn) && NextEndsAGlobal())
            BeginGlobal(word, declared ? type : m_globalType);
        m_globalGoesOn = false;
        if (NextIsParenthesis())
            NameBeforeParenthesis(word, declared, type);
        m_previous = SPrevious{word, 0, !endsNoType || IsOperandWord(word), !endsNoType};
    }

    // "class Name : Base, Other {": true while the word belongs to such a header.
    bool ClassHeader(std::string_view word)
    {
        if (word == "class" || word == "interface") {
            m_classHeader = EClassHeader::kName;
            return true;
        }
        switch (m_classHeader) {
        case EClassHeader::kName:
            if (!IsClassModifier(word)) {
                m_className = word;
                m_classPlace = Place();
                m_classBases.clear();
                m_classHeader = EClassHeader::kAfterName;
            }
            return true;
        case EClassHeader::kBases:
            m_base = word;
            return true;
        case EClassHeader::kAfterName:
            return true;
        case EClassHeader::kNone:
            break;
        }
        return false;
    }

    // "enum Name {" and "namespace Name {": true while the word belongs to such a header.
    bool OtherHeader(std::string_view word)
    {
        if (word == "enum" || word == "namespace") {
            m_otherHeader = word == "enum" ? EOtherHeader::kEnum : EOtherHeader::kNamespace;
            return true;
        }
        if (m_otherHeader == EOtherHeader::kEnum && !IsClassModifier(word)) {
            m_cost.AddEnum(std::string(word));
            m_enumName = word;
            m_otherHeader = EOtherHeader::kEnumBody;
            return true;
        }
        return m_otherHeader == EOtherHeader::kNamespace || m_otherHeader == EOtherHeader::kEnumBody;
    }

    // An enum's value is a global of its own, which waits for the one before it when it has no
    // initialiser.
    bool EnumValue(std::string_view word)
    {
        SLevel& level = Current();
        if (!level.enumBody || !level.expectEnumValue)
            return false;
        level.expectEnumValue = false;
        const bool follows = m_enumValues > 0 && !NextIs('=');
        ++m_enumValues;
        m_globalDepth = m_depth;
        m_cost.BeginGlobal(std::string(word), std::string(m_enumName),
                                 CScriptCompileCost::EGlobalKind::kEnumValue, Place());
        if (follows)
            m_cost.GlobalFollowsPrevious();
        m_previous = SPrevious{word, 0, true, false};
        return true;
    }

    void BeginGlobal(std::string_view name, std::string_view type)
    {
        m_globalDepth = m_depth;
        m_globalType = type;
        m_cost.BeginGlobal(std::string(name), std::string(type), CScriptCompileCost::EGlobalKind::kDeclared,
                                 Place());
    }

    // Globals are declared outside functions and classes.
    bool IsGlobalScope(const SLevel& level) const { return m_depth == 0 || level.nameSpace; }

    SCompilePlace Place() const { return {std::string(m_section), m_tokenLine, m_tokenColumn}; }

    void Punctuation(char c)
    {
        Token(false);
        SLevel& level = Current();
        switch (c) {
        case '(':
        case '[':
        case '{':
            Open(c);
            return;
        case ')':
        case ']':
        case '}':
            Close(c);
            return;
        case ';':
            EndExpression(level);
            level.statementEnded = true;
            level.declaring = false;
            CountMember(level);
            if (m_cost.InGlobal() && m_depth == m_globalDepth)
                m_cost.EndGlobal();
            // A class or an enum declared without a body (external) has no members here.
            m_classHeader = EClassHeader::kNone;
            m_otherHeader = EOtherHeader::kNone;
            break;
        case ',':
            EndOperatorChain(level);
            level.widest = std::max(level.widest, level.terms);
            level.terms = 0;
            if (level.declaring)
                Declare();
            CountMember(level);
            if (m_classHeader == EClassHeader::kBases)
                AddBase();
            if (level.list && !m_cost.ListValue())
                Report(EScriptTextBound::kCompileTime);
            if (m_cost.InGlobal() && m_depth == m_globalDepth) {
                m_cost.EndGlobal();
                // A comma at an enum's level ends its value; elsewhere the next name declared has
                // the same type.
                level.expectEnumValue = level.enumBody;
                m_globalGoesOn = !level.enumBody;
            }
            break;
        case '?':
            AddLevel(level.operators);
            AddOperator();
            m_cost.Branch();
            break;
        case ':':
            if (At(1) == ':') {
                // A scope, inside a type or a name.
                CountToken();
                Advance();
                Advance();
                m_afterScope = true;
                if (m_inTemplateRun && !m_templateInstances.empty())
                    m_templateInstances.back() += "::";
                m_previous = SPrevious{};
                return;
            }
            if (m_classHeader == EClassHeader::kAfterName)
                m_classHeader = EClassHeader::kBases;
            break;
        case '.':
            AddOperator();
            break;
        case '@':
            // A handle's type ends with it; a handle taken of a value does not.
            CountToken();
            Advance();
            if (m_inTemplateRun && !m_templateInstances.empty())
                m_templateInstances.back() += '@';
            m_previous = SPrevious{{}, '@', false, m_previous.endsType};
            return;
        case '<':
            if (At(1) != '<' && At(1) != '=' && (m_previous.endsType || m_inTemplateRun)) {
                OpenTemplate();
                return;
            }
            OperatorRun();
            return;
        case '>':
            if (m_inTemplateRun && m_templateDepth > 0) {
                CloseTemplates();
                return;
            }
            OperatorRun();
            return;
        default:
            if (IsOperatorChar(c)) {
                OperatorRun();
                return;
            }
            break;
        }
        CountToken();
        EndTemplateRun();
        Advance();
        m_previous = SPrevious{{}, c, false, false};
    }

    // Operator characters written together ("+=", "=-", ">>="): one token, a binary operator when
    // an operand comes before it.
    void OperatorRun()
    {
        const bool binary = m_previous.endsOperand;
        CountToken();
        EndTemplateRun();
        char last = 0;
        while (IsOperatorChar(At()) && !(At() == '/' && (At(1) == '/' || At(1) == '*'))) {
            // An assignment, plain or compound, not a comparison, takes a nesting level.
            const char before = m_at > 0 ? m_text[m_at - 1] : '\0';
            if (At() == '=' && At(1) != '=' && before != '=' && before != '!' && before != '<' && before != '>')
                AddLevel(Current().operators);
            if ((At() == '&' || At() == '|') && At(1) == At())
                m_cost.Branch();
            last = At();
            Advance();
        }
        if (binary)
            AddOperator();
        m_previous = SPrevious{{}, last, false, false};
    }

    // "<" after a type's name, or inside such a run of names and template brackets, opens a
    // template argument; outside one a comparison may well be taken for one, and counted as an
    // operator too, which only ever counts more.
    void OpenTemplate()
    {
        if (m_previous.endsOperand)
            AddOperator();
        CountToken();
        m_inTemplateRun = true;
        if (++m_templateDepth > kMaxScriptTemplateDepth)
            Report(EScriptTextBound::kTemplates);
        m_templateInstances.push_back(std::string(m_previous.word) + '<');
        Advance();
        m_previous = SPrevious{{}, '<', false, false};
    }

    // Each instance the text names the first time costs the compiler the template's methods.
    void CloseTemplates()
    {
        CountToken();
        while (At() == '>' && m_templateDepth > 0) {
            --m_templateDepth;
            Advance();
            std::string instance = std::move(m_templateInstances.back()) + '>';
            m_templateInstances.pop_back();
            if (!m_templateInstances.empty())
                m_templateInstances.back() += instance;
            if (!m_cost.TemplateInstance(std::move(instance)))
                Report(EScriptTextBound::kCompileTime);
        }
        m_previous = SPrevious{{}, '>', true, true};
    }

    void EndTemplateRun()
    {
        m_inTemplateRun = false;
        m_templateDepth = 0;
        m_templateInstances.clear();
    }

    void Open(char c)
    {
        SLevel& parent = Current();
        CountToken();
        bool head = false;
        if (c == '{') {
            EndExpression(parent);
            parent.declaring = false;
        } else {
            // A statement's condition and a function's parameters are no part of an expression.
            head = m_statementHead || m_declaringFunction;
            // A call or an index: an operator of the expression it is in. A group is none: the
            // operators inside it count in the expression all the same.
            if (!head && m_previous.endsOperand)
                AddOperator();
        }
        const bool group = c == '(' && !head && !m_previous.endsOperand;
        const int termsBefore = parent.terms;
        m_statementHead = false;
        if (c != '[')
            EndTemplateRun();
        if (m_depth + 1 >= static_cast<int>(m_levels.size())) {
            Report(EScriptTextBound::kBrackets);
            return;
        }
        const bool code = c == '{' ? BraceOpensStatements(parent) : parent.code;
        if (c == '{')
            CountMember(parent);
        const bool switchBody = c == '{' && m_switchHead && m_previous.punctuation == ')';
        if (c == '{')
            m_switchHead = false;
        int classIndex = -1;
        std::string_view className;
        if (c == '{' && (m_classHeader == EClassHeader::kAfterName || m_classHeader == EClassHeader::kBases)) {
            AddBase();
            classIndex = m_cost.AddClass(std::string(m_className), m_classPlace);
            for (std::string_view base : m_classBases)
                m_cost.AddBase(classIndex, std::string(base));
            className = m_className;
            m_classHeader = EClassHeader::kNone;
        }
        const EOtherHeader other = c == '{' ? std::exchange(m_otherHeader, EOtherHeader::kNone) : EOtherHeader::kNone;
        // A function's body: statements opening outside statements (a lambda's inside them).
        const bool lambda = c == '{' && m_lambdaClosed && m_previous.punctuation == ')';
        const bool function = c == '{' && ((code && !parent.code && classIndex < 0) || lambda);
        if (c == '(' && parent.classIndex >= 0)
            parent.memberIsMethod = true;
        const bool lambdaParameters = c == '(' && std::exchange(m_lambdaHead, false);
        const bool list = c == '{' && !code && !function && classIndex < 0 && other == EOtherHeader::kNone;
        m_lambdaClosed = false;
        ++m_depth;
        if (c == '(' && m_declaringFunction) {
            m_parameterDepth = m_depth;
            m_parameterLength = 0;
        }
        m_declaringFunction = false;
        SLevel& level = Current();
        level = SLevel();
        level.head = head;
        level.group = group;
        if (group)
            level.terms = termsBefore;
        level.code = (code || lambda) && classIndex < 0;
        level.switchBody = switchBody;
        level.classIndex = classIndex;
        level.className = className;
        level.function = function;
        level.lambdaParameters = lambdaParameters;
        level.list = list;
        level.nameSpace = other == EOtherHeader::kNamespace;
        level.enumBody = other == EOtherHeader::kEnumBody;
        level.expectEnumValue = level.enumBody;
        if (level.enumBody)
            m_enumValues = 0;
        if (function && !m_cost.OpenFunction(lambda))
            Report(EScriptTextBound::kCompileTime);
        AddLevel(m_bracketLevels);
        Advance();
        m_previous = SPrevious{{}, c, false, false};
    }

    bool BraceOpensStatements(const SLevel& parent) const
    {
        if (m_previous.punctuation == ')' || (!m_previous.word.empty() && WordOpensStatements(m_previous.word)))
            return true;
        // A block among statements, not a list of values ("= {", "{{").
        const char p = m_previous.punctuation;
        return parent.code && (p == ';' || p == '{' || p == '}' || p == ':');
    }

    // A stray closing bracket is the compiler's to report.
    void Close(char c)
    {
        if (m_depth == 0) {
            CountToken();
            Advance();
            m_previous = SPrevious{{}, c, false, false};
            return;
        }
        if (m_depth == m_parameterDepth)
            m_parameterDepth = -1;
        SLevel inner = Current();
        inner.widest = std::max(inner.widest, inner.terms);
        if (inner.function)
            m_cost.CloseFunction();
        if (inner.enumBody && m_cost.InGlobal())
            m_cost.EndGlobal();
        m_lambdaClosed = inner.lambdaParameters;
        m_nesting -= inner.statements + inner.operators + 1;
        --m_bracketLevels;
        --m_depth;
        SLevel& parent = Current();
        CountToken();
        if (c == '}') {
            m_inScope -= inner.declared;
            // A block is a statement that ended.
            parent.statementEnded = true;
            EndTemplateRun();
        } else {
            // Variables declared in a statement's head stay in scope for its body.
            parent.declared += inner.declared;
            if (inner.head) {
                EndExpression(parent);
            } else if (inner.group) {
                parent.terms = std::max(parent.terms, inner.widest);
            } else {
                parent.terms += inner.widest;
                ChargeOperators(parent);
            }
            if (c == ')')
                EndTemplateRun();
        }
        Advance();
        m_previous = SPrevious{{}, c, c != '}', c == ']' && inner.empty};
    }

    void AddOperator()
    {
        SLevel& level = Current();
        ++level.terms;
        ChargeOperators(level);
    }

    void ChargeOperators(const SLevel& level)
    {
        if (!m_cost.Operator(level.terms))
            Report(EScriptTextBound::kCompileTime);
    }

    void EndOperatorChain(SLevel& level)
    {
        m_nesting -= level.operators;
        level.operators = 0;
    }

    void EndExpression(SLevel& level)
    {
        EndOperatorChain(level);
        level.terms = 0;
        level.widest = 0;
    }

    void Declare()
    {
        SLevel& level = Current();
        if (!level.code)
            return;
        level.declaring = true;
        ++level.declared;
        ++m_inScope;
        if (!m_cost.Variable(m_inScope))
            Report(EScriptTextBound::kCompileTime);
    }

    void CountCase(SLevel& level)
    {
        if (!level.switchBody)
            return;
        ++level.cases;
        m_cost.Branch();
        if (!m_cost.Case(level.cases))
            Report(EScriptTextBound::kCompileTime);
    }

    void CountMember(SLevel& level)
    {
        if (level.classIndex >= 0)
            m_cost.AddMember(level.classIndex, std::exchange(level.memberIsMethod, false));
    }

    void AddBase()
    {
        if (!m_base.empty())
            m_classBases.push_back(m_base);
        m_base = {};
    }

    // The next character that is not a space.
    char Next() const
    {
        std::size_t at = m_at;
        while (at < m_text.size() && std::string_view(" \t\r\n").find(m_text[at]) != std::string_view::npos)
            ++at;
        return at < m_text.size() ? m_text[at] : '\0';
    }

    bool NextIsParenthesis() const { return Next() == '('; }

    // An initial value or the end of a declaration, not a comparison.
    bool NextIs(char c) const
    {
        if (Next() != c)
            return false;
        std::size_t at = m_text.find(c, m_at);
        return !(c == '=' && at + 1 < m_text.size() && m_text[at + 1] == '=');
    }

    bool NextEndsAGlobal() const { return NextIs('=') || NextIs(';') || NextIs(','); }

    // In statements a name before "(" is called, or a variable made with its type's constructor;
    // elsewhere a name after a type (or a destructor's, or a class's constructor) is a function
    // declared, and others are called by a global's initial value.
    void NameBeforeParenthesis(std::string_view word, bool declared, std::string_view type)
    {
        const SLevel& level = Current();
        if (level.code) {
            UseName(declared ? type : word, true);
            return;
        }
        const bool constructor = level.classIndex >= 0 && word == level.className;
        const bool declaration = declared || constructor || m_previous.punctuation == '~';
        m_declaringFunction = declaration;
        UseName(word, !declaration);
    }

    void CountParameterText(std::string_view token)
    {
        m_parameterLength += static_cast<int>(token.size());
        m_parameterLength += 5 * static_cast<int>(std::count(token.begin(), token.end(), '&'));
        if (m_parameterLength > kMaxScriptParameterLength)
            Report(EScriptTextBound::kParameterLength);
    }

    // The compiler matches a call against each function of its name.
    void UseName(std::string_view name, bool call)
    {
        if (name.empty())
            return;
        const bool within = call ? m_cost.Called(name, m_elsewhere)
                                 : m_cost.Declared(name);
        if (!within)
            Report(EScriptTextBound::kCompileTime);
    }

    void CountToken()
    {
        Current().empty = false;
        if (!m_cost.Token(m_nesting))
            Report(EScriptTextBound::kCompileTime);
    }

    void AddLevel(int& count)
    {
        ++count;
        ++m_nesting;
        if (m_nesting > kMaxScriptNesting)
            Report(EScriptTextBound::kNesting);
    }

    void Report(EScriptTextBound bound)
    {
        if (m_excess.bound != EScriptTextBound::kNone)
            return;
        m_excess.bound = bound;
        m_excess.line = m_tokenLine;
        m_excess.column = m_tokenColumn;
    }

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
    SPrevious m_previous;
    std::array<SLevel, kMaxScriptBracketDepth + 1> m_levels{};
    SScriptTextExcess m_excess;
};

} // namespace

SScriptTextExcess ScanScriptText(CScriptCompileCost& cost, const CScriptCompileCost* elsewhere, std::string_view section,
                                 std::string_view text, int lineOffset)
{
    return CTextScan(cost, elsewhere, section, text, lineOffset).Run();
}

} // namespace Corvel::AngelScriptEngine
