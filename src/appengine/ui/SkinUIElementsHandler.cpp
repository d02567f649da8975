/*
 * Builds a skin's cells and light widgets while the parser walks its elements, and finishes them
 * once the model is complete. A start handler pushes the inherited font, colour and escapement,
 * then places its cell and widget, which become the current ones for nested elements; the pop
 * methods undo those levels. Stacks sit over a base state, which the getters fall back to when a
 * stack is empty. A nested build receives that base from another handler's CopyState through
 * SetState. OpenSkinRoot comes before the elements and FinishSkin after them.
 */
#include "appengine/ui/SkinUIElementsHandler.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/script/ASAppScriptEngine.h"
#include "appengine/ui/elements/SkinUICollectionItems.h"
#include "core/text/StringFunctions.h"
#include "graphics/Font.h"

#include <cmath>
#include <cstdio>

namespace Corvel::AppEngine {

using Containers::IConstNamedAttributes;
using GUI::Layout::ILayoutCell;

namespace {

// Values outside the int range saturate at its ends, and NaN becomes 0, because converting such a
// double to int is undefined. 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(double value)
{
    const double rounded = std::round(value);
    // Written as a negated range test so that NaN, which fails both comparisons, also enters this
    // branch.
    if (!(rounded > -2147483648.0 && rounded < 2147483647.0))
        return rounded > 0 ? 2147483647 : (rounded < 0 ? -2147483647 - 1 : 0);
    return static_cast<int>(rounded);
}

// "C" locale, general notation, up to 20 significant digits, no trailing zeros.
std::string PixelScaleText(double scale)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.20g", scale);
    std::string text(buffer);
    // snprintf writes the decimal separator of the current C locale, so a comma is turned back
    // into a point.
    for (char& c : text)
        if (c == ',')
            c = '.';
    return text;
}

template <class T>
void PopIfAny(std::deque<T>& stack)
{
    if (!stack.empty())
        stack.pop_back();
}

} // namespace

// Only the face and the size come from the process's description; weight, style and quality keep
// the defaults of CStateFont.
CStateFont GetDefaultStateFont()
{
    const Graphics::IFontDescription& description = Graphics::GetDefaultFontDescription();
    CStateFont font;
    font.face = Core::OrEmpty(description.GetFaceName());
    font.height = description.GetSize();
    return font;
}

CSkinUIElementsHandler::CSkinUIElementsHandler(Core::IMessageLog& log, CSkinParser& parser, ISkinUI& buildContext,
                                               ISkinModel* model, ISkinModel* parentModel)
    : m_log(log), m_parser(parser), m_buildContext(buildContext),
      m_modelFactory(log, parser, model ? *model : buildContext.GetSkinModel(), parentModel)
{
    // ClearStacks leaves m_base alone, so this font remains the fallback whenever the font stack
    // is empty.
    m_base.font = GetDefaultStateFont();
    ClearStacks();
    m_modelFactory.SetScriptEngineFactory(&AppEngineAngelScript::CASAppScriptEngineFactory::GetInstance());
    // Collection items replay their content with user-interface elements too, where the
    // collection's element stood.
    m_modelFactory.SetItemFactoryMaker(
        [this](ISkinModel* parent, IParsedTemplate* content, Serialization::ISerializable* parserState) {
            return new CSkinUICollectionItemFactory(m_buildContext, parent, content, parserState, CopyState());
        });
    RegisterElementHandlers();
}

CSkinUIElementsHandler::~CSkinUIElementsHandler() { ClearStacks(); }

// Drops the open levels and the post-open commands that have not run. The base state stays, so the
// getters answer from m_base afterwards.
void CSkinUIElementsHandler::ClearStacks()
{
    m_cells.clear();
    m_tables.clear();
    m_parents.clear();
    m_siblings.clear();
    m_textColors.clear();
    m_fonts.clear();
    m_escapements.clear();
    // A document cut short leaves 3D elements open; their objects went with the skin.
    m_3DObjects.clear();
    m_3DElementLevels.clear();
    m_postOpenCommands.clear();
    m_modelFactory.Clear();
}

// The partial flag is set first because placement, disconnection and FinishSkin all branch on it.
// A full build pushes the open list even when StartModel fails, which keeps the pop in FinishSkin
// balanced.
bool CSkinUIElementsHandler::OpenSkinRoot(const Attributes& attributes, bool partial, bool noCompile)
{
    m_partialBuild = partial;
    const bool result = m_modelFactory.StartModel(attributes, noCompile);
    ISkinWidgetOpenList& openList = m_buildContext.GetOpenList();
    openList.SetEnabled(false);
    if (!partial)
        m_openLists.push_back(&openList);
    return result;
}

// ---- element state ----

namespace {

// Records where the root cell and the table would place their next content. A root cell that is
// null or not a group fails the cast and leaves the insertion cell as it was.
void ReadPlacement(CElementState& state)
{
    if (auto* group = dynamic_cast<GUI::Layout::IGroupLayoutCell*>(state.rootCell))
        state.rootCellInsertion = group->GetInsertionCell();
    if (state.table)
        state.tableRow = state.table->GetCurrentRow();
}

} // namespace

// Makes a captured state the base and moves the root cell's insertion point and the table's
// current row back to where they were at the capture.
void CSkinUIElementsHandler::SetState(const CElementState& state)
{
    m_base = state;
    if (auto* group = dynamic_cast<GUI::Layout::IGroupLayoutCell*>(state.rootCell))
        group->SetInsertionCell(state.rootCellInsertion);
    if (state.table)
        state.table->SetCurrentRow(state.tableRow);
    // Gives PopWidgetLevel a record below the first widget of this build. Without it the stack
    // would be empty after that widget closes, and the next one could not be placed after it.
    m_siblings.push_back(state.sibling);
}

// Returns the base state with the latest siblings and the present insertion points, unlike
// CopyState, which describes the innermost open element.
CElementState CSkinUIElementsHandler::GetState() const
{
    CElementState state = m_base;
    state.sibling = GetCurrentSibling();
    ReadPlacement(state);
    return state;
}

// Flattens the tops of the stacks into one state, so that another handler can take the current
// element as its base.
CElementState CSkinUIElementsHandler::CopyState() const
{
    CElementState state;
    state.rootCell = GetCurrentCell();
    state.table = GetCurrentTable();
    const CParentRecord& parent = GetCurrentParent();
    state.parent.window = parent.window;
    state.parent.widget = parent.widget;
    state.parent.lightWidget = parent.lightWidget;
    state.sibling = GetCurrentSibling();
    // A partial build passes no list on; a handler given this null falls back to the build
    // context's list in GetCurrentOpenList.
    state.openList = m_partialBuild ? nullptr : GetCurrentOpenList();
    state.font = GetCurrentFont();
    state.textColor = GetTextColor();
    state.lightMode = m_base.lightMode;
    // Must follow the assignments of rootCell and table, since it reads the positions from them.
    ReadPlacement(state);
    return state;
}

// Multiplies the scaling of the latest element pushed by that of the open cell, or by the skin's
// scale outside a cell. A scaling of 1.5 in a cell with an absolute scaling of 2 gives 3.
double CSkinUIElementsHandler::GetPixelScale() const
{
    const ILayoutCell* cell = GetCurrentCell();
    return m_scaling * (cell ? cell->GetAbsoluteScaling() : m_buildContext.GetScale());
}

// Call this before the element's own cell is pushed: the pixel scale is then taken from the
// enclosing cell. It pushes a font, a colour and an escapement but no cell; AddLayoutCell supplies
// the cell that PopElementState removes.
void CSkinUIElementsHandler::PushElementState(const Attributes& attributes, bool rescaleFont)
{
    m_scaling = 1.0;
    // A formula that fails may leave any value behind, so the scaling is put back to 1.
    if (attributes.GetAttribute("scaling") && !m_parser.GetFormulaDoubleAttribute(attributes, "scaling", m_scaling))
        m_scaling = 1.0;
    const double pixelScale = GetPixelScale();
    // Defined before the remaining attributes are read, so that their formulas can use this
    // element's scale.
    m_parser.SetDefine("PIXEL_SCALE_FACTOR", PixelScaleText(pixelScale).c_str());

    CStateFont font = GetCurrentFont();
    if (rescaleFont) {
        // The pixel scale already holds this element's scaling: the root's font is scaled once.
        font = GetDefaultStateFont();
        font.height = RoundHalfAway(font.height * pixelScale);
    } else if (m_scaling != 1.0) {
        // The inherited height already includes the scaling of the outer elements, so only this
        // element's factor is applied: 12 at a scaling of 1.5 becomes 18.
        font.height = RoundHalfAway(font.height * m_scaling);
    }
    CreateFontFromAttributes(font, attributes);
    m_fonts.push_back(font);

    // Unpacks the inherited colour, red in the low byte, to serve as the default. Red 255, green
    // 128 and blue 0 are packed as 255 + 128 * 256 = 33023.
    const std::uint32_t current = GetTextColor();
    const CColor defaultColor{static_cast<std::uint8_t>(current & 0xFF), static_cast<std::uint8_t>((current >> 8) & 0xFF),
                              static_cast<std::uint8_t>((current >> 16) & 0xFF)};
    const CColor color = GetColorAttribute(attributes, "text_color", defaultColor);
    m_textColors.push_back(color.red | (color.green << 8) | (static_cast<std::uint32_t>(color.blue) << 16));
    m_escapements.push_back(GetDoubleAttribute(attributes, "font_escapement", GetFontEscapement()));
}

// Undoes one PushElementState together with the one cell that AddLayoutCell pushed for the
// element. Widget levels are separate and go through PopWidgetLevel.
void CSkinUIElementsHandler::PopElementState()
{
    PopIfAny(m_fonts);
    PopIfAny(m_escapements);
    PopIfAny(m_textColors);
    PopIfAny(m_cells);
}

// Closes one widget and records it in the level below as the latest sibling, which the next widget
// there is placed after.
void CSkinUIElementsHandler::PopWidgetLevel()
{
    if (m_parents.empty())
        return;
    // Copied because pop_back destroys the record that the comparisons below still need.
    const CParentRecord popped = m_parents.back();
    m_parents.pop_back();
    if (m_siblings.empty())
        return;
    const CSiblingRecord poppedSibling = m_siblings.back();
    m_siblings.pop_back();
    if (m_siblings.empty())
        return;
    const CParentRecord& now = GetCurrentParent();
    CSiblingRecord& top = m_siblings.back();
    if (popped.widget) {
        // A different native widget means the closed level was itself native and becomes the
        // latest sibling. With the same one, a light widget closed, and native children made
        // inside it belong to the outer native parent, so their latest one is carried out.
        if (popped.widget != now.widget)
            top.widget = popped.widget;
        else if (poppedSibling.widget)
            top.widget = poppedSibling.widget;
    }
    // Light children of the closed widget are not carried out, since they belong to that widget
    // and not to the level below.
    if (popped.lightWidget && popped.lightWidget != now.lightWidget)
        top.lightWidget = popped.lightWidget;
    if (popped.window) {
        if (popped.window != now.window)
            top.window = popped.window;
        else if (poppedSibling.window)
            top.window = poppedSibling.window;
    }
}

// A null cell on top of the stack is returned as it is, without falling back to the base.
ILayoutCell* CSkinUIElementsHandler::GetCurrentCell() const { return m_cells.empty() ? m_base.rootCell : m_cells.back(); }

GUI::Layout::CTableLayoutCell* CSkinUIElementsHandler::GetCurrentTable() const
{
    return m_tables.empty() ? m_base.table : m_tables.back();
}

const CParentRecord& CSkinUIElementsHandler::GetCurrentParent() const
{
    return m_parents.empty() ? m_base.parent : m_parents.back();
}

const CSiblingRecord& CSkinUIElementsHandler::GetCurrentSibling() const
{
    return m_siblings.empty() ? m_base.sibling : m_siblings.back();
}

const CStateFont& CSkinUIElementsHandler::GetCurrentFont() const { return m_fonts.empty() ? m_base.font : m_fonts.back(); }

std::uint32_t CSkinUIElementsHandler::GetTextColor() const
{
    return m_textColors.empty() ? m_base.textColor : m_textColors.back();
}

double CSkinUIElementsHandler::GetFontEscapement() const
{
    return m_escapements.empty() ? m_base.escapement : m_escapements.back();
}

// The innermost pushed list wins, then the base state's list, then the build context's.
ISkinWidgetOpenList* CSkinUIElementsHandler::GetCurrentOpenList() const
{
    if (!m_openLists.empty())
        return m_openLists.back();
    return m_base.openList ? m_base.openList : &m_buildContext.GetOpenList();
}

void CSkinUIElementsHandler::PopOpenList() { PopIfAny(m_openLists); }

// ---- placement ----

bool CSkinUIElementsHandler::AddLayoutCell(ILayoutCell* cell, const Attributes& attributes)
{
    ILayoutCell* parent = GetCurrentCell();
    bool result = true;
    auto* group = dynamic_cast<GUI::Layout::IGroupLayoutCell*>(parent);
    if (group && cell) {
        if (GUI::Layout::ILayoutOptions* options = group->AddCell(cell, GUI::Layout::CLayoutOptions(), true))
            result = ApplyLayoutOptionsAttributes(*options, attributes);
        // Only direct children of the continued cell are recorded; deeper cells hang below one of
        // these.
        if (m_partialBuild && parent == m_base.rootCell)
            m_itemCells.push_back(cell);
    }
    if (cell && !parent) {
        // Not inside a cell: the skin owns it, at the skin's scale.
        cell->SetScaling(cell->GetScaling() * m_buildContext.GetScale());
        m_buildContext.AddRootCell(cell);
        m_topLevelCells.push_back(cell);
    }
    // Pushed even when null, so that the pop in PopElementState always has a matching entry.
    m_cells.push_back(cell);
    return result;
}

// Applies the attributes, makes the cell, attaches the widget to the open light parent or the
// skin, then opens a level for nested elements that PopWidgetLevel must close. The level is pushed
// even when the result is false.
bool CSkinUIElementsHandler::AddLightWidget(GUI::ILightWidget* widget, const Attributes& attributes,
                                            bool mouseSensitive, const C2DSize& size, bool fitWidth, bool fitHeight,
                                            bool useSize, bool registerIt)
{
    const CParentRecord& parentRecord = GetCurrentParent();
    GUI::ILightWidget* parent = parentRecord.lightWidget;
    bool result = ApplyLightWidgetAttributes(*widget, attributes, mouseSensitive);
    bool cellMade = false;
    CreateLightWidgetCell(*widget, attributes, size, fitWidth, fitHeight, useSize, cellMade);
    if (parent) {
        parent->AddChild(widget, true, GetCurrentSibling().lightWidget);
        if (m_partialBuild && parent == m_base.parent.lightWidget)
            m_itemWidgets.push_back(widget);
    } else if (registerIt) {
        // Headless and light only: a widget with no light parent is a root the skin hosts.
        m_buildContext.AddRootLightWidget(widget);
    }
    // The window and native widget are inherited, so native elements nested in this light widget
    // keep the same native parent.
    CParentRecord record = parentRecord;
    record.lightWidget = widget;
    record.openGL = false;
    m_parents.push_back(record);
    CSiblingRecord sibling = GetCurrentSibling();
    // The new widget has no light children yet, while the native siblings still apply because the
    // native parent is unchanged.
    sibling.lightWidget = nullptr;
    m_siblings.push_back(sibling);
    return result && cellMade;
}

// A partial build keeps the command itself until TakeItemDisconnects hands it over, so that it can
// run when the item goes rather than when the skin unloads.
void CSkinUIElementsHandler::AddDisconnectCommand(Core::ICommand* command)
{
    if (m_partialBuild)
        m_itemDisconnects.emplace_back(command);
    else
        m_buildContext.AddDisconnectCommand(command);
}

// ---- finishing ----

bool CSkinUIElementsHandler::FinishSkin()
{
    bool result = m_modelFactory.Build();
    if (!m_partialBuild) {
        if (m_base.rootCell)
            m_base.rootCell->UpdateVisibility();
        for (ILayoutCell* cell : m_topLevelCells)
            cell->UpdateVisibility();
    }
    Log(Core::IMessageLog::kInfo, "Executing Post Open Commands");
    for (auto& command : m_postOpenCommands)
        result = command->Execute() && result;
    m_postOpenCommands.clear();
    if (!m_partialBuild) {
        if (m_base.rootCell)
            m_base.rootCell->SetAutoLayout(m_layoutEnabled, true);
        for (ILayoutCell* cell : m_topLevelCells)
            cell->SetAutoLayout(true, true);
        m_topLevelCells.clear();
        PopOpenList();
    }
    Log(Core::IMessageLog::kInfo, "Building widgets...");
    if (!m_partialBuild)
        m_buildContext.OnSkinBuilt(m_base.openList);
    return result;
}

} // namespace Corvel::AppEngine
