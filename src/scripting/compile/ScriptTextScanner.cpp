/*
 * Reads the text of a script section once, token by token, without building a syntax tree, and
 * stops at the first bound that is passed. Run repeats Step, which skips blanks and comments; Lex
 * then sorts the token and passes brackets to Open and Close, which keep one SLevel for each
 * bracket depth. A level remembers what it added to m_nesting, so that the same amount can be
 * given back when it ends. The meaning of a bracket or operator comes from m_previous and from
 * one-shot flags, which must be read before they are overwritten. Token must run before
 * CountToken, since a finished statement's nesting has to be gone before the next token is
 * charged.
 */
#include "scripting/compile/ScriptTextScanner.h"

#include "scripting/compile/ScriptTextScan.h"

#include <utility>

namespace Corvel::AngelScriptEngine {

using namespace TextScanWords;

SScriptTextExcess CTextScan::Run()
{
    // Report sets the bound, and that alone ends the loop early. Open relies on this: when no
    // level is left it returns without advancing.
    while (m_at < m_text.size() && m_excess.bound == EScriptTextBound::kNone)
        Step();
    return m_excess;
}

void CTextScan::Advance()
{
    if (At() == '\n') {
        ++m_line;
        // Columns are measured from here. With a newline at offset 9 the next line starts at 10,
        // and a token at offset 12 gets column 3.
        m_lineStart = m_at + 1;
    }
    ++m_at;
}

void CTextScan::Step()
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
        // In an unclosed comment these two steps carry m_at past the end of the text, which Run's
        // test for the end allows for.
        Advance();
        Advance();
        return;
    }
    m_tokenLine = m_line;
    m_tokenColumn = static_cast<int>(m_at - m_lineStart) + 1;
    const std::size_t tokenStart = m_at;
    // The flag set by "::" holds for one token only. Blanks and comments return earlier and leave
    // it set, so a name still counts as scoped when a comment stands between it and the "::".
    const bool afterScope = m_afterScope;
    m_afterScope = false;
    Lex(c, afterScope);
    // The depth is tested after Lex. The "(" that opens the parameters therefore counts as part of
    // their text, while the ")" that closes them has already lowered the depth and does not.
    if (m_parameterDepth >= 0 && m_depth >= m_parameterDepth)
        CountParameterText(m_text.substr(tokenStart, m_at - tokenStart));
}

void CTextScan::Lex(char c, bool afterScope)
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
        // A newline ends an unclosed literal, so a missing quote can't swallow the rest of the
        // section. A backslash takes the next character with it, so the \" in "a\"b" does not
        // close the string.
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
        // "1.5" is one token. An exponent with a sign, as in "1e-5", is read as "1e", "-" and "5",
        // which counts more than it is, not less.
        while (IsIdentifierPart(At()) || At() == '.')
            Advance();
        Operand();
    } else {
        Punctuation(c);
    }
}

// Any token: one after a statement's end other than "else" ends the chain of statements.
void CTextScan::Token(bool isElse)
{
    // The nesting of unbraced statements is kept past the ";" or "}" that ends them, because an
    // "else" may still continue the chain. The next token decides: "else" keeps the levels, any
    // other token gives them back.
    SLevel& level = Current();
    if (!level.statementEnded)
        return;
    level.statementEnded = false;
    if (!isElse) {
        m_nesting -= level.statements;
        level.statements = 0;
    }
}

void CTextScan::Operand()
{
    CountToken();
    EndTemplateRun();
    // A literal ends an operand but not a type, so the "<" in "3 < x" is a comparison and the "-"
    // in "3 - x" is binary.
    m_previous = SPrevious{{}, 0, true, false};
}

void CTextScan::Punctuation(char c)
{
    // Cases that return count their token, advance and set m_previous themselves; those that break
    // share the code after the switch.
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
        m_notAGlobal = false;
        m_shared = false;
        break;
    case ',':
        ++level.commas;
        // The comma's own token makes it 0.
        level.argumentTokens = -1;
        if (m_depth == m_parameterDepth) {
            m_cost.DefaultArguments().EndDefault();
            ++m_parameterIndex;
        }
        // Arguments are measured apart: the longest one is kept in widest and terms starts again.
        // In "f(a + b, c + d + e)" the first leaves 1 and the second 2, so Close sees a widest of
        // 2.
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
        // The level stays until the expression ends, so "a ? b : c ? d : e" is two levels deep.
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
            // The return skips EndTemplateRun, so a scoped name inside template brackets stays
            // part of the instance's text.
            m_previous = SPrevious{};
            return;
        }
        if (m_classHeader == EClassHeader::kAfterName)
            m_classHeader = EClassHeader::kBases;
        // "name: value", an argument given by name: those after it are no longer in order.
        if (!level.callName.empty() && level.argumentTokens == 1 && !m_previous.word.empty() && level.firstNamed < 0)
            level.firstNamed = level.commas;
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
        // "<<" and "<=" never open a template. A plain "<" does so only after something that may
        // be a type, or within a run already begun.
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
void CTextScan::OperatorRun()
{
    // Whether an operand came before is read now, because m_previous is overwritten at the end of
    // the run.
    const bool binary = m_previous.endsOperand;
    CDefaultArgumentCost& defaults = m_cost.DefaultArguments();
    // Only a single "=" directly at the parameters' depth begins a default value; one inside
    // deeper brackets belongs to the value's own expression.
    const bool defaultValue =
        m_depth == m_parameterDepth && At() == '=' && At(1) != '=' && !defaults.InDefault();
    CountToken();
    EndTemplateRun();
    char last = 0;
    while (IsOperatorChar(At()) && !(At() == '/' && (At(1) == '/' || At(1) == '*'))) {
        // An assignment, plain or compound, not a comparison, takes a nesting level.
        const char before = m_at > 0 ? m_text[m_at - 1] : '\0';
        if (At() == '=' && At(1) != '=' && before != '=' && before != '!' && before != '<' && before != '>')
            AddLevel(Current().operators);
        // Only the first character of the pair sees its twin after it, so "&&" counts one branch.
        if ((At() == '&' || At() == '|') && At(1) == At())
            m_cost.Branch();
        last = At();
        Advance();
    }
    if (binary)
        AddOperator();
    m_previous = SPrevious{{}, last, false, false};
    if (defaultValue) {
        // The record is made at the first default value, so a function without any adds none.
        // Later defaults of the same parameter list reuse it.
        if (m_defaultsRecord < 0)
            m_defaultsRecord = defaults.AddFunction(std::string(m_parameterOwner), std::string(m_parameterClass));
        defaults.BeginDefault(m_defaultsRecord, m_parameterIndex);
        // Taken after the "=" added its own level. If that raised the nesting from 3 to 4, the
        // value's tokens at 4 count as depth 0, and those within one bracket as 1.
        m_defaultNesting = m_nesting;
    }
}

// "<" after a type's name, or inside such a run of names and template brackets, opens a
// template argument; outside one a comparison may well be taken for one, and counted as an
// operator too, which only ever counts more.
void CTextScan::OpenTemplate()
{
    if (m_previous.endsOperand)
        AddOperator();
    CountToken();
    m_inTemplateRun = true;
    // m_templateDepth and m_templateInstances grow and shrink together, which is what lets
    // CloseTemplates use back() while the depth is above 0.
    if (++m_templateDepth > kMaxScriptTemplateDepth)
        Report(EScriptTextBound::kTemplates);
    m_templateInstances.push_back(std::string(m_previous.word) + '<');
    Advance();
    m_previous = SPrevious{{}, '<', false, false};
}

// Each instance the text names the first time costs the compiler the template's methods.
void CTextScan::CloseTemplates()
{
    CountToken();
    // One ">>" may close two brackets. From "Map<" and "Array<int", the first ">" completes
    // "Array<int>" and appends it to the outer text; the second completes "Map<Array<int>>". The
    // append must come before the instance is moved into the cost.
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

void CTextScan::EndTemplateRun()
{
    // Unclosed brackets are dropped without being charged as instances, which is how a comparison
    // taken for a template, as in "a < b;", ends.
    m_inTemplateRun = false;
    m_templateDepth = 0;
    m_templateInstances.clear();
}

void CTextScan::Open(char c)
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
    // Slot 0 is the text outside all brackets, so N slots allow N - 1 open brackets.
    if (m_depth + 1 >= static_cast<int>(m_levels.size())) {
        Report(EScriptTextBound::kBrackets);
        return;
    }
    const bool code = c == '{' ? BraceOpensStatements(parent) : parent.code;
    // "int p { get ... set ... }" in a class: a property whose accessors are its methods.
    const bool accessors = c == '{' && parent.classIndex >= 0 && !code && !m_previous.word.empty();
    if (accessors)
        parent.memberIsMethod = false;
    else if (c == '{')
        CountMember(parent);
    if (c == '{')
        m_notAGlobal = false;
    // The pending name is taken and cleared together, so a later bracket can't be counted as a
    // call of the same function.
    const std::string_view called = std::exchange(m_pendingCall, {});
    const bool arguments = c == '(' && std::exchange(m_argumentsOfGlobal, false);
    const bool switchBody = c == '{' && m_switchHead && m_previous.punctuation == ')';
    if (c == '{')
        m_switchHead = false;
    int classIndex = -1;
    std::string_view className;
    if (c == '{' && (m_classHeader == EClassHeader::kAfterName || m_classHeader == EClassHeader::kBases)) {
        // The brace ends the last base, the commas the ones before it: in "class C : A, B {" A was
        // added at the comma and B is added here.
        AddBase();
        classIndex = m_cost.AddClass(std::string(m_className), m_classKind, m_classPlace);
        for (std::string_view base : m_classBases)
            m_cost.AddBase(classIndex, std::string(base));
        className = m_className;
        m_classHeader = EClassHeader::kNone;
    }
    const EOtherHeader other = c == '{' ? std::exchange(m_otherHeader, EOtherHeader::kNone) : EOtherHeader::kNone;
    // A function's body: statements opening outside statements (a lambda's inside them).
    const bool lambda = c == '{' && m_lambdaClosed && m_previous.punctuation == ')';
    // A brace inside statements is a plain block, since its parent already holds code. For a
    // lambda, Close set m_lambdaClosed at the ")" of its parameters, and the next bracket opened
    // clears it.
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
        m_parameterOwner = m_declaredName;
        m_parameterClass = m_declaredClass;
        m_parameterIndex = 0;
        m_defaultsRecord = -1;
        m_parametersPast = {};
    }
    if (arguments)
        m_argumentsDepth = m_depth;
    // Set after the opening brace was counted, and cleared in Close before the closing one is, so
    // the mixin is charged for the tokens between its braces.
    if (classIndex >= 0 && m_classKind == ETypeKind::kMixin) {
        m_mixinIndex = classIndex;
        m_mixinDepth = m_depth;
    }
    m_declaringFunction = false;
    SLevel& level = Current();
    // Slots are reused, so whatever an earlier bracket at this depth left behind must be wiped
    // first.
    level = SLevel();
    level.head = head;
    level.group = group;
    // A group carries on its parent's count. In "a + (b + c)" the group starts at 1 and reaches 2,
    // and Close gives the parent the larger of 1 and 2 instead of adding them.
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
    level.accessorsOf = accessors ? parent.classIndex : -1;
    // A global's constructor arguments call its type's constructor.
    level.callName = arguments ? m_globalType : called;
    level.callScope = arguments ? std::string_view{} : m_pendingCallScope;
    level.callMember = !arguments && m_pendingCallMember;
    if (function && !m_cost.OpenFunction(lambda, m_shared && !lambda && parent.classIndex < 0))
        Report(EScriptTextBound::kCompileTime);
    if (c == '{')
        m_shared = false;
    // Comes after CountToken, so the bracket itself is charged at the nesting outside it;
    // callNesting below already includes the new level.
    AddLevel(m_bracketLevels);
    level.callNesting = m_nesting;
    level.callLine = called.empty() ? m_tokenLine : m_pendingCallPlace.line;
    level.callColumn = called.empty() ? m_tokenColumn : m_pendingCallPlace.column;
    Advance();
    m_previous = SPrevious{{}, c, false, false};
}

bool CTextScan::BraceOpensStatements(const SLevel& parent) const
{
    if (m_previous.punctuation == ')' || (!m_previous.word.empty() && WordOpensStatements(m_previous.word)))
        return true;
    // A block among statements, not a list of values ("= {", "{{").
    const char p = m_previous.punctuation;
    // The parent must hold statements: in "= {{1}}" the outer brace is a list, so the inner one is
    // a list too, although it follows a "{".
    return parent.code && (p == ';' || p == '{' || p == '}' || p == ':');
}

// A stray closing bracket is the compiler's to report.
void CTextScan::Close(char c)
{
    // Slot 0 has no parent to return to, so the token is counted and the depth stays at 0.
    if (m_depth == 0) {
        CountToken();
        Advance();
        m_previous = SPrevious{{}, c, false, false};
        return;
    }
    if (m_depth == m_parameterDepth)
        EndParameters();
    if (m_depth == m_mixinDepth)
        m_mixinIndex = -1;
    SLevel inner = Current();
    if (c == ')' && m_depth == m_argumentsDepth) {
        m_argumentsDepth = -1;
        // If the parentheses turn out not to be a global's constructor arguments, the name is
        // dropped and no call is counted.
        if (!ArgumentsOfGlobal())
            inner.callName = {};
    }
    if (c == ')' && !inner.callName.empty())
        CountCall(inner);
    inner.widest = std::max(inner.widest, inner.terms);
    if (inner.function)
        m_cost.CloseFunction();
    if (inner.enumBody && m_cost.InGlobal())
        m_cost.EndGlobal();
    m_lambdaClosed = inner.lambdaParameters;
    // Gives back all that the level still holds. For "(a = b)" that is 1 for the assignment and 1
    // for the bracket, so the ")" is charged at the same nesting as the "(".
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
            // A call or an index adds its longest argument to the operators around it. With 1
            // counted for the call itself, a widest of 2 makes 3, and the new total is charged
            // again.
            parent.terms += inner.widest;
            ChargeOperators(parent);
        }
        if (c == ')')
            EndTemplateRun();
    }
    Advance();
    // Empty square brackets, as in "int[]", end a type; "a[0]" is only an operand. The closing
    // bracket was counted in the parent, so it does not make the inner level non-empty.
    m_previous = SPrevious{{}, c, c != '}', c == ']' && inner.empty};
}

void CTextScan::AddOperator()
{
    SLevel& level = Current();
    ++level.terms;
    // The cost is told the running total at each operator, so a long chain can pass the bound
    // before its expression ends.
    ChargeOperators(level);
}

void CTextScan::ChargeOperators(const SLevel& level)
{
    if (!m_cost.Operator(level.terms))
        Report(EScriptTextBound::kCompileTime);
}

void CTextScan::EndOperatorChain(SLevel& level)
{
    // Only the nesting of "?" and assignments is given back here. The operator counts stay,
    // because a comma still needs them for widest.
    m_nesting -= level.operators;
    level.operators = 0;
}

void CTextScan::EndExpression(SLevel& level)
{
    EndOperatorChain(level);
    level.terms = 0;
    level.widest = 0;
}

// The next character that is not a space.
// skip: characters of the token in hand not yet advanced over.
char CTextScan::Next(std::size_t skip) const
{
    std::size_t at = m_at + skip;
    while (at < m_text.size() && std::string_view(" \t\r\n").find(m_text[at]) != std::string_view::npos)
        ++at;
    return at < m_text.size() ? m_text[at] : '\0';
}

// An initial value or the end of a declaration, not a comparison.
std::string_view CTextScan::EnclosingClass() const
{
    // Searches from the innermost bracket outwards, so the nearest class wins and code nested in a
    // method still finds it. Outside a class the result is empty.
    for (int depth = m_depth; depth >= 0; --depth)
        if (m_levels[static_cast<std::size_t>(depth)].classIndex >= 0)
            return m_levels[static_cast<std::size_t>(depth)].className;
    return {};
}

bool CTextScan::NextWordIs(std::string_view word) const
{
    const std::size_t at = m_text.find_first_not_of(" \t\r\n", m_at);
    // The whole word must match: looking for "in" fails on "int", because an identifier character
    // follows.
    return at != std::string_view::npos && m_text.substr(at, word.size()) == word &&
           !IsIdentifierPart(at + word.size() < m_text.size() ? m_text[at + word.size()] : ' ');
}

bool CTextScan::NextIs(char c) const
{
    if (Next() != c)
        return false;
    // Only blanks lie between m_at and the character Next saw, so find lands on that same one. "=
    // 1" is accepted for '=', "== 1" is not.
    std::size_t at = m_text.find(c, m_at);
    return !(c == '=' && at + 1 < m_text.size() && m_text[at + 1] == '=');
}

void CTextScan::CountToken()
{
    // The token goes to the level current at the time, so Open counts its bracket before going
    // deeper and Close after coming back.
    SLevel& level = Current();
    level.empty = false;
    ++level.argumentTokens;
    if (m_mixinIndex >= 0)
        m_cost.MixinToken(m_mixinIndex);
    CDefaultArgumentCost& defaults = m_cost.DefaultArguments();
    if (defaults.InDefault())
        defaults.DefaultToken(m_nesting - m_defaultNesting);
    if (!m_cost.Token(m_nesting))
        Report(EScriptTextBound::kCompileTime);
}

void CTextScan::AddLevel(int& count)
{
    // The caller's counter records who owns the level, so that the right place can subtract it
    // later. A nesting equal to the limit still passes; one more is reported.
    ++count;
    ++m_nesting;
    if (m_nesting > kMaxScriptNesting)
        Report(EScriptTextBound::kNesting);
}

void CTextScan::Report(EScriptTextBound bound)
{
    // The first bound stays, even if the same token passes another. The place given is the token's
    // start, not how far the scan has read.
    if (m_excess.bound != EScriptTextBound::kNone)
        return;
    m_excess.bound = bound;
    m_excess.line = m_tokenLine;
    m_excess.column = m_tokenColumn;
}
SScriptTextExcess ScanScriptText(CScriptCompileCost& cost, const CScriptCompileCost* elsewhere, std::string_view section,
                                 std::string_view text, int lineOffset)
{
    // The counts go straight into the caller's cost, so after an excess it holds what was counted
    // up to that point. A bound of kNone means that the scan reached the end of the text.
    return CTextScan(cost, elsewhere, section, text, lineOffset).Run();
}

} // namespace Corvel::AngelScriptEngine
