/*
 * Turns a set of XML files into rows of numbers, analyses them and hands the results to the model
 * objects that Connect looked up. The files come from a listed collection or from a walk of the
 * root folders, and both ways end in AnalyzeFile, which adds one row to the model and one entry to
 * each of the three file lists, or nothing at all. Row j of the projection therefore belongs to
 * entry j of those lists, and Publish depends on it. The lists are filled and emptied within one
 * run of Execute.
 */
#include "appengine/actions/PCAnalyzeAction.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/actions/ModelActionSupport.h"
#include "core/files/DirectoryWalker.h"
#include "core/files/FilePath.h"
#include "core/text/StringFunctions.h"
#include "core/objects/TypedObjectLookup.h"
#include "platform/files/Files.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <locale>
#include <sstream>

namespace Corvel::AppEngine::ModelActions {

using namespace DataModel::Objects;

namespace {

// Folder walks go no deeper: a skin's root path is untrusted.
constexpr int kMaxFolderDepth = 64;
// Larger files are not presets.
constexpr std::int64_t kMaxPresetFileSize = 16 * 1024 * 1024;

// Rows hold positions, not raw parameter values. Without a parameter or a mapper the number is
// taken as a position already.
double ToPosition(const IConstCaptureParam* param, double value)
{
    const IParamPositionMapper* mapper = param ? param->GetInfo().GetPositionMapper() : nullptr;
    return mapper ? mapper->ValueToPosition(value) : value;
}

// std::to_chars writes a point as the decimal separator in any locale. The longest double takes a
// sign, 309 digits, the point and 20 decimals, 331 characters in all, so the buffer is large
// enough.
std::string NumberText(double value)
{
    char buffer[400];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 20);
    return printed.ec == std::errc() ? std::string(buffer, printed.ptr) : std::string("0");
}

// The type of the value follows from the object alone: text for a string object, a double for
// anything else. The change is wrapped in its own capture, so it counts as one complete edit.
template <class I>
void SetCaptured(I* object, typename std::conditional_t<std::is_same_v<I, ICaptureString>, const char*, double> value)
{
    object->BeginCapture();
    object->SetValue(value);
    object->EndCapture();
}

} // namespace

// Only texts are taken here; the objects behind the identifiers are looked up in Connect. The
// lists param_paths and param_ids run in parallel: entry i of the second supplies the mapper and
// the default for the attribute named by entry i of the first.
CPCAnalyzeAction::CPCAnalyzeAction(const Containers::IConstNamedAttributes& attributes)
    : m_wildcardsId(Core::OrEmpty(attributes.GetAttribute("wildcards_string_id"))),
      m_wildcards(NormalizedPathText(attributes.GetAttribute("wildcards"))),
      m_ioFilesCollectionId(Core::OrEmpty(attributes.GetAttribute("io_files_collection_id"))),
      m_paramPaths(ListTokens(attributes.GetAttribute("param_paths"))),
      m_paramIds(ListTokens(attributes.GetAttribute("param_ids"))),
      m_resultsCollectionId(Core::OrEmpty(attributes.GetAttribute("results_collection_id"))),
      m_propertyId(Core::OrEmpty(attributes.GetAttribute("property_id"))),
      m_resultsStringId(Core::OrEmpty(attributes.GetAttribute("results_string_id"))),
      m_accuracyId(Core::OrEmpty(attributes.GetAttribute("accuracy_param_id"))),
      m_currentFileId(Core::OrEmpty(attributes.GetAttribute("current_file_path_string_id")))
{
    m_roots.AddPaths(NormalizedPathText(attributes.GetAttribute("root_path")).c_str());
}

// The property alone decides the result. The other objects are optional: an empty identifier skips
// the lookup, and one that is not found leaves a null pointer that the later steps test for.
bool CPCAnalyzeAction::Connect(IAppModelConnect& model)
{
    m_property = GetTypedObject<ICaptureCustomProperty>(model, m_propertyId.c_str(), m_log, "property");
    if (!m_resultsStringId.empty())
        m_resultsString = GetTypedObject<ICaptureString>(model, m_resultsStringId.c_str(), m_log, "string");
    if (!m_wildcardsId.empty())
        m_wildcardsString = GetTypedObject<IConstCaptureString>(model, m_wildcardsId.c_str(), m_log, "string");
    if (!m_accuracyId.empty())
        m_accuracy = GetTypedObject<ICaptureParam>(model, m_accuracyId.c_str(), m_log, "param");
    if (!m_currentFileId.empty())
        m_currentFile = GetTypedObject<ICaptureString>(model, m_currentFileId.c_str(), m_log, "string");
    m_params.clear();
    // A parameter that is not found still takes its place as null, which keeps the indices in line
    // with m_paramPaths and the number of variables equal to the number of identifiers.
    for (const std::string& id : m_paramIds)
        m_params.push_back(GetTypedObject<IConstCaptureParam>(model, id.c_str(), m_log, "parameter"));
    if (!m_ioFilesCollectionId.empty()) {
        m_ioFiles = GetTypedObject<DataModel::ICollection>(model, m_ioFilesCollectionId.c_str(), m_log, "collection");
        if (!m_ioFiles)
            model.GetObject((m_ioFilesCollectionId + "[].path").c_str());
    }
    if (!m_resultsCollectionId.empty()) {
        m_results = GetTypedObject<DataModel::ICollection>(model, m_resultsCollectionId.c_str(), m_log, "collection");
        if (!m_results) {
            for (const char* member : {"[].name", "[].x", "[].y"})
                model.GetObject((m_resultsCollectionId + member).c_str());
        }
    }
    return m_property != nullptr;
}

// None of these objects is owned here. The null property is what makes a later Execute return
// early.
void CPCAnalyzeAction::Disconnect()
{
    m_property = nullptr;
    m_resultsString = nullptr;
    m_wildcardsString = nullptr;
    m_accuracy = nullptr;
    m_currentFile = nullptr;
    m_results = nullptr;
    m_ioFiles = nullptr;
    m_params.clear();
}

void CPCAnalyzeAction::Execute()
{
    m_names.clear();
    m_paths.clear();
    m_fullPaths.clear();
    if (!m_property)
        return;
    Math::CPCAModel& model = m_analysis.GetModel();
    model.Clear();
    // The width is set before any file is read, because AnalyzeFile refuses rows that do not match
    // it.
    model.SetVariablesCount(static_cast<int>(m_params.size()));
    // The string object, when there is one, overrides the wildcards attribute, and it is read at
    // each run so that an edited filter takes effect the next time.
    if (m_wildcardsString)
        m_wildcards = NormalizedPathText(m_wildcardsString->GetValue());
    // A listed set replaces the folder walk, even when the list is empty.
    if (m_ioFiles) {
        AnalyzeListedFiles();
    } else {
        for (const std::string& root : RootFolders(m_roots))
            ScanFolder(root, "", 0);
    }
    // Has to follow the last added row and precede Publish, which reads the variance and the
    // projection.
    m_analysis.Compute();
    Publish();
    PublishListedFiles();
    m_names.clear();
    m_paths.clear();
    m_fullPaths.clear();
}

void CPCAnalyzeAction::AnalyzeListedFiles()
{
    const int count = m_ioFiles->GetCount();
    for (int i = 0; i < count; ++i) {
        DataModel::ICollectionItem* item = m_ioFiles->GetItem(i);
        Runtime::IDynamicObject* member = item ? item->GetObject("path") : nullptr;
        auto* path = member ? static_cast<IConstCaptureString*>(member->GetInterface(Runtime::TGuidOf<IConstCaptureString>::Get()))
                            : nullptr;
        // The empty root tells AnalyzeFile to resolve the path itself. Items without a usable
        // "path" member are passed over.
        if (path)
            AnalyzeFile("", NormalizedPathText(path->GetValue()));
    }
}

// Shrinks the collection to the files that were accepted. Each item adds at most one path and the
// order is kept, so equal counts mean that nothing was dropped and the list can stay. With 5 items
// of which 2 were refused, it is resized to 3 and the accepted paths are written from the front.
void CPCAnalyzeAction::PublishListedFiles()
{
    if (!m_ioFiles || m_ioFiles->GetCount() == static_cast<int>(m_paths.size()))
        return;
    m_ioFiles->SetCount(static_cast<int>(m_paths.size()));
    // The count is read back after the resize, and the smaller number keeps the index inside both
    // the collection and m_paths.
    const int count = std::min(m_ioFiles->GetCount(), static_cast<int>(m_paths.size()));
    for (int j = 0; j < count; ++j) {
        DataModel::ICollectionItem* item = m_ioFiles->GetItem(j);
        Runtime::IDynamicObject* member = item ? item->GetObject("path") : nullptr;
        auto* path =
            member ? static_cast<ICaptureString*>(member->GetInterface(Runtime::TGuidOf<ICaptureString>::Get())) : nullptr;
        if (path)
            SetCaptured(path, m_paths[static_cast<std::size_t>(j)].c_str());
    }
}

void CPCAnalyzeAction::ScanFolder(const std::string& root, const std::string& folder, int depth)
{
    // The root has depth 0, so folders at depth 64 are still read and those at 65 are not.
    if (depth > kMaxFolderDepth)
        return;
    const std::string full = folder.empty() ? root : root + Platform::kPathSeparator + folder;
    System::CSortedDirectoryWalker walker(full.c_str(), 0);
    for (walker.First(); !walker.IsDone(); walker.Next()) {
        const std::string name = walker.GetValue();
        // The leading dot covers the entries "." and "..", which would lead the walk in circles,
        // as well as hidden files and folders.
        if (name.empty() || name[0] == '.')
            continue;
        // The path below the root is carried along because AnalyzeFile matches the wildcards
        // against it and records it in m_paths.
        const std::string relative = folder.empty() ? name : folder + Platform::kPathSeparator + name;
        if (walker.IsFolder())
            ScanFolder(root, relative, depth + 1);
        else
            AnalyzeFile(root, NormalizedPathText(relative.c_str()));
    }
}

// Leaves without a message at the first check that fails. The model and the lists are touched only
// at the end, so a refused file leaves no partial row behind.
void CPCAnalyzeAction::AnalyzeFile(const std::string& root, const std::string& file)
{
    // One matching pattern is enough, and an empty wildcard text lets each file through.
    if (!m_wildcards.empty()) {
        bool matched = false;
        for (const std::string& pattern : SplitListKeepingEmpty(m_wildcards))
            matched = matched || Core::MatchWildcard(file.c_str(), pattern.c_str(), false);
        if (!matched)
            return;
    }
    if (m_paramPaths.empty())
        return;
    System::CFilePath loadPath(root.c_str());
    if (root.empty()) {
        Core::CCharString resolved(file.c_str());
        // A relative path that no root holds is not read against the working folder.
        if (m_roots.ResolvePath(resolved, true, -1) == -1 && !System::CFilePath(file.c_str()).IsAbsolute())
            return;
        loadPath = System::CFilePath(resolved.GetString());
    } else {
        loadPath.Append(file.c_str());
    }
    std::string text;
    if (Platform::ReadRegularFile(loadPath.GetString(), kMaxPresetFileSize, text) != Platform::EFileReadResult::kRead)
        return;
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS || !document.RootElement())
        return;
    std::vector<double> values;
    for (std::size_t i = 0; i < m_paramPaths.size(); ++i) {
        const std::string& path = m_paramPaths[i];
        if (path.empty())
            continue;
        const tinyxml2::XMLElement* element = document.RootElement();
        // The last piece names an attribute and those before it name nested elements below the
        // document's root element. "a/b/c" goes to the first child a, then to its first child b,
        // and reads attribute c; a path without a slash reads an attribute of the root element
        // itself.
        const std::vector<std::string> parts = [&] {
            std::vector<std::string> pieces;
            std::size_t start = 0;
            for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
                pieces.push_back(path.substr(start, slash - start));
            pieces.push_back(path.substr(start));
            return pieces;
        }();
        for (std::size_t k = 0; element && k + 1 < parts.size(); ++k)
            element = element->FirstChildElement(parts[k].c_str());
        const IConstCaptureParam* param = i < m_params.size() ? m_params[i] : nullptr;
        double value = 0.0;
        // An attribute that is present but does not start with a number counts as 0. A missing
        // element or attribute gives the parameter's default, or 0 where there is no parameter.
        if (const char* attribute = element ? element->Attribute(parts.back().c_str()) : nullptr) {
            std::istringstream stream(attribute);
            // The classic locale keeps the point as decimal separator whatever the global locale
            // is, so "0.5" does not stop at 0.
            stream.imbue(std::locale::classic());
            if (!(stream >> value))
                value = 0.0;
        } else if (param) {
            value = param->GetInfo().GetDefaultValue();
        }
        values.push_back(ToPosition(param, value));
    }
    Math::CPCAModel& model = m_analysis.GetModel();
    // An empty path adds no value, and the two lists may differ in length; in both cases the row
    // does not fit and the file is refused. With 3 paths and 2 parameter identifiers no file gets
    // in.
    if (values.size() != m_paramPaths.size() || static_cast<int>(values.size()) != model.GetVariablesCount())
        return;
    if (!model.AddObservation(values.data()))
        return;
    // The base name arrives as an array that is released here. A null name still adds an empty
    // entry, since a skipped one would shift the names of all later rows.
    std::unique_ptr<char[]> base(System::CFilePath(file.c_str()).GetBaseName());
    m_names.emplace_back(base ? base.get() : "");
    m_paths.push_back(file);
    m_fullPaths.emplace_back(loadPath.GetString());
}

void CPCAnalyzeAction::Publish()
{
    // The property is set before the other outputs, so whatever reacts to those can already read
    // the new analysis.
    m_property->SetValue(m_analysis);
    const Math::CPCAModel& model = m_analysis.GetModel();
    if (m_accuracy) {
        const IParamPositionMapper* mapper = m_accuracy->GetInfo().GetPositionMapper();
        // The share of variance is handled as a position: 0.8 goes through the accuracy
        // parameter's mapper, if it has one, to become a value.
        const double ratio = model.GetExplainedVariance(2);
        SetCaptured(m_accuracy, mapper ? mapper->PositionToValue(ratio) : ratio);
    }
    const Math::CPCAMatrix projection = model.GetNormalizedProjection();
    // The last column supplies x and the one before it y, so 5 columns give x from column 4 and y
    // from column 3. With fewer than 2 columns there is no plane, and the text and the collection
    // are emptied instead of keeping old results.
    const bool plane = projection.columns >= 2;
    const int last = projection.columns - 1;
    if (m_resultsString) {
        std::string text;
        for (int j = 0; plane && j < projection.rows; ++j) {
            if (static_cast<std::size_t>(j) < m_names.size())
                text += m_names[static_cast<std::size_t>(j)];
            // Each row becomes one line of name, x and y separated by semicolons.
            text += ";" + NumberText(projection.At(j, last)) + ";" + NumberText(projection.At(j, last - 1)) + "\n";
        }
        SetCaptured(m_resultsString, text.c_str());
    }
    if (m_results) {
        m_results->SetCount(plane ? projection.rows : 0);
        for (int j = 0; plane && j < m_results->GetCount(); ++j) {
            DataModel::ICollectionItem* item = m_results->GetItem(j);
            if (!item)
                continue;
            // The pointer comes back untyped, so each call must pass the identifier of the very
            // interface it is cast to.
            auto member = [&](const char* name, const char* guid) -> void* {
                Runtime::IDynamicObject* object = item->GetObject(name);
                return object ? object->GetInterface(guid) : nullptr;
            };
            if (auto* name = static_cast<ICaptureString*>(member("name", Runtime::TGuidOf<ICaptureString>::Get())))
                SetCaptured(name, static_cast<std::size_t>(j) < m_names.size() ? m_names[static_cast<std::size_t>(j)].c_str() : "");
            if (auto* x = static_cast<ICaptureParam*>(member("x", Runtime::TGuidOf<ICaptureParam>::Get())))
                SetCaptured(x, projection.At(j, last));
            if (auto* y = static_cast<ICaptureParam*>(member("y", Runtime::TGuidOf<ICaptureParam>::Get())))
                SetCaptured(y, projection.At(j, last - 1));
        }
    }
    // The string takes each accepted file's full path in turn inside a single capture, so a
    // listener can follow them one by one, and the last path remains.
    if (m_currentFile && !m_fullPaths.empty()) {
        m_currentFile->BeginCapture();
        for (const std::string& path : m_fullPaths)
            m_currentFile->SetValue(path.c_str());
        m_currentFile->EndCapture();
    }
}

} // namespace Corvel::AppEngine::ModelActions
