#pragma once

// The "PCAnalyze" model action: reads one value per parameter from each XML file of a set,
// analyses the settings by principal components and publishes the analysis (a custom property),
// each file's place on the plane of the two main components, and the share of variance it holds.

#include "appengine/actions/CustomActions.h"
#include "appengine/actions/PCADataPropertyValue.h"
#include "core/files/RootPaths.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/objects/Collection.h"

#include <string>
#include <vector>

namespace Corvel::AppEngine::ModelActions {

class CPCAnalyzeAction : public ICustomAction {
public:
    explicit CPCAnalyzeAction(const Containers::IConstNamedAttributes& attributes);

    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    // True when the property was found.
    bool Connect(IAppModelConnect& model) override;
    void Disconnect() override;
    void Execute() override;

private:
    void ScanFolder(const std::string& root, const std::string& folder, int depth);
    // root empty: the file comes from the io files collection and is resolved against the roots.
    void AnalyzeFile(const std::string& root, const std::string& file);
    void AnalyzeListedFiles();
    void Publish();
    void PublishListedFiles();

    Core::IMessageLog* m_log = nullptr;
    std::string m_wildcardsId;
    std::string m_wildcards;
    std::string m_ioFilesCollectionId;
    std::vector<std::string> m_paramPaths;
    std::vector<std::string> m_paramIds;
    System::CRootPaths m_roots;
    std::string m_resultsCollectionId;
    std::string m_propertyId;
    std::string m_resultsStringId;
    std::string m_accuracyId;
    std::string m_currentFileId;
    DataModel::Objects::IConstCaptureString* m_wildcardsString = nullptr;
    std::vector<DataModel::Objects::IConstCaptureParam*> m_params;
    DataModel::Objects::ICaptureCustomProperty* m_property = nullptr;
    DataModel::Objects::ICaptureString* m_resultsString = nullptr;
    DataModel::Objects::ICaptureString* m_currentFile = nullptr;
    DataModel::Objects::ICaptureParam* m_accuracy = nullptr;
    DataModel::ICollection* m_results = nullptr;
    DataModel::ICollection* m_ioFiles = nullptr;
    std::vector<std::string> m_names;
    std::vector<std::string> m_paths;
    std::vector<std::string> m_fullPaths;
    CPCADataPropertyValue m_analysis;
};

class CPCAnalyzeActionFactory : public ICustomActionFactory {
public:
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override { return std::exchange(m_log, log); }
    ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) const override
    {
        return new CPCAnalyzeAction(attributes);
    }

private:
    Core::IMessageLog* m_log = nullptr;
};

} // namespace Corvel::AppEngine::ModelActions
