#include "appengine/ui/actions/GUIActionBase.h"

#include "core/files/FilePath.h"
#include "core/text/StringFunctions.h"

#include <cmath>
#include <utility>

namespace Corvel::AppEngine {

Core::IMessageLog* CBaseCustomActionFactory::SetMessageLog(Core::IMessageLog* log) { return std::exchange(m_log, log); }

Core::IMessageLog* CBaseCustomAction::SetMessageLog(Core::IMessageLog* log) { return std::exchange(m_log, log); }

Runtime::IDynamicObject* CBaseCustomAction::LookupObject(IAppModelConnect& model, const std::string& id) const
{
    if (id.empty())
        return nullptr;
    Runtime::IDynamicObject* object = model.GetObject(id.c_str());
    if (!object && m_log)
        Detail::LogUnknownIdentifier(m_log, id.c_str());
    return object;
}

namespace GUIActions {

std::string AttributeText(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    return Core::OrEmpty(attributes.GetAttribute(name));
}

std::string PathAttribute(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* text = attributes.GetAttribute(name);
    if (Core::IsStringEmpty(text))
        return {};
    System::CFilePath path(text);
    path.Normalize();
    return path.GetString();
}

void ReadRootPaths(const Containers::IConstNamedAttributes& attributes, System::CRootPaths& roots)
{
    const std::string text = PathAttribute(attributes, "root_path");
    if (!text.empty())
        roots.AddPaths(text.c_str());
}

std::string FileTypesAttribute(const Containers::IConstNamedAttributes& attributes)
{
    const char* text = attributes.GetAttribute("file_types");
    return text ? text : "*";
}

std::string DefaultExtension(const std::string& fileTypes)
{
    std::string first = fileTypes.substr(0, fileTypes.find(';'));
    for (std::size_t at = first.find("*."); at != std::string::npos; at = first.find("*."))
        first.erase(at, 2);
    return first;
}

void CapturedWrite(DataModel::Objects::ICaptureParam* param, double value)
{
    if (!param)
        return;
    param->BeginCapture();
    param->SetValue(value);
    param->EndCapture();
}

int IntValue(const DataModel::Objects::IConstCaptureParam* param, int fallback)
{
    if (!param)
        return fallback;
    const double value = param->GetValue();
    // A value no int holds has no meaning as an index.
    if (!std::isfinite(value) || value <= -2147483648.0 || value >= 2147483648.0)
        return fallback;
    return static_cast<int>(value);
}

std::string StringValue(const DataModel::Objects::IConstCaptureString* string)
{
    return string ? Core::OrEmpty(string->GetValue()) : std::string();
}

} // namespace GUIActions

} // namespace Corvel::AppEngine
