#pragma once

// The handler of every user-interface element of a skin. While the parser reads a skin, each
// start handler creates its cells and widgets at once and places them in the open cell and
// parent widget; model identifiers are not looked up then but queued as connect commands that
// run once the whole model is built (FinishSkin). The handler keeps the open cells, tables and
// parent widgets on stacks over a base state (CElementState).

#include "appengine/factory/ConnectCommands.h"
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/parser/SkinParser.h"
#include "appengine/ui/SkinUIElementState.h"
#include "core/events/Connect.h"
#include "graphics/Bitmap.h"
#include "graphics/Cursors.h"
#include "gui/layout/LayoutGroup.h"

#include <functional>

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::Graphics {
class CTextDrawer;
class IFont;
class IFontDescription;
class CSharedFont;
} // namespace Corvel::Graphics

namespace Corvel::GUI::Widgets {
class CTextEditBoxBase;
class CTooltipBase;
} // namespace Corvel::GUI::Widgets

namespace Corvel::GUI {
class CGenericWindow;
class CWidget;
class IWindow;
class IChildCreate;
class ICreatableWidget;
} // namespace Corvel::GUI

namespace Corvel::DataModel::Controls {
class IParamViewerConfig;
class IParamViewer;
class IParamControl;
class ICurveViewer;
class ISurfaceViewer;
} // namespace Corvel::DataModel::Controls

namespace Corvel::DataModel::GUIWidgets {
class CPushableWidgetState;
} // namespace Corvel::DataModel::GUIWidgets

namespace Corvel::GUI::OpenGL {
class I3DObject;
class COpenGLWidget;
} // namespace Corvel::GUI::OpenGL

namespace Corvel::AppEngine {

class CWindowController;
class ICustomWidgetFactory;

// The compositing operator a "blend_mode" keyword names; 2 (src_over) for any other text.
int ParseBlendMode(const char* text);

template <class I>
class TDisconnectCommand : public Core::ICommand {
public:
    explicit TDisconnectCommand(Core::TIConnect<I>& control) : m_control(control) {}
    void Execute() override { m_control.Connect(nullptr); }

private:
    Core::TIConnect<I>& m_control;
};

class CSkinUIElementsHandler {
public:
    using Attributes = Containers::IConstNamedAttributes;

    // None is owned; all outlive the handler. model (default: the build context's) receives the
    // objects; parentModel, for a collection item, is where identifiers are also looked up.
    CSkinUIElementsHandler(Core::IMessageLog& log, CSkinParser& parser, ISkinUI& buildContext,
                           ISkinModel* model = nullptr, ISkinModel* parentModel = nullptr);
    ~CSkinUIElementsHandler();
    CSkinUIElementsHandler(const CSkinUIElementsHandler&) = delete;
    CSkinUIElementsHandler& operator=(const CSkinUIElementsHandler&) = delete;

    void RegisterElementHandlers();
    void RegisterPreParseHandlers();
    // Pre-parse: the identifiers an element refers to (the attributes named) become required,
    // with those of its drag and drop when asked.
    bool PreParseIdentifiers(const Attributes& attributes, const std::vector<const char*>& names, bool dragDrop);
    // Builds the model, which connects the widgets, runs the post-open commands and switches the
    // layout on. False when any of them failed.
    bool FinishSkin();
    void ClearStacks();
    // The model part of a skin's root; a partial build (a collection item) has no open list of
    // its own and leaves the layout to its parent.
    bool OpenSkinRoot(const Attributes& attributes, bool partial, bool noCompile = false);

    // Element state.
    void SetState(const CElementState& state);
    CElementState GetState() const;
    CElementState CopyState() const;
    void SetRescaleRootFont(bool rescale) { m_rescaleRootFont = rescale; }
    bool IsRescaleRootFont() const { return m_rescaleRootFont; }
    void SetLayoutEnabled(bool enabled) { m_layoutEnabled = enabled; }
    void PushElementState(const Attributes& attributes, bool rescaleFont);
    void PopElementState();
    void PopWidgetLevel();
    double GetPixelScale() const;
    GUI::Layout::ILayoutCell* GetCurrentCell() const;
    GUI::Layout::CTableLayoutCell* GetCurrentTable() const;
    const CParentRecord& GetCurrentParent() const;
    const CSiblingRecord& GetCurrentSibling() const;
    const CStateFont& GetCurrentFont() const;
    std::uint32_t GetTextColor() const;
    double GetFontEscapement() const;
    ISkinWidgetOpenList* GetCurrentOpenList() const;
    // Queue the creation of a native window or widget in the current parent (light widget first,
    // then native widget, then owner window) on the current open list; nothing in a partial
    // build or without a parent. False when nothing was queued.
    bool QueueOpenWindowCommand(GUI::IChildCreate& window);
    bool QueueOpenWidgetCommand(GUI::ICreatableWidget& widget);
    void PushOpenList(ISkinWidgetOpenList* list) { m_openLists.push_back(list); }
    void PopOpenList();

    // Placement: every start handler that makes a cell or widget ends here.
    bool AddLayoutCell(GUI::Layout::ILayoutCell* cell, const Attributes& attributes);
    bool AddLightWidget(GUI::ILightWidget* widget, const Attributes& attributes, bool mouseSensitive,
                        const C2DSize& size, bool fitWidth, bool fitHeight, bool useSize, bool registerIt);
    GUI::Layout::ILayoutCell* CreateLightWidgetCell(GUI::ILightWidget& widget, const Attributes& attributes,
                                                    const C2DSize& size, bool fitWidth, bool fitHeight, bool useSize,
                                                    bool& result);
    void AddPostOpenCommand(Core::TIReturnCommand<bool>* command) { m_postOpenCommands.emplace_back(command); }

    // Shared attributes.
    bool ApplyLightWidgetAttributes(GUI::ILightWidget& widget, const Attributes& attributes, bool mouseSensitive);
    bool ApplyWidgetBaseAttributes(GUI::IWidgetBase& widget, const Attributes& attributes, bool mouseSensitive);
    // The "cursor" of an element: a system cursor (system::hand ...) or a cursor file; a new
    // cursor for the caller, or none (with a warning when the value names nothing usable).
    Graphics::ICursor* CreateCursor(const Attributes& attributes);
    // The font attributes of an element (face, size, size mode, weight, style, decoration,
    // quality) applied to an inherited font.
    void CreateFontFromAttributes(CStateFont& font, const Attributes& attributes);
    // LOAD_FONT: a font file below the skin's folder, usable by the skin while it lives.
    bool LoadFont(const Attributes& attributes);
    // id.mouse_over, id.mouse_position.x ..., id.mouse_down, id.mouse_wheel_up and _down,
    // id.focus, id.opacity: each made only when the skin uses it.
    bool ExposeWidgetProperties(GUI::IWidgetBase& widget, const Attributes& attributes, const char* id);
    bool ApplyLayoutCellAttributes(GUI::Layout::ILayoutCell& cell, const Attributes& attributes);
    bool ApplyGroupLayoutAttributes(GUI::Layout::CGroupLayoutCell& cell, const Attributes& attributes);
    bool ApplyLayoutOptionsAttributes(GUI::Layout::ILayoutOptions& options, const Attributes& attributes);
    // id.h_margin, id.width, id.display ... and id.h_align, id.flex ...: each made only when the
    // skin uses it; false when a description or registration fails.
    bool ExposeLayoutCell(GUI::Layout::ILayoutCell& cell, const char* id, const Attributes& attributes);
    bool ExposeGroupLayout(GUI::Layout::CGroupLayoutCell& cell, const char* id, const Attributes& attributes);
    bool ExposeLayoutOptions(GUI::Layout::ILayoutOptions& options, const char* id, const Attributes& attributes);

    // Queues a command that connects control to the object named by the attribute once the model
    // is built; the skin's disconnection undoes it.
    template <class T, class I>
    void QueueConnection(const Attributes& attributes, const char* name, T* target, void (T::*member)(I*))
    {
        m_modelFactory.AddConnectCommand(
            new TConnectCommand<T, I>(m_modelFactory.GetObjectsDictionary(), target, member, attributes.GetAttribute(name)));
    }

    // The same for a control that connects through TIConnect (a parameter control ...).
    template <class I>
    void QueueControlConnection(const Attributes& attributes, const char* name, Core::TIConnect<I>& control)
    {
        QueueConnection(attributes, name, &control, &Core::TIConnect<I>::Connect);
        AddDisconnectCommand(new TDisconnectCommand<I>(control));
    }
    // Run when the skin unloads, or, in a partial build, when the collection item goes.
    void AddDisconnectCommand(Core::ICommand* command);
    std::vector<std::unique_ptr<Core::ICommand>> TakeItemDisconnects() { return std::move(m_itemDisconnects); }
    // The picture an attribute names (relative to the skin's folder), or null.
    const Graphics::ISharedBitmap* LoadImageAttribute(const Attributes& attributes, const char* name);
    // The pictures of a control: one per look (0 disabled ... 4 pushed), from "image" and its
    // state suffixes, falling back to the base picture. False when the base picture is missing.
    bool LoadStateImages(const Attributes& attributes, const char* name,
                         const std::function<void(int look, const Graphics::ISharedBitmap& image)>& store);

    CSkinModelFactory& GetModelFactory() { return m_modelFactory; }
    CSkinParser& GetParser() { return m_parser; }
    ISkinUI& GetBuildContext() { return m_buildContext; }
    Core::IMessageLog& GetLog() { return m_log; }
    bool IsPartialBuild() const { return m_partialBuild; }
    // What a partial build placed directly in the cell and widget it continues (a collection
    // item's own cells and widgets).
    const std::vector<GUI::Layout::ILayoutCell*>& GetItemCells() const { return m_itemCells; }
    const std::vector<GUI::ILightWidget*>& GetItemWidgets() const { return m_itemWidgets; }
    void Log(int type, const std::string& text) { m_log.LogMessage(type, text.c_str(), 0); }
    // A warning with the element's line when the attribute is there but none of the words: the
    // reader then keeps its default, and the author learns why.
    void WarnUnlessKeyword(const Attributes& attributes, const char* name, std::initializer_list<const char*> words);
    // An opaque fill in "background_color", or null when the element names none
    // (SkinUILayoutElements.cpp).
    static Graphics::I2DGraphics* CreateBackgroundColor(const Attributes& attributes);

    // Text attributes (SkinUITextAttributes.cpp).
    // The inherited font as a description that fonts are made from.
    static void DescribeFont(const CStateFont& font, Graphics::IFontDescription& description);
    // The inherited font, shared through the font manager.
    Graphics::CSharedFont GetCurrentSharedFont() const;
    // A text drawer in the current font and text colour, transparent and not sized by itself, with
    // the layout of "fit_text", "multiline", "word_break", "text_h_align" and "text_v_align".
    bool ApplyTextAttributes(Graphics::CTextDrawer& drawer, const Attributes& attributes);
    // "show_on_click", and a font made from the system's tooltip font by the font attributes (in
    // the current size mode): a tooltip's font never follows the fonts of the elements around it.
    void ApplyTooltipAttributes(GUI::Widgets::CTooltipBase& tooltip, const Attributes& attributes);
    // The system's tooltip font, read on first use and kept while the handler lives.
    const Graphics::IFont& GetTooltipFont();

    // Parameter control attributes (SkinUIParamAttributes.cpp). prefix (may be null) goes before
    // every attribute and exposed name ("x_" ... for the axes of multi-axis controls). Each is
    // true unless publishing a setting failed; a bad value never fails.
    // How values map to positions: positions_count, response_curve, reverse, zoom, offset,
    // scale ...; id.positions_count, id.zoom and id.offset when the skin uses them.
    bool ApplyParamViewerAttributes(DataModel::Controls::IParamViewerConfig& config, const Attributes& attributes,
                                    const char* prefix = nullptr);
    // The viewer attributes, fine_ratio, id.value; the control's gestures become the skin's.
    bool ApplyParamControlAttributes(DataModel::Controls::IParamControl& control, const Attributes& attributes,
                                     const char* prefix = nullptr);
    // The viewer attributes and the read-only id.value of a meter.
    bool ApplyParamMeterAttributes(DataModel::Controls::IParamViewer& viewer, const Attributes& attributes);
    // Both axes ("x_", "y_" after prefix) and "orientation" (never prefixed; exposed with it).
    bool ApplyXYViewerAttributes(DataModel::Controls::ICurveViewer& viewer, const Attributes& attributes,
                                 const char* prefix = nullptr);
    // The three axes ("x_", "y_", "z_" after prefix).
    bool ApplyXYZViewerAttributes(DataModel::Controls::ISurfaceViewer& viewer, const Attributes& attributes,
                                  const char* prefix = nullptr);
    // id.pushed ("up;down"), read-only, when the skin uses it.
    bool ExposePushedState(DataModel::GUIWidgets::CPushableWidgetState& state, const Attributes& attributes);
    // The skin follows the control's gestures as its own until the control goes (or its
    // collection item).
    void FollowGestures(const Core::IConstCapture& control);

    // Native widgets (SkinUINativeWidgets.cpp).
    // Places a native child widget in the current cell; registered, the skin owns it and creates
    // it when the skin opens. Elements nested in it become its children.
    bool AddWidget(GUI::CWidget* widget, const Attributes& attributes, const C2DSize& size, bool fitWidth,
                   bool fitHeight, bool useSize, bool registerIt);
    GUI::Layout::ILayoutCell* CreateWidgetCell(GUI::IWidget& widget, const Attributes& attributes, const C2DSize& size,
                                               bool fitWidth, bool fitHeight, bool useSize, bool& result);
    // Double buffering ("offscreen_type", "anti_flicker", "buffered"), then the shared attributes.
    bool ApplyNativeWidgetAttributes(GUI::IWidget& widget, const Attributes& attributes, bool mouseSensitive);
    // An edit box's colours, edges, font and commit mode from the element, then its placement
    // ("width" and "height", 100 by 20 by default).
    bool ApplyEditBoxAttributes(GUI::Widgets::CTextEditBoxBase& box, const Attributes& attributes);

    // Drag and drop (SkinUIDragDrop.cpp).
    // "drag_source_ids", "drop_target_ids" and their companions: the widget's model drag source
    // and drop target, connected to the named objects once the model is built, and id.dragging,
    // id.drag_operation, id.dropping, id.drop_operation, id.drag_enabled and id.drop_enabled when
    // the skin uses them. dragImage (may be null) is what a drag shows. False when publishing failed.
    bool ApplyDragDropAttributes(GUI::IWidgetBase& widget, const Attributes& attributes, Graphics::I2DGraphics* dragImage);
    // What a drag from the widget shows: a light widget's picture of itself and its children; for
    // a native widget with "drag_source_ids", a picture of it and its child windows that the skin
    // model keeps; else none.
    Graphics::I2DGraphics* DragImageOf(GUI::IWidgetBase& widget, const Attributes& attributes);

    // Custom widget elements (SkinUICustomElements.cpp).
    // The element name makes custom widgets of the factory (deleted with the handler when owned);
    // the latest factory of a name wins, also over a built-in element. Call before the load.
    bool AddCustomWidgetFactory(const char* name, const ICustomWidgetFactory* factory, bool owned);

private:
    // The layout cell of a light or native widget: makeCell builds it from the element's margins
    // and layout type; then fitting, the requested size, the group attributes, its place in the
    // open cell and id.visible.
    GUI::Layout::ILayoutCell* PlaceWidgetCell(
        const std::function<GUI::Layout::CGroupLayoutCell*(int hMargin, int vMargin, int spacing,
                                                           GUI::Layout::ELayoutType type)>& makeCell,
        const Attributes& attributes, const C2DSize& size, bool fitWidth, bool fitHeight, bool useSize, bool& result);
    // Layout elements.
    bool StartGroupCell(const Attributes& attributes, GUI::Layout::ELayoutType type);
    bool StartRow(const Attributes& attributes) { return StartGroupCell(attributes, GUI::Layout::kLayoutRow); }
    bool StartColumn(const Attributes& attributes) { return StartGroupCell(attributes, GUI::Layout::kLayoutColumn); }
    bool StartLayerStack(const Attributes& attributes)
    {
        return StartGroupCell(attributes, GUI::Layout::kLayoutLayerStack);
    }
    bool StartCell(const Attributes& attributes);
    bool StartTable(const Attributes& attributes);
    bool StartTableRow(const Attributes& attributes);
    bool EndLayoutCell();
    bool EndTable();
    bool EndTableRow();
    // Widget elements.
    bool StartWidget(const Attributes& attributes);
    bool EndWidget();
    bool PreParseDragDrop(const Attributes& attributes);

    // Each family of elements registers its handlers from its own source file.
    void RegisterControlElements();
    void RegisterButtonElements();
    void RegisterTextElements();
    void RegisterImageElements();
    void RegisterPadElements();
    void RegisterPlotElements();
    void RegisterWindowElements();
    void RegisterActionElements();
    void RegisterMenuElements();

    // Knob, meter and slider elements (SkinUIControlElements.cpp).
    bool StartImageParamKnob(const Attributes& attributes);
    bool StartImageParamSlider(const Attributes& attributes);
    bool StartInvisibleParamKnob(const Attributes& attributes);
    bool StartInvisibleParamSlider(const Attributes& attributes);
    bool StartImageParamMeter(const Attributes& attributes);
    bool StartImageParamLinearMeter(const Attributes& attributes);

    // Button elements (SkinUIButtonElements.cpp).
    bool StartImageParamButton(const Attributes& attributes);
    bool StartInvisibleParamButton(const Attributes& attributes);
    bool StartImageParamToggleSwitch(const Attributes& attributes);
    bool StartInvisibleParamToggleSwitch(const Attributes& attributes);
    bool StartImageActionButton(const Attributes& attributes);
    bool StartInvisibleActionButton(const Attributes& attributes);
    bool StartImageParamMenuButton(const Attributes& attributes);
    bool StartInvisibleParamMenuButton(const Attributes& attributes);

    // Text elements (SkinUITextElements.cpp).
    bool StartText(const Attributes& attributes);
    bool StartTextField(const Attributes& attributes);
    bool StartParamText(const Attributes& attributes);
    bool StartParamTextControl(const Attributes& attributes);
    bool StartTextEditBox(const Attributes& attributes);
    bool StartParamTextEditBox(const Attributes& attributes);
    bool StartTooltip(const Attributes& attributes);
    bool StartParamTooltip(const Attributes& attributes);
    // A tooltip on the widget around it, shared by the tooltips of that widget's level.
    bool AddTooltip(const Core::TIConstValue<const char*>* text, const Attributes& attributes);
    bool EndTooltip() { return true; }
    // The size in skin units a text drawer needs, measured wrapped at wrapWidth pixels (0: none).
    C2DSize MeasureTextInSkinUnits(Graphics::CTextDrawer& drawer, int wrapWidth) const;
    // Places a text's widget in the current cell, sized by "width" and "height" (-1: the text's).
    bool PlaceText(GUI::ILightWidget& widget, const Attributes& attributes, bool mouseSensitive, int width, int height,
                   const C2DSize& measured);
    std::unique_ptr<Graphics::IFont> m_tooltipFont;

    // IMAGE and image group box elements (SkinUIImageElements.cpp).
    bool StartImage(const Attributes& attributes);
    bool StartImageGroupBox(const Attributes& attributes);

    // Pad and XY elements (SkinUIPadElements.cpp).
    bool StartXYParamPad(const Attributes& attributes);
    bool StartXYZoomSelectPad(const Attributes& attributes);
    bool StartXYZImageParamJoystick(const Attributes& attributes);
    bool StartXYZParamClickPad(const Attributes& attributes);
    bool StartXYZParamScratchPad(const Attributes& attributes);
    bool StartXYCurvesGraph(const Attributes& attributes);

    // Plot elements (SkinUIPlotElements.cpp).
    bool StartCurveGraph(const Attributes& attributes);
    bool StartGrid(const Attributes& attributes);
    bool StartRuler(const Attributes& attributes);
    bool StartColorScale(const Attributes& attributes);
    bool StartSurfaceColorMap(const Attributes& attributes);
    bool StartCurveOverTimeColorMap(const Attributes& attributes);
    bool StartCurveGrid(const Attributes& attributes);
    bool StartCurveScale(const Attributes& attributes, bool vertical);
    bool StartCurveXScale(const Attributes& attributes) { return StartCurveScale(attributes, false); }
    bool StartCurveYScale(const Attributes& attributes) { return StartCurveScale(attributes, true); }

    // Window and widget elements (SkinUIWindowElements.cpp).
    bool StartWindow(const Attributes& attributes);
    bool StartSubSkinWindow(const Attributes& attributes);
    bool StartWindowWithContent(const Attributes& attributes, bool (CSkinUIElementsHandler::*startContent)(const Attributes&));
    bool PreParseSubSkinWindow(const Attributes& attributes);
    bool EndWindow();
    bool AddWindow(GUI::CGenericWindow& window, const Attributes& attributes);
    static void ApplyWindowStyleAttributes(GUI::CGenericWindow& window, const Attributes& attributes);
    bool ApplyWindowAttributes(GUI::CGenericWindow& window, const Attributes& attributes);
    bool ExposeWindowProperties(CWindowController& controller, GUI::IWindow& window, const Attributes& attributes,
                                const char* id);
    // CANVAS and svg elements (SkinUICanvasElements.cpp).
    void RegisterCanvasElements();
    bool StartCanvas(const Attributes& attributes);
    // Closes what the canvas's start opened, which is nothing without a script engine.
    bool EndCanvas();
    bool StartSvg(const Attributes& attributes);
    bool EndSvg();
    std::vector<bool> m_canvasLevels;
    std::unique_ptr<Containers::CNamedAttributes> m_svgAttributes;

    // Custom widget elements (SkinUICustomElements.cpp).
    class CCustomWidgetParser;
    void RegisterCustomWidgetElements();
    void RegisterCustomWidgetPreParseHandlers();
    // shared_ptr: the records' class is complete only in their own source file.
    std::vector<std::shared_ptr<CCustomWidgetParser>> m_customWidgetParsers;

    // 3D elements (SkinUI3DElements.cpp).
    void Register3DElements();
    bool StartView3D(const Attributes& attributes);
    bool EndView3D();
    bool StartColorSurface3D(const Attributes& attributes);
    bool StartGrid3D(const Attributes& attributes);
    bool StartXYCurves3D(const Attributes& attributes);
    bool StartGLObject3D(const Attributes& attributes);
    bool End3DObject();
    // Adds the object (owned) to the open 3D object after its earlier children and opens it;
    // false, logged, outside every 3D view (the object is deleted).
    bool Open3DObject(GUI::OpenGL::I3DObject* object);
    // Visibility, opacity and position; id.opacity and id.visible when the skin uses them.
    bool Apply3DObjectAttributes(GUI::OpenGL::I3DObject& object, const Attributes& attributes);
    bool ExposeView3DProperties(GUI::OpenGL::COpenGLWidget& viewer, const Attributes& attributes, const char* id);
    // The open 3D objects, a view's root at the bottom (null inside a view that failed); what
    // each open 3D element pushed, so that its end pops that and no more.
    std::deque<GUI::OpenGL::I3DObject*> m_3DObjects;
    std::deque<unsigned> m_3DElementLevels;

    // GUI action elements (SkinUIActionElements.cpp).

    // Sub-skin elements (SkinUISubSkinElements.cpp).
    void RegisterSubSkinElements();
    bool StartSubSkin(const Attributes& attributes);
    bool PreParseSubSkin(const Attributes& attributes);
    // The parser's public state that a nested skin imports: file paths, and the variables, defines
    // and templates unless the element says otherwise.
    int GetSubSkinImportMask(const Attributes& attributes) const;

    // System control elements (SkinUISystemControls.cpp).
    void RegisterSystemControlElements();
    bool StartSystemActionButton(const Attributes& attributes);
    bool StartSystemParamCheckBox(const Attributes& attributes);
    bool StartSystemParamDropDownList(const Attributes& attributes);

    // Menu elements (SkinUIMenuElements.cpp).
    class CMenuItemConnect;
    bool StartPopupMenu(const Attributes& attributes);
    bool EndPopupMenu();
    bool StartMenuItem(const Attributes& attributes);
    bool EndMenuItem();
    bool StartMenuSeparator(const Attributes& attributes);
    bool StartFileSelectMenu(const Attributes& attributes);
    // A popup widget known to the skin model and to the open list; its "Popup" action when exposed.
    class CPopupMenuWidget* CreatePopupMenuWidget(const char* id, const char* name);
    // The item's parent (the open item, else the popup menu); false, logged, outside every menu.
    bool FindMenuItemParent(CMenuItemConnect*& parentItem);
    class CPopupMenuWidget* m_currentPopupMenu = nullptr;
    std::vector<CMenuItemConnect*> m_openMenuItems;


    Core::IMessageLog& m_log;
    CSkinParser& m_parser;
    ISkinUI& m_buildContext;
    CSkinModelFactory m_modelFactory;
    bool m_rescaleRootFont = false;
    double m_scaling = 1.0;
    bool m_layoutEnabled = true;
    bool m_partialBuild = false;
    CElementState m_base;
    std::deque<GUI::Layout::ILayoutCell*> m_cells;
    std::deque<GUI::Layout::CTableLayoutCell*> m_tables;
    std::deque<CParentRecord> m_parents;
    std::deque<CSiblingRecord> m_siblings;
    std::deque<CStateFont> m_fonts;
    std::deque<double> m_escapements;
    std::deque<std::uint32_t> m_textColors;
    std::deque<ISkinWidgetOpenList*> m_openLists;
    std::vector<std::unique_ptr<Core::TIReturnCommand<bool>>> m_postOpenCommands;
    std::vector<GUI::Layout::ILayoutCell*> m_topLevelCells;
    std::vector<GUI::Layout::ILayoutCell*> m_itemCells;
    std::vector<GUI::ILightWidget*> m_itemWidgets;
    std::vector<std::unique_ptr<Core::ICommand>> m_itemDisconnects;
};

} // namespace Corvel::AppEngine
