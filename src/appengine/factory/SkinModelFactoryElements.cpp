// The pre-parse handlers, which only collect the identifiers a skin refers to, and the parse
// handlers of parameters, connections and the persistence and exposure lists.
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/factory/SkinModelFactorySettings.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/factory/ConnectCommands.h"
#include "core/text/StringFunctions.h"
#include "datamodel/values/ValueWrappers.h"
#include "math/FormulaBuilder.h"
#include "math/ResponseCurves.h"

#include <memory>
#include <string>
#include <string_view>

namespace Corvel::AppEngine {

using Containers::IConstNamedAttributes;
using DataModel::Objects::CCaptureParamConnection;
using DataModel::Objects::CParamInfo;

// ---- pre-parse pass ----------------------------------------------------------------------------

void CSkinModelFactory::DeclareOwnIdentifier(const IConstNamedAttributes& attributes)
{
    // A persistent or exposed object has to be built even if no other element mentions it. Without
    // this, the IsRequired check of the parse pass would skip it.
    if (IsAttributeTrue(attributes, "persistent") || IsAttributeTrue(attributes, "exposed"))
        AddRequiredObjectFromAttribute(attributes, "id");
}

bool CSkinModelFactory::PreParseModel(const IConstNamedAttributes& attributes)
{
    // A missing id becomes an empty text, so the model is never given a null one.
    m_model.SetId(Core::OrEmpty(attributes.GetAttribute("id")));
    return true;
}

bool CSkinModelFactory::PreParseObject(const IConstNamedAttributes& attributes)
{
    DeclareOwnIdentifier(attributes);
    return true;
}

bool CSkinModelFactory::PreParseParamId(const IConstNamedAttributes& attributes)
{
    // The parameter referred to is required whether or not this element has an id of its own. The
    // handlers below follow the same scheme: first what the element refers to, then the element
    // itself.
    AddRequiredObjectFromAttribute(attributes, "param_id");
    DeclareOwnIdentifier(attributes);
    return true;
}

bool CSkinModelFactory::PreParseCurveValueParam(const IConstNamedAttributes& attributes)
{
    // Both the curve and the parameter that supplies its x value must exist for the value to be
    // worked out.
    AddRequiredObjectFromAttribute(attributes, "curve_id");
    AddRequiredObjectFromAttribute(attributes, "x_param_id");
    DeclareOwnIdentifier(attributes);
    return true;
}

bool CSkinModelFactory::PreParseSurfaceFromCurve(const IConstNamedAttributes& attributes)
{
    AddRequiredObjectFromAttribute(attributes, "curve_id");
    DeclareOwnIdentifier(attributes);
    return true;
}

bool CSkinModelFactory::PreParseSurfaceValueParam(const IConstNamedAttributes& attributes)
{
    // A surface value depends on three objects: the surface and one parameter for each of its two
    // axes.
    for (const char* name : {"surface_id", "x_param_id", "y_param_id"})
        AddRequiredObjectFromAttribute(attributes, name);
    DeclareOwnIdentifier(attributes);
    return true;
}

namespace {

// Compiles the formula with builder and hands it to the factory's requirement step.
template <class Builder>
bool RequireFormula(CSkinModelFactory& factory, Builder& builder, const char* id, const char* text)
{
    // The return type differs between builders, so it is taken from the builder itself. The
    // formula is compiled here only to learn which objects it uses; it is freed on return, and a
    // missing text is compiled as an empty one.
    std::unique_ptr<std::remove_pointer_t<decltype(builder.BuildParametrized(text))>> formula(
        builder.BuildParametrized(Core::OrEmpty(text)));
    return factory.RequireFormulaObjects(id, formula.get());
}

// A parameter's "on_value_changed_script": the command runs after every change of the value,
// until the model disconnects its objects.
class CValueChangedScript : public Core::IDisconnect {
public:
    // Takes ownership of the command and starts listening at once. The event provider is only
    // referenced, so it must live until Disconnect has been called.
    CValueChangedScript(Core::IEventProvider& valueChanged, Core::ICommand* command)
        : m_valueChanged(&valueChanged), m_command(command)
    {
        m_valueChanged->AddListener(m_command.get());
    }
    CValueChangedScript(const CValueChangedScript&) = delete;
    CValueChangedScript& operator=(const CValueChangedScript&) = delete;
    // The listener is removed before m_command is destroyed, because members are destroyed after
    // the destructor's body. The provider is therefore not left with a pointer to a deleted
    // command.
    ~CValueChangedScript() override { Disconnect(); }

    void Disconnect() override
    {
        // The pointer doubles as the mark that the listener is registered. Clearing it makes a
        // second call, such as the one from the destructor after the model has disconnected, do
        // nothing.
        if (m_valueChanged)
            m_valueChanged->RemoveListener(m_command.get());
        m_valueChanged = nullptr;
    }

private:
    Core::IEventProvider* m_valueChanged;
    std::unique_ptr<Core::ICommand> m_command;
};

} // namespace

bool CSkinModelFactory::PreParseFormulaParam(const IConstNamedAttributes& attributes)
{
    bool result = true;
    const char* id = attributes.GetAttribute("id");
    // A formula without an id is not compiled, so the objects it names are not collected. A
    // formula that fails makes the handler return false, but the element's own id is still
    // declared below.
    if (!Core::IsStringEmpty(id)) {
        ::TParametrizedFunctionFormulaBuilder<Math::IConstant> builder;
        result = RequireFormula(*this, builder, id, attributes.GetAttribute("formula"));
    }
    DeclareOwnIdentifier(attributes);
    return result;
}

bool CSkinModelFactory::PreParseFormulaCurve(const IConstNamedAttributes& attributes)
{
    bool result = true;
    const char* id = attributes.GetAttribute("id");
    if (!Core::IsStringEmpty(id)) {
        ::CParametrizedFunctionFormulaBuilder builder("x");
        result = RequireFormula(*this, builder, id, attributes.GetAttribute("formula"));
    }
    DeclareOwnIdentifier(attributes);
    return result;
}

bool CSkinModelFactory::PreParseFormulaSurface(const IConstNamedAttributes& attributes)
{
    bool result = true;
    const char* id = attributes.GetAttribute("id");
    if (!Core::IsStringEmpty(id)) {
        ::CParametrizedBinaryFunctionFormulaBuilder builder("x", "y");
        result = RequireFormula(*this, builder, id, attributes.GetAttribute("formula"));
    }
    DeclareOwnIdentifier(attributes);
    return result;
}

// Both texts must be there and not empty; the message names the attribute that is missing
// (the second one when both are).
bool CSkinModelFactory::ReadIdPair(const IConstNamedAttributes& attributes, const char* firstName, const char* secondName,
                                   const char* kind, Core::CCharString& first, Core::CCharString& second)
{
    // Both outputs are assigned before the check, so after a failure they hold whatever was there.
    // Callers must use them only when the result is true.
    first = attributes.GetAttribute(firstName);
    second = attributes.GetAttribute(secondName);
    if (first.GetLength() > 0 && second.GetLength() > 0)
        return true;
    // The message is put together from the element name, the kind and the attribute. A link
    // without a "to" in an element named LINK gives "LINK: invalid link, missing to attribute."
    std::string text = m_parser.GetCurrentElementName();
    text += std::string(": invalid ") + kind + ", missing ";
    text += second.GetLength() == 0 ? secondName : firstName;
    text += " attribute.";
    Log(Core::IMessageLog::kError, text.c_str());
    return false;
}

bool CSkinModelFactory::ReadLinkIds(const IConstNamedAttributes& attributes, Core::CCharString& from, Core::CCharString& to)
{
    return ReadIdPair(attributes, "from", "to", "link", from, to);
}

bool CSkinModelFactory::ReadConnectionIds(const IConstNamedAttributes& attributes, Core::CCharString& first,
                                          Core::CCharString& second)
{
    return ReadIdPair(attributes, "id1", "id2", "connection", first, second);
}

bool CSkinModelFactory::PreParseLink(const IConstNamedAttributes& attributes)
{
    Core::CCharString from, to;
    // A bad pair is logged by ReadLinkIds and adds nothing, yet the handler returns true, so this
    // pass does not fail because of it.
    if (ReadLinkIds(attributes, from, to)) {
        m_requiredObjects->AddExposedObject(from.GetString());
        m_requiredObjects->AddExposedObject(to.GetString());
    }
    return true;
}

bool CSkinModelFactory::PreParseMultiLink(const IConstNamedAttributes& attributes)
{
    Core::CCharString from, to;
    // Differs from PreParseLink in that each side may list several identifiers, which are added
    // one by one. The check covers only the two texts as a whole.
    if (ReadLinkIds(attributes, from, to)) {
        AddIdentifiers(from.GetString());
        AddIdentifiers(to.GetString());
    }
    return true;
}

bool CSkinModelFactory::PreParseConnection(const IConstNamedAttributes& attributes)
{
    Core::CCharString first, second;
    // As with links, an incomplete pair is logged but does not fail this pass. For parameter
    // connections it does fail the parse pass, where OnParamConnection reads the same attributes
    // again.
    if (ReadConnectionIds(attributes, first, second)) {
        m_requiredObjects->AddExposedObject(first.GetString());
        m_requiredObjects->AddExposedObject(second.GetString());
    }
    return true;
}

bool CSkinModelFactory::PreParseIdLists(const IConstNamedAttributes& attributes)
{
    // The two attributes are independent, so an element that has both contributes the identifiers
    // of both.
    AddIdentifiers(attributes.GetAttribute("object_ids"));
    AddIdentifiers(attributes.GetAttribute("param_ids"));
    return true;
}

bool CSkinModelFactory::PreParseGroup(const IConstNamedAttributes& attributes)
{
    // The members are collected even if the group itself turns out not to be required, because
    // that is not known until the whole skin has been read.
    AddIdentifiers(attributes.GetAttribute("object_ids"));
    DeclareOwnIdentifier(attributes);
    return true;
}

bool CSkinModelFactory::PreParseRequires(const IConstNamedAttributes& attributes)
{
    AddIdentifiers(attributes.GetAttribute("requires"));
    return true;
}

bool CSkinModelFactory::PreParseFunctionInvoke(const IConstNamedAttributes& attributes)
{
    // Only OpenUrl has an argument that may name an object; for other functions nothing is
    // collected here.
    if (!IsAttributeEqual(attributes, "function", "OpenUrl"))
        return true;
    const char* url = attributes.GetAttribute("arg_url");
    const std::string_view text(Core::OrEmpty(url));
    // An argument in single quotes is a literal text, and anything else is taken as an identifier:
    // 'abc' with its quotes adds nothing, while abc is marked as required. The length check keeps
    // a lone quote from counting as both the opening and the closing one.
    const bool quoted = text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
    if (url && !quoted)
        m_requiredObjects->AddExposedObject(url);
    return true;
}

bool CSkinModelFactory::PreParseAction(const IConstNamedAttributes& attributes)
{
    bool result = true;
    const char* type = attributes.GetAttribute("type");
    // Scripts list the objects they use in "requires", since this handler does not look into the
    // script itself. Other types are left to their own factory, which does the collecting in
    // PreProcess.
    if (IsAttributeEqual(attributes, "type", "Script")) {
        AddIdentifiers(attributes.GetAttribute("requires"));
    } else if (CNamedCustomActionFactory* factory = FindCustomActionFactory(type)) {
        result = factory->PreProcess(attributes);
    } else {
        // An unknown type fails the pass, but the action's own id is still declared afterwards.
        Log(Core::IMessageLog::kError, UnknownActionTypeMessage(type).c_str());
        result = false;
    }
    DeclareOwnIdentifier(attributes);
    return result;
}

bool CSkinModelFactory::PreParseActionTrigger(const IConstNamedAttributes& attributes)
{
    bool result = true;
    AddRequiredObjectFromAttribute(attributes, "action_id");
    // Both spellings are read as lists and add up; neither replaces the other.
    AddIdentifiers(attributes.GetAttribute("event_id"));
    AddIdentifiers(attributes.GetAttribute("event_ids"));
    // The condition is compiled only if the attribute is present. A trigger's id is not read here,
    // so a fixed text takes its place as the name passed on with the formula. The "requires" list
    // is read even if the formula fails.
    if (const char* condition = attributes.GetAttribute("condition_formula")) {
        ::TParametrizedFunctionFormulaBuilder<Math::IConstant> builder;
        result = RequireFormula(*this, builder, "ACTION_TRIGGER", condition);
    }
    AddIdentifiers(attributes.GetAttribute("requires"));
    return result;
}

// ---- parse pass --------------------------------------------------------------------------------

bool CSkinModelFactory::OnParam(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create parameter, id field is empty.");
        return false;
    }
    // A parameter that no element refers to, and that is neither persistent nor exposed, is left
    // out without an error. The pre-parse pass must therefore have finished before this handler
    // runs.
    if (!IsRequired(id))
        return true;
    auto* param = new DataModel::Objects::CCaptureParam();
    const bool result = ApplyParamInfoAttributes(param->GetWritableInfo(), attributes, nullptr);
    // The default is known only after the attributes have been applied, so the value is set after
    // them. This also happens before any change script is attached, so setting the default does
    // not run the script.
    param->SetValue(param->GetInfo().GetDefaultValue());
    if (!m_model.AddObject(id, param, m_requiredObjects, 1))
        return false;
    ApplyPersistenceAttributes(id, attributes);
    const char* code = attributes.GetAttribute("on_value_changed_script");
    // With bad attributes the parameter stays in the model and failure is returned, but its script
    // is not attached.
    if (!result || !code)
        return result;
    // Without a script engine the script is left out.
    IAppScriptEngine* engine = GetScriptEngine();
    if (!engine)
        return true;
    // If no command could be made from the script, the parameter simply goes without one and the
    // handler still succeeds. Otherwise the model receives the wrapper, which owns the command and
    // stops listening when the model disconnects.
    if (Core::ICommand* command =
            CreateScriptCommand(*engine, attributes, "on_value_changed_script", id, std::string("value-change script of ") + id))
        m_model.AddDisconnectable(new CValueChangedScript(param->GetValueChangedEventProvider(), command), 1);
    return true;
}

bool CSkinModelFactory::OnParamConnection(const IConstNamedAttributes& attributes)
{
    Core::CCharString first, second;
    if (!ReadConnectionIds(attributes, first, second))
        return false;
    auto* connection = new CCaptureParamConnection();
    m_model.AddPausableObject(connection, 1);
    using Command = TConnectCommand<CCaptureParamConnection, DataModel::Objects::ICaptureParam>;
    // The two ends are looked up by id when the connect commands run, so either parameter may be
    // declared later in the skin than the connection.
    AddConnectCommand(new Command(*m_objects, connection, &CCaptureParamConnection::SetParam1, first.GetString()));
    AddConnectCommand(new Command(*m_objects, connection, &CCaptureParamConnection::SetParam2, second.GetString()));
    connection->SetResponseCurve(DataModel::ReadResponseCurveAttribute(attributes, "response_curve"));
    // Diff mode needs the exact word "diff"; a missing attribute or another value gives normal
    // mode. The constraint works the other way round and stays on unless it is explicitly false.
    connection->SetDiffMode(IsAttributeEqual(attributes, "mode", "diff"));
    connection->SetConstraint(!IsAttributeFalse(attributes, "constraint"));
    // The two results are kept apart so that the enabled attribute is applied even when the
    // reverse attribute was rejected.
    const bool reverse = ApplyReverseAttribute(*connection, attributes, nullptr);
    const bool enabled = ApplyEnabledAttribute(*connection, attributes, nullptr);
    connection->SetNormalized(IsAttributeTrue(attributes, "normalized"));
    const bool result = reverse && enabled;
    // The mode object is published only when the other settings were taken.
    return result && PublishFlag(*connection, attributes, "mode", "normal;diff", connection->IsDiffMode(),
                                 &CCaptureParamConnection::IsDiffMode, &CCaptureParamConnection::SetDiffMode, nullptr);
}

bool CSkinModelFactory::OnPersistentObjects(const IConstNamedAttributes& attributes)
{
    // An empty "param_ids" is a list of nothing, not a reason to read "object_ids".
    const char* ids = attributes.GetAttribute("param_ids");
    if (!ids)
        ids = attributes.GetAttribute("object_ids");
    // Names its target list explicitly, unlike the pre-parse handlers: these identifiers go to the
    // persistence list and do not by themselves cause an object to be built.
    AddIdentifiers(ids, &m_persistentObjects);
    return true;
}

bool CSkinModelFactory::OnExposedObjects(const IConstNamedAttributes& attributes)
{
    // Works like the persistence list, but reads only "object_ids" and adds to the exposed
    // objects.
    AddIdentifiers(attributes.GetAttribute("object_ids"), m_exposedObjects);
    return true;
}

} // namespace Corvel::AppEngine
