#pragma once

// Collection items with a user interface: each item replays the collection's recorded content in
// an elements handler of its own, continuing the layout where the COLLECTION or FOREACH element
// stood, and takes its cells and widgets away again when it goes.

#include "appengine/model/SkinCollections.h"
#include "appengine/ui/SkinUIElementState.h"

namespace Corvel::AppEngine {

class CSkinUICollectionItem : public CSkinModelCollectionItem {
public:
    CSkinUICollectionItem(ISkinModel* parentModel, const char* id) : CSkinModelCollectionItem(parentModel, id) {}
    // The controls let go of the model and the model of the widgets first, then the cells leave their parent, then the widgets.
    ~CSkinUICollectionItem() override;

    void Adopt(GUI::Layout::IGroupLayoutCell* parentCell, const std::vector<GUI::Layout::ILayoutCell*>& cells,
               GUI::ILightWidget* parentWidget, const std::vector<GUI::ILightWidget*>& widgets,
               std::vector<std::unique_ptr<Core::ICommand>> disconnects);

private:
    GUI::Layout::IGroupLayoutCell* m_parentCell = nullptr;
    std::vector<GUI::Layout::ILayoutCell*> m_cells;
    GUI::ILightWidget* m_parentWidget = nullptr;
    std::vector<GUI::ILightWidget*> m_widgets;
    std::vector<std::unique_ptr<Core::ICommand>> m_disconnects;
};

class CSkinUICollectionItemFactory : public ISkinCollectionItemFactory {
public:
    // Takes the content; parserState (the parser's file paths) is copied; state is where the
    // first item starts.
    CSkinUICollectionItemFactory(ISkinUI& buildContext, ISkinModel* parentModel, IParsedTemplate* content,
                                 Serialization::ISerializable* parserState, const CElementState& state);
    ~CSkinUICollectionItemFactory() override;
    CSkinUICollectionItemFactory(const CSkinUICollectionItemFactory&) = delete;
    CSkinUICollectionItemFactory& operator=(const CSkinUICollectionItemFactory&) = delete;

    int GetCount() const override { return static_cast<int>(m_items.size()); }
    void BeginUpdate() override {}
    void ReserveItems(int delta) override;
    bool CreateItem(int index, const char* id, const Containers::IConstNamedAttributes& parameters) override
    {
        return BuildItem(index, id, parameters, false);
    }
    bool PreCompileItem(int index, const char* id, const Containers::IConstNamedAttributes& parameters) override
    {
        return BuildItem(index, id, parameters, true);
    }
    DataModel::ICollectionItem* DetachItem(int index) override;
    DataModel::ICollectionItem* GetItem(int index) override;
    void TrimItems(int delta) override;
    void EndUpdate(bool relayout) override;
    ISkinModel* GetParentModel() override { return m_parentModel; }

private:
    bool BuildItem(int index, const char* id, const Containers::IConstNamedAttributes& parameters, bool preCompile);

    ISkinUI& m_buildContext;
    std::vector<DataModel::ICollectionItem*> m_items;
    ISkinModel* m_parentModel;
    std::unique_ptr<IParsedTemplate> m_content;
    Serialization::CMemDataObject m_parserState;
    CElementState m_firstState;
    std::vector<CElementState> m_endStates; // the state each item's build ended in
};

} // namespace Corvel::AppEngine
