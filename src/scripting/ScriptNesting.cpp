#include "scripting/ScriptNesting.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstddef>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Corvel::AngelScriptEngine {

namespace {

// Work is counted in 1/1024 of a token, so that the weights need no fractions. The weights were
// measured as the compiler's time against that of plain statements, with room to spare: the k-th
// operator of an expression k²/256 tokens, a variable that puts v in scope v/64, the k-th case of
// a switch k/32, each pair of a call and a function of its name 1/16, a class of m members m²/64,
// a template instance 128.
constexpr std::int64_t kTokenWork = 1024;
constexpr std::int64_t kMaxWork = kMaxScriptCompileTokens * kTokenWork;
constexpr std::int64_t OperatorWork(std::int64_t k) { return k * k * 4; }
constexpr std::int64_t VariableWork(std::int64_t inScope) { return inScope * 16; }
constexpr std::int64_t CaseWork(std::int64_t k) { return k * 32; }
constexpr std::int64_t kNamePairWork = 64;
constexpr std::int64_t ClassWork(std::int64_t members) { return members * members * 16; }
constexpr std::int64_t kTemplateInstanceWork = 128 * kTokenWork;
// Members a class is counted with at most: far past the budget already, and no overflow when bases
// are counted once for every path to them.
constexpr std::int64_t kMaxCountedMembers = std::int64_t{1} << 24;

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

struct SNameUses {
    std::int64_t declarations = 0;
    std::int64_t calls = 0;
};

struct SClassRecord {
    std::string name;
    std::vector<std::string> bases;
    std::int64_t members = 0;
    std::string section;
    int line = 0;
    int column = 0;
};

} // namespace

struct CScriptCompileTally::SState {
    std::int64_t work = 0;
    std::size_t bytes = 0;
    // Functions declared and called by name (methods of all classes together).
    std::unordered_map<std::string, SNameUses> names;
    std::vector<SClassRecord> classes;
    // Template instances by their text ("array<array<double>>").
    std::unordered_set<std::string> templateInstances;
    bool finished = false;

    std::int64_t DeclarationsOf(std::string_view name) const
    {
        const auto found = names.find(std::string(name));
        return found == names.end() ? 0 : found->second.declarations;
    }
};

namespace {

// Walks the text token by token, keeping for each open bracket the levels its contents add to the
// nesting (the statements held by statements in the chain under way, which goes on past a
// statement's end only into an "else", and the operators chained in the expression under way,
// which ends at ',' or ';', where the compiler goes on in a loop), and what its contents cost:
// the operators of the expression under way, the variables it holds in scope, a switch's cases, a
// class's members.
class CTextScan {
public:
    CTextScan(CScriptCompileTally::SState& tally, const CScriptCompileTally::SState* elsewhere,
              std::string_view section, std::string_view text, int lineOffset)
        : m_tally(tally), m_elsewhere(elsewhere), m_section(section), m_text(text), m_line(1 + lineOffset)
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
        bool head = false;      // the condition of a statement, an expression of its own
        bool code = false;      // statements of a function
        bool declaring = false; // a declaration under way: a comma declares one more
        bool empty = true;      // no token yet: "[]" ends a type
        bool switchBody = false;
        int cases = 0;
        int declared = 0;        // variables the bracket holds in scope
        int classIndex = -1;     // a class's body: its record
    };

    struct SPrevious {
        std::string_view word;
        char punctuation = 0;
        bool endsOperand = false;
        bool endsType = false;
    };

    enum class EClassHeader { kNone, kName, kAfterName, kBases };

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
        if (IsStatementKeyword(word)) {
            AddLevel(level.statements);
            EndExpression(level);
            m_statementHead = word != "do";
        } else if (word == "switch") {
            EndExpression(level);
            m_statementHead = true;
            m_switchHead = true;
        } else if (word == "case" || word == "default") {
            EndExpression(level);
            CountCase(level);
        } else if (word == "return" || word == "else") {
            EndExpression(level);
        }
        if (ClassHeader(word))
            return;
        if (IsOperatorWord(word)) {
            if (m_previous.endsOperand)
                AddOperator();
            m_previous = SPrevious{};
            return;
        }
        const bool declared = !endsNoType && m_previous.endsType;
        const std::string_view type = m_previous.word;
        if (declared)
            Declare();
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
                m_class = SClassRecord();
                m_class.name = word;
                m_class.section = m_section;
                m_class.line = m_tokenLine;
                m_class.column = m_tokenColumn;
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
            // A class declared without a body (external) has no members here.
            m_classHeader = EClassHeader::kNone;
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
            break;
        case '?':
            AddLevel(level.operators);
            AddOperator();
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
            if (m_tally.templateInstances.insert(std::move(instance)).second)
                Charge(kTemplateInstanceWork);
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
            // A call, an index or a group: an operator of the expression it is in.
            if (!head)
                AddOperator();
        }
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
        if (c == '{' && (m_classHeader == EClassHeader::kAfterName || m_classHeader == EClassHeader::kBases)) {
            AddBase();
            classIndex = static_cast<int>(m_tally.classes.size());
            m_tally.classes.push_back(std::move(m_class));
            m_classHeader = EClassHeader::kNone;
        }
        ++m_depth;
        if (c == '(' && m_declaringFunction) {
            m_parameterDepth = m_depth;
            m_parameterLength = 0;
        }
        m_declaringFunction = false;
        SLevel& level = Current();
        level = SLevel();
        level.head = head;
        level.code = code && classIndex < 0;
        level.switchBody = switchBody;
        level.classIndex = classIndex;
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
        Charge(OperatorWork(level.terms));
        if (level.terms > kMaxScriptExpressionOperators)
            Report(EScriptTextBound::kOperators);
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
        Charge(VariableWork(m_inScope));
    }

    void CountCase(SLevel& level)
    {
        if (!level.switchBody)
            return;
        ++level.cases;
        Charge(CaseWork(level.cases));
    }

    void CountMember(const SLevel& level)
    {
        if (level.classIndex >= 0)
            ++m_tally.classes[static_cast<std::size_t>(level.classIndex)].members;
    }

    void AddBase()
    {
        if (!m_base.empty())
            m_class.bases.emplace_back(m_base);
        m_base = {};
    }

    bool NextIsParenthesis() const
    {
        std::size_t at = m_at;
        while (at < m_text.size() && std::string_view(" \t\r\n").find(m_text[at]) != std::string_view::npos)
            ++at;
        return at < m_text.size() && m_text[at] == '(';
    }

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
        const bool constructor =
            level.classIndex >= 0 && word == m_tally.classes[static_cast<std::size_t>(level.classIndex)].name;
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
        SNameUses& uses = m_tally.names[std::string(name)];
        std::int64_t pairs = 0;
        if (call) {
            pairs = uses.declarations + (m_elsewhere ? m_elsewhere->DeclarationsOf(name) : 0);
            ++uses.calls;
        } else {
            pairs = uses.calls;
            ++uses.declarations;
        }
        Charge(pairs * kNamePairWork);
    }

    void CountToken()
    {
        Current().empty = false;
        Charge(kTokenWork);
    }

    void Charge(std::int64_t work)
    {
        m_tally.work += work;
        if (m_tally.work > kMaxWork)
            Report(EScriptTextBound::kTokens);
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

    CScriptCompileTally::SState& m_tally;
    const CScriptCompileTally::SState* m_elsewhere;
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
    SClassRecord m_class;
    std::string_view m_base;
    SPrevious m_previous;
    std::array<SLevel, kMaxScriptBracketDepth + 1> m_levels{};
    SScriptTextExcess m_excess;
};

// The place of the byte at offset, for a text refused there.
SScriptTextExcess ExcessAt(std::string_view text, std::size_t offset, int lineOffset, EScriptTextBound bound)
{
    SScriptTextExcess excess;
    excess.bound = bound;
    const std::string_view before = text.substr(0, offset);
    excess.line = 1 + lineOffset + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n');
    excess.column = static_cast<int>(offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1)) + 1;
    return excess;
}

std::int64_t AddMembers(std::int64_t a, std::int64_t b)
{
    return std::min(a + b, kMaxCountedMembers);
}

// The members of the classes of each name with their bases' (a name used more than once counts
// its largest class, and its bases all), in post-order without recursion: a chain of bases as long
// as the text allows must not exhaust the stack.
std::vector<std::int64_t> MembersByName(const std::vector<SClassRecord>& classes,
                                        std::unordered_map<std::string, int>& ids)
{
    for (const SClassRecord& record : classes)
        ids.emplace(record.name, static_cast<int>(ids.size()));
    std::vector<std::vector<int>> classesOf(ids.size());
    for (std::size_t i = 0; i < classes.size(); ++i)
        classesOf[static_cast<std::size_t>(ids[classes[i].name])].push_back(static_cast<int>(i));
    auto baseIds = [&](const SClassRecord& record) {
        std::vector<int> found;
        for (const std::string& base : record.bases)
            if (const auto it = ids.find(base); it != ids.end())
                found.push_back(it->second);
        return found;
    };
    std::vector<std::int64_t> members(ids.size(), 0);
    // 0: not seen, 1: its bases under way (a base on a cycle counts nothing), 2: counted.
    std::vector<char> state(ids.size(), 0);
    for (std::size_t root = 0; root < ids.size(); ++root) {
        if (state[root] != 0)
            continue;
        std::vector<int> stack{static_cast<int>(root)};
        while (!stack.empty()) {
            const auto name = static_cast<std::size_t>(stack.back());
            if (state[name] == 0) {
                state[name] = 1;
                for (int c : classesOf[name])
                    for (int base : baseIds(classes[static_cast<std::size_t>(c)]))
                        if (state[static_cast<std::size_t>(base)] == 0)
                            stack.push_back(base);
                continue;
            }
            stack.pop_back();
            if (state[name] == 2)
                continue;
            std::int64_t largest = 0;
            for (int c : classesOf[name]) {
                const SClassRecord& record = classes[static_cast<std::size_t>(c)];
                std::int64_t total = record.members;
                for (int base : baseIds(record))
                    if (state[static_cast<std::size_t>(base)] == 2)
                        total = AddMembers(total, members[static_cast<std::size_t>(base)]);
                largest = std::max(largest, total);
            }
            members[name] = largest;
            state[name] = 2;
        }
    }
    return members;
}

} // namespace

std::string DescribeScriptTextBound(EScriptTextBound bound)
{
    char text[400];
    const char* const slow = "past what the compiler gets through in a second";
    switch (bound) {
    case EScriptTextBound::kNone:
        return {};
    case EScriptTextBound::kBrackets:
        std::snprintf(text, sizeof text, "brackets nested more than %d deep, past what the compiler can follow",
                      kMaxScriptBracketDepth);
        break;
    case EScriptTextBound::kNesting:
        std::snprintf(text, sizeof text,
                      "statements, brackets and chained operators nested more than %d deep, past what the compiler "
                      "can follow",
                      kMaxScriptNesting);
        break;
    case EScriptTextBound::kOperators:
        std::snprintf(text, sizeof text, "more than %d operators in one expression, %s", kMaxScriptExpressionOperators,
                      slow);
        break;
    case EScriptTextBound::kTemplates:
        std::snprintf(text, sizeof text, "templates nested more than %d deep, %s", kMaxScriptTemplateDepth, slow);
        break;
    case EScriptTextBound::kNameLength:
        std::snprintf(text, sizeof text,
                      "a name longer than %d characters with its scope, past what the compiler can handle",
                      kMaxScriptNameLength);
        break;
    case EScriptTextBound::kParameterLength:
        std::snprintf(text, sizeof text,
                      "a function's parameters longer than %d characters, past what the compiler can handle",
                      kMaxScriptParameterLength);
        break;
    case EScriptTextBound::kTextSize:
        std::snprintf(text, sizeof text, "the script and the files it includes pass %zu MB of text, %s",
                      kMaxScriptTextBytes >> 20, slow);
        break;
    case EScriptTextBound::kTokens:
        std::snprintf(text, sizeof text,
                      "the script and the files it includes pass %lld tokens, %s (long expressions, many variables "
                      "in scope, large classes, long switches and calls among many functions of one name count more)",
                      static_cast<long long>(kMaxScriptCompileTokens), slow);
        break;
    }
    return text;
}

CScriptCompileTally::CScriptCompileTally(const CScriptCompileTally* declaredElsewhere)
    : m_state(std::make_unique<SState>()), m_declaredElsewhere(declaredElsewhere)
{
}

CScriptCompileTally::~CScriptCompileTally() = default;

SScriptTextExcess CScriptCompileTally::AddSection(std::string_view section, std::string_view text, int lineOffset)
{
    SState& state = *m_state;
    const std::size_t room = kMaxScriptTextBytes - std::min(state.bytes, kMaxScriptTextBytes);
    if (text.size() > room) {
        state.bytes = kMaxScriptTextBytes;
        return ExcessAt(text, room, lineOffset, EScriptTextBound::kTextSize);
    }
    state.bytes += text.size();
    const SState* elsewhere = m_declaredElsewhere ? m_declaredElsewhere->m_state.get() : nullptr;
    return CTextScan(state, elsewhere, section, text, lineOffset).Run();
}

SScriptTextExcess CScriptCompileTally::Finish()
{
    SState& state = *m_state;
    SScriptTextExcess excess;
    if (state.finished)
        return excess;
    state.finished = true;
    std::unordered_map<std::string, int> ids;
    const std::vector<std::int64_t> membersByName = MembersByName(state.classes, ids);
    for (const SClassRecord& record : state.classes) {
        std::int64_t members = record.members;
        for (const std::string& base : record.bases)
            if (const auto it = ids.find(base); it != ids.end())
                members = AddMembers(members, membersByName[static_cast<std::size_t>(it->second)]);
        state.work += ClassWork(members);
        if (state.work > kMaxWork) {
            excess.bound = EScriptTextBound::kTokens;
            excess.section = record.section;
            excess.line = record.line;
            excess.column = record.column;
            break;
        }
    }
    return excess;
}

std::int64_t CScriptCompileTally::GetTokens() const
{
    return m_state->work / kTokenWork;
}

} // namespace Corvel::AngelScriptEngine
