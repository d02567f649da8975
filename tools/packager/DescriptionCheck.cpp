/*
 * Checks a plug-in's XML description, its script's parameter arrays and its identity, and gathers
 * the findings as readable text. The description is parsed and walked against a static table of
 * elements and attributes. The script is compiled and its globals initialised in a real engine,
 * after which its arrays are looked up by declaration and compared in size and range. Both checks
 * append to the caller's list and succeed if they added nothing to it; the identity check compares
 * class identifiers and only gives warnings.
 */
#include "packager/DescriptionCheck.h"

#include "player/ScriptBackend.h"
#include "player/ScriptDSPInterface.h"
#include "scripting/engine/ASEngine.h"

#include <angelscript/scriptarray.h>
#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cctype>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace PluginsFilters::Packager {

namespace {

// ---------------------------------------------------------------------------------------------
// The description

enum class EValue { kText, kInteger, kNumber, kSwitch };

struct SAttribute {
    const char* name;
    EValue value;
};

// One row of the table. Each name in children needs a row of its own, because CheckElement looks
// it up and uses the result without a null test. The row for <Root> has to stay first, as the walk
// starts from index 0.
struct SElement {
    const char* name; // "bus#": "bus" and a number
    std::initializer_list<SAttribute> attributes;
    std::initializer_list<const char*> children;
};

// What the player reads of a description, element by element.
const SElement kElements[] = {
    {"Root",
     {{"default_output_data_rate", EValue::kNumber},
      {"use_custom_parameters", EValue::kSwitch},
      {"hide_unused_parameters", EValue::kSwitch},
      {"enable_meters", EValue::kSwitch},
      {"cypherKey128", EValue::kText}},
     {"package", "plugin", "identifiers", "audio_config"}},
    {"package", {{"manufacturer", EValue::kText}, {"name", EValue::kText}, {"component_name", EValue::kText}}, {}},
    {"plugin",
     {{"name", EValue::kText},
      {"short_name", EValue::kText},
      {"manufacturer", EValue::kText},
      {"version", EValue::kText},
      {"copyright", EValue::kText},
      {"description", EValue::kText},
      {"category", EValue::kText}},
     {}},
    {"identifiers",
     {{"identifier", EValue::kText},
      {"guid", EValue::kText},
      {"manufacturer_appleID", EValue::kText},
      {"manufacturer_avidID", EValue::kText},
      {"manufacturer_reverse_id", EValue::kText}},
     {}},
    // One configuration, or a list of them with the index of the default one.
    {"audio_config",
     {{"name", EValue::kText}, {"inputs", EValue::kInteger}, {"outputs", EValue::kInteger},
      {"default_config", EValue::kInteger}},
     {"input_busses", "output_busses", "configs"}},
    {"configs", {{"count", EValue::kInteger}}, {"config#"}},
    {"config#",
     {{"name", EValue::kText}, {"inputs", EValue::kInteger}, {"outputs", EValue::kInteger}},
     {"input_busses", "output_busses"}},
    {"input_busses", {{"count", EValue::kInteger}}, {"bus#"}},
    {"output_busses", {{"count", EValue::kInteger}}, {"bus#"}},
    {"bus#", {{"name", EValue::kText}, {"channels", EValue::kInteger}}, {}},
};

// A pattern without '#' must match exactly. With it, "bus#" accepts "bus0" and "bus12" but neither
// "bus" nor "busA"; in the same way "configs" is not taken for a "config#".
bool NameMatches(const char* pattern, const char* name)
{
    const std::string_view wanted(pattern);
    if (wanted.empty() || wanted.back() != '#')
        return wanted == name;
    const std::string_view stem = wanted.substr(0, wanted.size() - 1);
    const std::string_view given(name);
    // "Not longer than the stem" is refused so that at least one digit must follow; all_of on an
    // empty rest would be true.
    if (given.size() <= stem.size() || given.substr(0, stem.size()) != stem)
        return false;
    return std::all_of(given.begin() + static_cast<std::ptrdiff_t>(stem.size()), given.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Returns the first row whose pattern fits, or null for a name the table does not have.
const SElement* FindElement(const char* name)
{
    for (const SElement& element : kElements)
        if (NameMatches(element.name, name))
            return &element;
    return nullptr;
}

std::string DisplayName(const char* pattern)
{
    std::string name = pattern;
    // Spells a numbered pattern out for the reader of a message: "bus#" becomes "bus0, bus1 ...".
    if (!name.empty() && name.back() == '#')
        name.replace(name.size() - 1, 1, "0, " + name.substr(0, name.size() - 1) + "1 ...");
    return name;
}

// Joins names for the "valid ones are" part of a message. nameOf fetches the pattern from an item,
// so one function serves attributes and child elements; an empty list reads "none".
template <class Items, class NameOf>
std::string ListNames(const Items& items, NameOf nameOf)
{
    std::string list;
    for (const auto& item : items)
        list += (list.empty() ? "" : ", ") + DisplayName(nameOf(item));
    return list.empty() ? "none" : list;
}

bool IsValue(const char* text, EValue kind)
{
    const std::string_view value(text);
    const char* first = value.data();
    const char* last = value.data() + value.size();
    switch (kind) {
    case EValue::kText:
        return true;
    case EValue::kInteger: {
        long number = 0;
        const auto parsed = std::from_chars(first, last, number);
        // The whole text must be used up. "2x" and "2.0" stop early and fail, as do a leading
        // space or plus sign and a number too large for long. "-1" passes: the sign is not judged
        // here.
        return !value.empty() && parsed.ec == std::errc() && parsed.ptr == last;
    }
    case EValue::kNumber: {
        double number = 0;
        const auto parsed = std::from_chars(first, last, number);
        return !value.empty() && parsed.ec == std::errc() && parsed.ptr == last;
    }
    case EValue::kSwitch:
        // Exact and case-sensitive, so "True" or "yes" is reported.
        return value == "0" || value == "1" || value == "true" || value == "false";
    }
    return false;
}

// Completes the sentence "... must be". Text values are never refused by IsValue, so the last
// wording is just the fallback.
const char* ValueWanted(EValue kind)
{
    switch (kind) {
    case EValue::kInteger:
        return "a whole number such as 2";
    case EValue::kNumber:
        return "a number such as 50";
    case EValue::kSwitch:
        return "0 or 1";
    case EValue::kText:
        break;
    }
    return "text";
}

std::string At(const tinyxml2::XMLElement& element)
{
    return "line " + std::to_string(element.GetLineNum()) + ": <" + element.Name() + ">";
}

// Depth is bounded by the table: an element the table does not know is not entered.
void CheckElement(const tinyxml2::XMLElement& element, const SElement& known, std::vector<std::string>& problems)
{
    for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next()) {
        // Attribute names are compared exactly, including case. The walk judges what is present:
        // an attribute or element that is left out is not reported.
        const auto found = std::find_if(known.attributes.begin(), known.attributes.end(),
                                        [&](const SAttribute& a) { return std::strcmp(a.name, attribute->Name()) == 0; });
        if (found == known.attributes.end()) {
            problems.push_back(At(element) + " has no attribute \"" + attribute->Name() + "\"; the valid ones are " +
                               ListNames(known.attributes, [](const SAttribute& a) { return a.name; }));
        } else if (!IsValue(attribute->Value(), found->value)) {
            problems.push_back(At(element) + " " + attribute->Name() + "=\"" + attribute->Value() + "\" must be " +
                               ValueWanted(found->value));
        }
    }
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const auto found = std::find_if(known.children.begin(), known.children.end(),
                                        [&](const char* name) { return NameMatches(name, child->Name()); });
        if (found == known.children.end()) {
            problems.push_back(At(*child) + " is not read inside <" + element.Name() + ">; the valid elements there are " +
                               ListNames(known.children, [](const char* name) { return name; }));
            // The content of an unknown element is skipped, since there is no row to judge it by;
            // its siblings are still checked.
            continue;
        }
        // The lookup cannot give null here: the name has just matched a pattern in known.children,
        // and each of those has a row. The deepest path is Root, audio_config, configs, config0,
        // input_busses, bus0.
        CheckElement(*child, *FindElement(child->Name()), problems);
    }
}

// ---------------------------------------------------------------------------------------------
// The script's parameter arrays

// Global initialisers are the author's code: they get a bounded time, as in the player.
constexpr std::chrono::seconds kInitialiserTimeLimit{5};

// The arrays that describe one set of parameters, written as full script declarations. The type is
// part of the lookup, so an array with the right name but another element type counts as absent.
// Range arrays appear twice: in the list for the size check, and by role for the value checks.
struct SArrayFamily {
    const char* count; // the array whose size is the number of parameters
    std::initializer_list<const char*> arrays;
    const char* min;
    const char* max;
    const char* defaults;
    const char* steps; // null: the family has none
};

const SArrayFamily kFamilies[] = {
    {"array<double> inputParameters",
     {"array<string> inputParametersNames", "array<string> inputParametersUnits", "array<string> inputParametersEnums",
      "array<string> inputParametersFormats", "array<double> inputParametersMin", "array<double> inputParametersMax",
      "array<double> inputParametersDefault", "array<int> inputParametersSteps"},
     "array<double> inputParametersMin", "array<double> inputParametersMax", "array<double> inputParametersDefault",
     "array<int> inputParametersSteps"},
    {"array<double> outputParameters",
     {"array<string> outputParametersNames", "array<string> outputParametersUnits",
      "array<string> outputParametersEnums", "array<string> outputParametersFormats",
      "array<double> outputParametersMin", "array<double> outputParametersMax",
      "array<double> outputParametersDefault"},
     "array<double> outputParametersMin", "array<double> outputParametersMax", "array<double> outputParametersDefault",
     nullptr},
};

// "inputParametersMin" of "array<double> inputParametersMin".
std::string VariableName(const char* declaration)
{
    // Searches from the end, so spaces inside the type would not matter; a text without a space is
    // returned whole.
    const char* space = std::strrchr(declaration, ' ');
    return space ? space + 1 : declaration;
}

std::string Number(double value)
{
    char buffer[32];
    // Gives the shortest text that reads back as the same double, so 0.1 prints as "0.1". It has
    // no terminator, so the string is built from the end pointer; 32 characters hold the longest
    // such result.
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, printed.ptr);
}

// Looks up a built module's global arrays. It owns neither module nor arrays, so it and the
// pointers it returns must not be used after the engine shuts down.
class CDeclaredArrays {
public:
    explicit CDeclaredArrays(AngelScript::asIScriptModule* module) : m_module(module) {}

    AngelScript::CScriptArray* Find(const char* declaration) const
    {
        // A null declaration is legitimate: it stands for an array the family does not have, such
        // as the steps of output parameters.
        if (!m_module || !declaration)
            return nullptr;
        const int index = m_module->GetGlobalVarIndexByDecl(declaration);
        if (index < 0)
            return nullptr;
        return static_cast<AngelScript::CScriptArray*>(m_module->GetAddressOfGlobalVar(static_cast<AngelScript::asUINT>(index)));
    }
    // T must be the element type named in the declaration, double for array<double> and int for
    // array<int>, because the cast is unchecked. A missing array and an index past its end both
    // give null, so callers need one test for the two.
    template <class T>
    const T* At(const char* declaration, AngelScript::asUINT index) const
    {
        AngelScript::CScriptArray* array = Find(declaration);
        return array && index < array->GetSize() ? static_cast<const T*>(array->At(index)) : nullptr;
    }

private:
    AngelScript::asIScriptModule* m_module;
};

void CheckFamily(const CDeclaredArrays& arrays, const SArrayFamily& family, std::vector<std::string>& problems)
{
    AngelScript::CScriptArray* counted = arrays.Find(family.count);
    // If the counting array is absent the count is 0, and then each companion array that has
    // entries is reported.
    const AngelScript::asUINT count = counted ? counted->GetSize() : 0;
    const std::string countName = VariableName(family.count);
    for (const char* declaration : family.arrays) {
        AngelScript::CScriptArray* array = arrays.Find(declaration);
        // Companion arrays are optional, but one that exists must match in size: two names for
        // three parameters are a problem, no names array at all is not.
        if (array && array->GetSize() != count)
            problems.push_back(VariableName(declaration) + " has " + std::to_string(array->GetSize()) + " entries for " +
                               std::to_string(count) + " parameters (the size of " + countName + ")");
    }
    for (AngelScript::asUINT i = 0; i < count; ++i) {
        const std::string which = countName + "[" + std::to_string(i) + "]: ";
        const double* min = arrays.At<double>(family.min, i);
        const double* max = arrays.At<double>(family.max, i);
        // Without an entry the range is 0 to 1. A script that gives a minimum of 5 and no maximum
        // is therefore reported, since 5 is not below 1.
        const double low = min ? *min : 0.0;
        const double high = max ? *max : 1.0;
        // Written as a negation so that NaN is caught along with equal and reversed bounds. The
        // default is examined only when the range holds, which spares a second message about the
        // same mistake.
        if (!(low < high))
            problems.push_back(which + "the minimum " + Number(low) + " is not below the maximum " + Number(high));
        else if (const double* value = arrays.At<double>(family.defaults, i); value && !(*value >= low && *value <= high))
            problems.push_back(which + "the default " + Number(*value) + " is outside " + Number(low) + " to " +
                               Number(high));
        if (const int* steps = arrays.At<int>(family.steps, i); steps && *steps < 0)
            problems.push_back(which + "the step count " + std::to_string(*steps) +
                               " is negative (0 for a continuous control, else the number of positions)");
    }
}

} // namespace

bool CheckDescriptionText(const std::string& text, std::vector<std::string>& problems)
{
    // The list may already hold findings from other checks, so success is judged by whether it
    // grew, not by whether it is empty.
    const std::size_t before = problems.size();
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) {
        problems.push_back("line " + std::to_string(document.ErrorLineNum()) +
                           ": the description is not well-formed XML (" + document.ErrorStr() + ")");
        return false;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root || std::strcmp(root->Name(), "Root") != 0) {
        problems.push_back("the description's root element must be <Root>");
        return false;
    }
    // The root's name was compared above, so its row is used directly without a lookup.
    CheckElement(*root, kElements[0], problems);
    return problems.size() == before;
}

bool CheckScriptParameterArrays(const std::string& path, std::vector<std::string>& problems)
{
    const std::size_t before = problems.size();
    // Log and script context are declared before the engine, so they are destroyed after it and
    // outlive what the engine holds of them.
    Corvel::CoreUtilities::CMemMessageLog log;
    ScriptBackend::ScriptContext context;
    Corvel::AngelScriptEngine::CASEngine engine;
    engine.SetMessageLog(&log);
    engine.SetRunTimeLimit(kInitialiserTimeLimit);
    // The order matters, and && stops at the first failure: the engine must exist before types are
    // registered, types come before globals, and the script is added before the build.
    const bool built = engine.Setup() && RegisterScriptDSPTypes(engine.GetEngine()) &&
                       RegisterScriptDSPGlobals(engine, context.GetScriptValues()) &&
                       engine.AddScriptFile(path.c_str()) && engine.Build();
    if (!built) {
        problems.push_back("the script " + path + " does not compile or its global variables fail to initialise:");
        for (const auto& message : log.GetMessages())
            problems.push_back(std::string("  ") + message.text.GetString());
    } else {
        // The arrays live in the module, so they have to be examined here, before Shutdown below.
        const CDeclaredArrays arrays(engine.GetModule());
        for (const SArrayFamily& family : kFamilies)
            CheckFamily(arrays, family, problems);
    }
    // Detaches the local log so that the engine keeps no pointer to it. Both branches come through
    // here, so a failed build is shut down too.
    engine.SetMessageLog(nullptr);
    engine.Shutdown();
    return problems.size() == before;
}

void CheckIdentity(const CTavPlayerProject& project, const std::string& outputFolder, const std::string& packageKey,
                   const SExampleIdentity& example, std::vector<std::string>& warnings)
{
    const std::string classId = GuidToText(project.metadata.identifiers.classId);
    const std::string name = project.metadata.productInfo.GetName();
    const std::filesystem::path package = std::filesystem::path(outputFolder) / "Resources" / "plugin.dat";
    // Passing an error code selects the overload of is_regular_file that does not throw. With no
    // package there yet, as on a first run, or one that does not load with this key, there is
    // nothing to compare and no warning.
    std::error_code missing;
    CTavPlayerProject installed;
    if (std::filesystem::is_regular_file(package, missing) &&
        installed.LoadPackageFile(package.string().c_str(), packageKey.c_str())) {
        const std::string installedId = GuidToText(installed.metadata.identifiers.classId);
        // A changed identifier is a warning and not an error, because the package may be meant to
        // become a different plug-in.
        if (installedId != classId)
            warnings.push_back("the description's class identifier " + classId + " is not the one of the plug-in \"" +
                               installed.metadata.productInfo.GetName() + "\" packaged in " + outputFolder + " (" +
                               installedId + "): hosts will take it for another plug-in and not find it in saved "
                               "projects; give the description guid=\"" + installedId + "\" (or --guid " + installedId +
                               ") to keep the plug-in's identity");
    }
    // An empty example identifier means there is nothing to compare with. The same identifier
    // under the same name is the example itself being packaged, so only a renamed copy is warned
    // about.
    if (!example.classId.empty() && classId == example.classId && name != example.name)
        warnings.push_back("the description has the class identifier of the example plug-in \"" + example.name + "\" (" +
                           classId + "): a host that has both takes \"" + name + "\" and the example for one "
                           "plug-in; give it a guid of its own (corvel-packager --new-plugin makes one)");
}

} // namespace PluginsFilters::Packager
