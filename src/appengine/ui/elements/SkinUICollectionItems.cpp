/*
 * Builds collection items by replaying recorded content through a parser and handler made for each
 * build, and takes an item's cells and widgets out of their parents again when the item is
 * destroyed. The factory keeps two vectors in step by index: the items, and the layout state in
 * which each build ended. ReserveItems must open a slot before BuildItem can fill it, and
 * BuildItem starts from the end state of the slot before, so filling in ascending order continues
 * the layout. Adopt then gives the item what its destructor needs to undo the build.
 */
#include "appengine/ui/elements/SkinUICollectionItems.h"

#include "appengine/ui/SkinUIElementsHandler.h"

#include <algorithm>

namespace Corvel::AppEngine {

using DataModel::ICollectionItem;

CSkinUICollectionItem::~CSkinUICollectionItem()
{
    for (auto& command : m_disconnects)
        command->Execute();
    m_disconnects.clear();
    GetModel().DisconnectAll();
    GetModel().Clear();
    if (m_parentCell)
        for (GUI::Layout::ILayoutCell* cell : m_cells)
            m_parentCell->RemoveCell(cell, true);
    if (m_parentWidget)
        for (GUI::ILightWidget* widget : m_widgets)
            if (m_parentWidget->RemoveChild(widget)) // owned: the parent hands it back to delete
                delete widget;
}

// Only the disconnect commands change hands. The lists are copied and both parents are kept as
// plain pointers, so the parents must still be alive when the item is destroyed.
void CSkinUICollectionItem::Adopt(GUI::Layout::IGroupLayoutCell* parentCell,
                                  const std::vector<GUI::Layout::ILayoutCell*>& cells, GUI::ILightWidget* parentWidget,
                                  const std::vector<GUI::ILightWidget*>& widgets,
                                  std::vector<std::unique_ptr<Core::ICommand>> disconnects)
{
    m_disconnects = std::move(disconnects);
    m_parentCell = parentCell;
    m_cells = cells;
    m_parentWidget = parentWidget;
    m_widgets = widgets;
}

CSkinUICollectionItemFactory::CSkinUICollectionItemFactory(ISkinUI& buildContext, ISkinModel* parentModel,
                                                           IParsedTemplate* content,
                                                           Serialization::ISerializable* parserState,
                                                           const CElementState& state)
    : m_buildContext(buildContext), m_parentModel(parentModel), m_content(content), m_firstState(state)
{
    if (parserState)
        parserState->SerializeTo(m_parserState);
}

CSkinUICollectionItemFactory::~CSkinUICollectionItemFactory() = default;

void CSkinUICollectionItemFactory::ReserveItems(int delta)
{
    // New slots hold null and the first state, so an item built behind a slot that was never
    // filled starts where the first item would. Zero or a negative delta changes nothing.
    if (delta > 0) {
        m_items.resize(m_items.size() + static_cast<std::size_t>(delta), nullptr);
        m_endStates.resize(m_items.size(), m_firstState);
    }
}

void CSkinUICollectionItemFactory::TrimItems(int delta)
{
    // Widening before the negation keeps the lowest int from overflowing, and the cap lets a delta
    // of -5 on 3 items leave none. Dropping a slot does not delete its item, so an item must be
    // detached beforehand.
    if (delta < 0)
        m_items.resize(m_items.size() - std::min(m_items.size(), static_cast<std::size_t>(-static_cast<long long>(delta))));
    m_endStates.resize(m_items.size());
}

ICollectionItem* CSkinUICollectionItemFactory::DetachItem(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    // The slot stays, now null, so the count and the indexes of the other items do not change. The
    // caller has to delete the item.
    return std::exchange(m_items[static_cast<std::size_t>(index)], nullptr);
}

ICollectionItem* CSkinUICollectionItemFactory::GetItem(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_items[static_cast<std::size_t>(index)];
}

void CSkinUICollectionItemFactory::EndUpdate(bool relayout)
{
    // Items are built with layout switched off, so one pass here serves a whole batch of them.
    if (relayout && m_firstState.rootCell)
        m_firstState.rootCell->UpdateLayout();
}

bool CSkinUICollectionItemFactory::BuildItem(int index, const char* id, const Containers::IConstNamedAttributes& parameters,
                                             bool preCompile)
{
    if (index < 0 || index >= GetCount() || !m_content)
        return false;
    auto* item = new CSkinUICollectionItem(m_parentModel, id);
    Core::IMessageLog& log = m_buildContext.GetMessageLog();
    bool result = false;
    {
        CSkinParser parser(&log);
        // The prototype is built once, whatever the count: misspelt attributes are told there, once.
        std::unique_ptr<Serialization::ISerializable> state(parser.CreatePublicState(
            CSkinParser::kStateFilePaths | (preCompile ? CSkinParser::kStateAttributeCheck : 0)));
        m_parserState.SetIncremental(true);
        state->DeSerializeFrom(m_parserState);
        CSkinUIElementsHandler handler(log, parser, m_buildContext, &item->GetModel(), m_parentModel);
        // Each item continues where the one before it ended, even after later items went.
        handler.SetState(index == 0 ? m_firstState : m_endStates[static_cast<std::size_t>(index - 1)]);
        handler.SetLayoutEnabled(false);
        const bool started = handler.OpenSkinRoot(Containers::CNamedAttributes(), true, preCompile);
        std::unique_ptr<IParsedTemplateInstance> instance(m_content->CreateInstance(parameters, &parser));
        if (instance)
            instance->Continue();
        instance.reset();
        const bool built = handler.FinishSkin();
        result = started && built;
        // Stored even when the build failed, since the next index reads it as its starting point.
        m_endStates[static_cast<std::size_t>(index)] = handler.GetState();
        item->Adopt(dynamic_cast<GUI::Layout::IGroupLayoutCell*>(m_firstState.rootCell), handler.GetItemCells(),
                    m_firstState.parent.lightWidget, handler.GetItemWidgets(), handler.TakeItemDisconnects());
    }
    // A failed build still takes the slot, and its item removes whatever cells and widgets it
    // adopted. An item already in the slot is deleted only after its successor is in place.
    delete std::exchange(m_items[static_cast<std::size_t>(index)], item);
    return result;
}

} // namespace Corvel::AppEngine
