#include "scripting/compile/ScriptTextScanner.h"

#include <utility>

namespace Corvel::AngelScriptEngine {

using namespace TextScanWords;

void CTextScan::Word(std::string_view word, bool afterScope)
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
    if ((word == "get" || word == "set") && level.accessorsOf >= 0)
        m_cost.AddMember(level.accessorsOf, true);
    if ((word == "funcdef" || word == "import" || word == "external") && IsGlobalScope(level))
        m_notAGlobal = true;
    if ((word == "funcdef" || word == "typedef") && !m_cost.TypeDeclared(word == "funcdef", m_shared))
        Report(EScriptTextBound::kCompileTime);
    if (word == "shared" && IsGlobalScope(level))
        m_shared = true;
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
    // A global with constructor arguments looks like a function's declaration up to its
    // bracket: it is a global while what follows the bracket says it is one.
    if (IsGlobalScope(level) && !m_cost.InGlobal() && (declared || m_globalGoesOn) && !m_notAGlobal) {
        if (NextEndsAGlobal()) {
            BeginGlobal(word, declared ? type : m_globalType);
        } else if (NextIsParenthesis()) {
            BeginGlobal(word, declared ? type : m_globalType);
            m_argumentsOfGlobal = true;
        }
    }
    m_globalGoesOn = false;
    if (NextIsParenthesis())
        NameBeforeParenthesis(word, declared, type);
    m_previous = SPrevious{word, 0, !endsNoType || IsOperandWord(word), !endsNoType};
}

// "class Name : Base, Other {": true while the word belongs to such a header.
bool CTextScan::ClassHeader(std::string_view word)
{
    if (word == "mixin" && NextWordIs("class")) {
        m_mixinHeader = true;
        return true;
    }
    if (word == "class" || word == "interface") {
        m_classHeader = EClassHeader::kName;
        m_classKind = word == "interface" ? ETypeKind::kInterface
                      : std::exchange(m_mixinHeader, false) ? ETypeKind::kMixin
                                                             : ETypeKind::kClass;
        return true;
    }
    switch (m_classHeader) {
    case EClassHeader::kName:
        if (!IsClassModifier(word)) {
            m_className = word;
            m_classPlace = Place();
            m_classBases.clear();
            m_classHeader = EClassHeader::kAfterName;
            if (!m_cost.TypeDeclared(false, m_shared))
                Report(EScriptTextBound::kCompileTime);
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
bool CTextScan::OtherHeader(std::string_view word)
{
    if (word == "enum" || word == "namespace") {
        m_otherHeader = word == "enum" ? EOtherHeader::kEnum : EOtherHeader::kNamespace;
        return true;
    }
    if (m_otherHeader == EOtherHeader::kEnum && !IsClassModifier(word)) {
        m_cost.AddEnum(std::string(word));
        if (!m_cost.TypeDeclared(false, m_shared))
            Report(EScriptTextBound::kCompileTime);
        m_enumName = word;
        m_otherHeader = EOtherHeader::kEnumBody;
        return true;
    }
    if (m_otherHeader == EOtherHeader::kNamespace && !m_cost.NamespaceOpened(word))
        Report(EScriptTextBound::kCompileTime);
    return m_otherHeader == EOtherHeader::kNamespace || m_otherHeader == EOtherHeader::kEnumBody;
}

// An enum's value is a global of its own, which waits for the one before it when it has no
// initialiser.
bool CTextScan::EnumValue(std::string_view word)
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

void CTextScan::BeginGlobal(std::string_view name, std::string_view type)
{
    m_globalDepth = m_depth;
    m_globalType = type;
    m_cost.BeginGlobal(std::string(name), std::string(type), CScriptCompileCost::EGlobalKind::kDeclared,
                             Place());
}

// The parameters of a function's declaration end: its defaults are all in.
void CTextScan::EndParameters()
{
    m_parameterDepth = -1;
    CDefaultArgumentCost& defaults = m_cost.DefaultArguments();
    defaults.EndDefault();
    if (m_defaultsRecord >= 0)
        defaults.SetParameters(m_defaultsRecord, m_parameterIndex + 1);
    m_defaultsRecord = -1;
}

// "T name(...)" at a global's place: a global when a ';' or a ',' follows, else a function's
// declaration, whose parameters are held to their length.
bool CTextScan::ArgumentsOfGlobal()
{
    const char next = Next(1);
    if (next == ';' || next == ',')
        return true;
    m_cost.CancelGlobal();
    if (m_parametersPast.line > 0 && m_excess.bound == EScriptTextBound::kNone) {
        m_excess.bound = EScriptTextBound::kParameterLength;
        m_excess.line = m_parametersPast.line;
        m_excess.column = m_parametersPast.column;
    }
    return false;
}

// A call: the arguments it gives in order; in a default value, how deep it is in the value. A
// default value is compiled where no class's methods are seen but through an object.
void CTextScan::CountCall(const SLevel& call)
{
    const int given = call.empty ? 0 : call.firstNamed >= 0 ? call.firstNamed : call.commas + 1;
    const bool inDefault = m_cost.DefaultArguments().InDefault();
    m_cost.Call(call.callName, given, call.callNesting - (inDefault ? m_defaultNesting : 0),
                SCompilePlace{std::string(m_section), call.callLine, call.callColumn},
                inDefault ? std::string_view{} : call.callScope, call.callMember);
}

void CTextScan::Declare()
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

void CTextScan::CountCase(SLevel& level)
{
    if (!level.switchBody)
        return;
    ++level.cases;
    m_cost.Branch();
    if (!m_cost.Case(level.cases))
        Report(EScriptTextBound::kCompileTime);
}

void CTextScan::CountMember(SLevel& level)
{
    if (level.classIndex >= 0)
        m_cost.AddMember(level.classIndex, std::exchange(level.memberIsMethod, false));
}

void CTextScan::AddBase()
{
    if (!m_base.empty())
        m_classBases.push_back(m_base);
    m_base = {};
}

// In statements a name before "(" is called, or a variable made with its type's constructor;
// elsewhere a name after a type (or a destructor's, or a class's constructor) is a function
// declared, and others are called by a global's initial value.
void CTextScan::NameBeforeParenthesis(std::string_view word, bool declared, std::string_view type)
{
    const SLevel& level = Current();
    if (level.code) {
        m_pendingCall = declared ? type : word;
        m_pendingCallPlace = {{}, m_tokenLine, m_tokenColumn};
        m_pendingCallMember = m_previous.punctuation == '.';
        m_pendingCallScope = EnclosingClass();
        UseName(m_pendingCall, true);
        return;
    }
    const bool constructor = level.classIndex >= 0 && word == level.className;
    const bool declaration = declared || constructor || m_previous.punctuation == '~';
    m_declaringFunction = declaration;
    if (declaration) {
        m_declaredName = word;
        m_declaredClass = EnclosingClass();
    } else {
        m_pendingCall = word;
        m_pendingCallMember = m_previous.punctuation == '.';
        m_pendingCallScope = EnclosingClass();
    }
    m_pendingCallPlace = {{}, m_tokenLine, m_tokenColumn};
    UseName(word, !declaration);
}

void CTextScan::CountParameterText(std::string_view token)
{
    m_parameterLength += static_cast<int>(token.size());
    m_parameterLength += 5 * static_cast<int>(std::count(token.begin(), token.end(), '&'));
    if (m_parameterLength <= kMaxScriptParameterLength)
        return;
    // A global's constructor arguments are no parameters: the bracket's end tells.
    if (m_argumentsDepth < 0)
        Report(EScriptTextBound::kParameterLength);
    else if (m_parametersPast.line == 0)
        m_parametersPast = SCompilePlace{{}, m_tokenLine, m_tokenColumn};
}

// The compiler matches a call against each function of its name.
void CTextScan::UseName(std::string_view name, bool call)
{
    if (name.empty())
        return;
    const bool within = call ? m_cost.Called(name, m_elsewhere)
                             : m_cost.Declared(name);
    if (!within)
        Report(EScriptTextBound::kCompileTime);
}
} // namespace Corvel::AngelScriptEngine
