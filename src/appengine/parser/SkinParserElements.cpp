// The preprocessor elements of the skin parser: includes, variables, definitions, templates and
// repetitions, and the formula number attributes they read.
#include "appengine/parser/AttributeReaders.h"
#include "appengine/parser/SkinParser.h"
#include "core/text/StringFunctions.h"
#include "math/FormulaBuilder.h"
#include "scripting/engine/ASEngine.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace Corvel::AppEngine {

namespace {

// Element and attribute names of the preprocessor.
constexpr const char* kElementInclude = "INCLUDE";
constexpr const char* kElementIncludeOnce = "INCLUDE_ONCE";
constexpr const char* kElementDefine = "DEFINE";
constexpr const char* kElementUndefine = "UNDEFINE";
constexpr const char* kElementTemplate = "TEMPLATE";
constexpr const char* kElementVariable = "VARIABLE";
constexpr const char* kElementLocalVariable = "LOCAL_VARIABLE";
constexpr const char* kElementRepeat = "REPEAT";
constexpr const char* kAttributeId = "id";
constexpr const char* kAttributeValue = "value";
constexpr const char* kAttributeIndexName = "index_name";
constexpr const char* kAttributeFormula = "formula";
constexpr const char* kAttributeScript = "script";
constexpr const char* kAttributeOverride = "override";

// The constant a formula text stands for; false when it is not a valid constant formula.
bool EvaluateConstantFormula(const char* text, double& value)
{
    // A null result means the text did not build a constant, and value then keeps what the caller
    // had in it. The unique_ptr frees the built constant on return.
    std::unique_ptr<Math::IConstant> constant(Math::CreateConstantFromFormula(text));
    if (!constant)
        return false;
    value = constant->Evaluate();
    return true;
}

// Whole-text number in the classic locale.
bool ParseWholeDouble(const char* text, double& value)
{
    double parsed = 0;
    const int used = Core::ParseDouble(text, parsed);
    // ParseDouble gives the number of characters it used, so the number is whole only if the
    // terminator stands right behind them. "12px" uses 2 characters, finds 'p' there and fails
    // with value untouched.
    if (used <= 0 || text[used] != 0)
        return false;
    value = parsed;
    return true;
}

// An int from a double, truncated toward zero; false for NaN and values out of range.
bool TruncateToInt(double value, int& out)
{
    // The bounds are exclusive and one wider than int at the bottom, because truncation toward
    // zero brings -2147483648.9 back to -2147483648. The negated test also rejects NaN, whose
    // comparisons are both false; casting such values to int would be undefined.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

void CSkinParser::RegisterPreprocessorElements()
{
    // INCLUDE, INCLUDE_ONCE and both variable elements do all their work at the start tag, so
    // their end tags get OnReturnTrue. The other elements span their content and need a real end
    // handler to close what the start opened.
    RegisterElementStartHandler(kElementInclude, this, &CSkinParser::OnInclude);
    RegisterElementEndHandler(kElementInclude, this, &CSkinParser::OnReturnTrue);
    RegisterElementStartHandler(kElementIncludeOnce, this, &CSkinParser::OnIncludeOnce);
    RegisterElementEndHandler(kElementIncludeOnce, this, &CSkinParser::OnReturnTrue);
    RegisterElementStartHandler(kElementDefine, this, &CSkinParser::OnDefineStart);
    RegisterElementEndHandler(kElementDefine, this, &CSkinParser::OnDefineEnd);
    RegisterElementStartHandler(kElementUndefine, this, &CSkinParser::OnUndefineStart);
    RegisterElementEndHandler(kElementUndefine, this, &CSkinParser::OnUndefineEnd);
    RegisterElementStartHandler(kElementTemplate, this, &CSkinParser::OnTemplateStart);
    RegisterElementEndHandler(kElementTemplate, this, &CSkinParser::OnTemplateEnd);
    RegisterElementStartHandler(kElementVariable, this, &CSkinParser::OnVariable);
    RegisterElementEndHandler(kElementVariable, this, &CSkinParser::OnReturnTrue);
    RegisterElementStartHandler(kElementLocalVariable, this, &CSkinParser::OnLocalVariable);
    RegisterElementEndHandler(kElementLocalVariable, this, &CSkinParser::OnReturnTrue);
    RegisterElementStartHandler(kElementRepeat, this, &CSkinParser::OnRepeatStart);
    RegisterElementEndHandler(kElementRepeat, this, &CSkinParser::OnRepeatEnd);
}

bool CSkinParser::OnReturnTrue()
{
    return true;
}

// ---- includes ----

bool CSkinParser::OnInclude(const Containers::IConstNamedAttributes& attributes)
{
    // An inline content attribute wins over file: its text is parsed directly and no path is
    // looked up.
    if (const char* content = attributes.GetAttribute("content"))
        return ReadString(content);
    // The path is a heap array owned by this method, so it stays alive through IncludeFile and is
    // released afterwards on the single way out.
    char* path = GetPathAttribute(attributes, "file", m_rootFolder.GetString());
    const bool result = IncludeFile(attributes, Core::OrEmpty(path));
    delete[] path;
    return result;
}

bool CSkinParser::OnIncludeOnce(const Containers::IConstNamedAttributes& attributes)
{
    char* path = GetPathAttribute(attributes, "file", m_rootFolder.GetString());
    // The path is copied first because the set needs a string that outlives the array deleted on
    // the next line.
    const std::string file = Core::OrEmpty(path);
    delete[] path;
    // The file is recorded before it is read, so an INCLUDE_ONCE of the same path met while that
    // file is being parsed ends here with success. OnInclude records nothing, so a plain INCLUDE
    // neither blocks a later INCLUDE_ONCE nor is blocked by one.
    if (!m_includedFiles.insert(file).second)
        return true;
    return IncludeFile(attributes, file.c_str());
}

bool CSkinParser::IncludeFile(const Containers::IConstNamedAttributes& attributes, const char* path)
{
    // Existence is tested only when ignore_missing asks for it. Otherwise a missing file goes on
    // to ReadFile, and its result decides.
    if (IsAttributeEqual(attributes, "ignore_missing", "true") && !FileExists(path))
        return true;
    return ReadFile(path);
}

// ---- definitions and templates ----

bool CSkinParser::OnDefineStart(const Containers::IConstNamedAttributes&)
{
    // The mode holds for the content between the tags: set at the start tag, cleared by
    // OnDefineEnd.
    m_defineMode = true;
    return true;
}

bool CSkinParser::OnDefineEnd()
{
    m_defineMode = false;
    return true;
}

bool CSkinParser::OnUndefineStart(const Containers::IConstNamedAttributes&)
{
    m_undefineMode = true;
    return true;
}

bool CSkinParser::OnUndefineEnd()
{
    m_undefineMode = false;
    return true;
}

bool CSkinParser::OnTemplateStart(const Containers::IConstNamedAttributes& attributes)
{
    // The mode is set even if BeginTemplate then reports failure; OnTemplateEnd is what clears it.
    m_templateMode = true;
    return m_templates.BeginTemplate(attributes);
}

bool CSkinParser::OnTemplateEnd()
{
    m_templates.EndTemplate();
    m_templateMode = false;
    return true;
}

// ---- variables ----

bool CSkinParser::EvaluateScript(const char* script, Core::CCharString& value)
{
    // Both conditions must hold before m_scriptEngine is used, as scripts have to be allowed for
    // this parse and the engine has to be ready.
    if (!m_scriptsEnabled || !m_scriptEngineReady) {
        Log(Core::IMessageLog::kError, std::string("Line ") + std::to_string(GetCurrentLine()) +
                                           ": build-time scripts are not available in this parse");
        return false;
    }
    // The attribute holds an expression, not statements: "2 + 3" is run as "return 2 + 3;", and
    // the returned value becomes the text.
    const std::string code = std::string("return ") + script + ";";
    char* text = nullptr;
    if (!m_scriptEngine->EvaluateToText(code.c_str(), text, m_log))
        return false;
    // Attach hands the engine's buffer to value, so it is not freed here.
    value.Attach(text);
    return true;
}

// Picks the value from the first attribute present, in the order script, formula, value. A script
// or formula that fails returns before SetAttribute, so an earlier variable of that id keeps its
// old value.
bool CSkinParser::OnVariable(const Containers::IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute(kAttributeId);
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "mandatory id for VARIABLE attribute empty or missing");
        return false;
    }
    // Without a true override attribute a redefinition is only warned about; it still goes
    // through.
    if (m_variables.GetAttribute(id) && !IsAttributeTrue(attributes, kAttributeOverride))
        Log(Core::IMessageLog::kWarning,
            std::string(id) + " variable already in use. New definition will overwrite previous one.");
    if (const char* script = attributes.GetAttribute(kAttributeScript)) {
        Core::CCharString value;
        if (!EvaluateScript(script, value))
            return false;
        m_variables.SetAttribute(id, value.GetString());
        return true;
    }
    const char* formula = attributes.GetAttribute(kAttributeFormula);
    if (!formula) {
        m_variables.SetAttribute(id, attributes.GetAttribute(kAttributeValue));
        return true;
    }
    double x = 0;
    if (!EvaluateConstantFormula(formula, x)) {
        Log(Core::IMessageLog::kError, std::string(id) + ":'" + formula + "' is an invalid formula.");
        return false;
    }
    int whole = 0;
    // Results that are whole and fit an int are stored without decimals, so 3.0 becomes "3". 2.5
    // fails the comparison, and 3000000000 fails the range test; both are written by DoubleToText.
    if (TruncateToInt(x, whole) && static_cast<double>(whole) == x) {
        Core::CCharString text;
        Core::IntToString(whole, text);
        m_variables.SetAttribute(id, text.GetString());
    } else {
        m_variables.SetAttribute(id, DoubleToText(x).GetString());
    }
    return true;
}

bool CSkinParser::OnLocalVariable(const Containers::IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute(kAttributeId);
    // This has to be asked before OnVariable runs, since afterwards the id would be found in any
    // successful case.
    const bool existed = id && m_variables.GetAttribute(id);
    const bool result = OnVariable(attributes);
    // Only an id that had no value before is listed as local. One that already existed is simply
    // overwritten, as by VARIABLE, and is not tied to this scope. The entry carries the level one
    // above the current depth.
    if (!Core::IsStringEmpty(id) && !existed)
        m_localVariables.push_back({m_depth - 1, id});
    return result;
}

// ---- formula numbers ----

bool CSkinParser::GetFormulaDoubleAttribute(const Containers::IConstNamedAttributes& attributes, const char* name,
                                            double& value)
{
    // A missing or empty attribute is a success that leaves value alone, so callers can put their
    // default there first. GetFormulaIntAttribute differs: it sets 0 in that case.
    const char* text = Core::OrEmpty(attributes.GetAttribute(name));
    if (!*text)
        return true;
    // Plain numbers are settled here, and only text that is not entirely a number goes to the
    // formula builder.
    if (ParseWholeDouble(text, value))
        return true;
    double x = 0;
    if (EvaluateConstantFormula(text, x)) {
        value = x;
        return true;
    }
    Log(Core::IMessageLog::kError,
        std::string("Line ") + std::to_string(GetCurrentLine()) + ":'" + text + "' is an invalid formula.");
    return false;
}

bool CSkinParser::GetFormulaIntAttribute(const Containers::IConstNamedAttributes& attributes, const char* name,
                                         int& value)
{
    const char* text = Core::OrEmpty(attributes.GetAttribute(name));
    // The output is defined on every way out: 0 for missing, empty or invalid text, otherwise the
    // parsed number.
    value = 0;
    if (!*text)
        return true;
    int parsed = 0;
    const int used = Core::ParseInt(text, parsed);
    if (used > 0 && text[used] == 0) {
        value = parsed;
        return true;
    }
    double x = 0;
    // A formula worth 3.5 gives 3 and one worth -3.5 gives -3. A valid formula whose result does
    // not fit an int is reported as invalid too.
    if (EvaluateConstantFormula(text, x) && TruncateToInt(x, value))
        return true;
    value = 0;
    Log(Core::IMessageLog::kError,
        std::string("Line ") + std::to_string(GetCurrentLine()) + ":'" + text + "' is an invalid formula.");
    return false;
}

// ---- repetitions ----

void CSkinParser::ResetRepeat()
{
    m_repeatCount = 0;
    m_repeatStart = 0;
    m_repeatIndexList.Clear();
    m_repeatIndexName.Clear();
    m_repeatRecording = false;
}

// Nothing is repeated yet: the settings are stored and the body is recorded as a template, which
// OnRepeatEnd then plays once per index.
bool CSkinParser::OnRepeatStart(const Containers::IConstNamedAttributes& attributes)
{
    bool result = true;
    if (!GetFormulaIntAttribute(attributes, "count", m_repeatCount)) {
        // A bad count means no counted iterations, but the method carries on: recording must still
        // begin so that the template OnRepeatEnd closes has been opened. The failure is kept in
        // result.
        m_repeatCount = 0;
        result = false;
    }
    if (!GetFormulaIntAttribute(attributes, "start", m_repeatStart)) {
        m_repeatStart = 0;
        result = false;
    }
    const char* list = attributes.GetAttribute("index_list");
    // An absent list is stored as an empty string, and OnRepeatEnd uses the list only when it has
    // a length.
    m_repeatIndexList = Core::OrEmpty(list);
    if (list && attributes.GetAttribute("count"))
        Log(Core::IMessageLog::kWarning, "REPEAT: index_list attribute overrides count attribute");
    m_repeatRecording = true;
    Containers::CNamedAttributes id;
    // This id must match the one OnRepeatEnd detaches, or the recorded body is not found.
    id.SetAttribute("id", "RepeatTemplate");
    m_repeats.BeginTemplate(id);
    const char* indexName = attributes.GetAttribute(kAttributeIndexName);
    m_repeatIndexName = indexName ? indexName : "index";
    return result;
}

bool CSkinParser::OnRepeatEnd()
{
    m_repeats.EndTemplate();
    m_repeatRecording = false;
    // Detaching moves the body out of m_repeats into this pointer, so the Reset below does not
    // take it away while it is still to be played.
    std::unique_ptr<IParsedTemplate> body(m_repeats.GetTemplates().DetachTemplate("RepeatTemplate"));
    // The settings are copied because ResetRepeat clears the members before the first iteration.
    // Playing the body hands elements to this same parser, so the members must be free for further
    // use by then.
    const int count = m_repeatCount;
    const int start = m_repeatStart;
    const Core::CCharString indexList = m_repeatIndexList;
    const Core::CCharString indexName = m_repeatIndexName;
    m_repeats.Reset();
    ResetRepeat();
    if (!body)
        return true;
    auto iterate = [&](const char* index) {
        // Each iteration counts as one nesting level, which lets variables made local inside it be
        // dropped before the next one starts.
        ++m_depth;
        Containers::CNamedAttributes parameters;
        parameters.SetAttribute(indexName.GetString(), index);
        std::unique_ptr<IParsedTemplateInstance> instance(body->CreateInstance(parameters, this));
        // The stack holds plain pointers. Anything left above the mark is cut off before
        // instance.reset(), or the stack would keep a pointer to a destroyed instance; the size
        // test keeps resize from growing a stack that is already back at the mark.
        const std::size_t mark = m_instanceStack.size();
        m_instanceStack.push_back(instance.get());
        instance->Continue();
        if (m_instanceStack.size() > mark)
            m_instanceStack.resize(mark);
        instance.reset();
        --m_depth;
        // Must follow the decrement, since the locals to drop are judged by the current depth.
        DropLocalVariables();
    };
    if (indexList.GetLength()) {
        // Every token, the empty ones between, before and after separators included.
        const char* text = indexList.GetString();
        // "a;;b" runs with "a", "" and "b", and "a;" runs with "a" and "". The loop ends after the
        // token that has no separator behind it, or as soon as the parser is stopped.
        for (;;) {
            const char* separator = std::strchr(text, ';');
            const std::string token = separator ? std::string(text, separator) : std::string(text);
            if (m_stopped)
                break;
            iterate(token.c_str());
            if (!separator)
                break;
            text = separator + 1;
        }
    } else {
        for (int i = 0; i < count && !m_stopped; ++i) {
            Core::CCharString index;
            // The sum is made in unsigned arithmetic because signed overflow would be undefined. A
            // start of 5 with a count of 3 gives 5, 6 and 7, while a start of 2147483647 wraps to
            // -2147483648 at the second step. A zero or negative count runs nothing.
            Core::IntToString(static_cast<int>(static_cast<unsigned>(start) + static_cast<unsigned>(i)), index);
            iterate(index.GetString());
        }
    }
    return true;
}

} // namespace Corvel::AppEngine
