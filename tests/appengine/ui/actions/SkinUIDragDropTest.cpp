// Model objects dragged from one widget of a skin to another with the mouse, the attributes that
// make widgets drag sources and drop targets, and export files dropped from the desktop.

#include "appengine/ui/actions/ObjectFileActions.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "core/desktop/Clipboard.h"
#include "gui/dragdrop/ClipboardFormats.h"
#include "gui/windows/Events.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/widgets/LightWidgets.h"
#include "skincontrols/pads/ScratchPad.h"

#include "appengine/ui/ControlSkinTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Named, not anonymous: the test program is built in unity batches.
namespace DragDropTest {

using namespace Corvel;
using ControlSkinTest::CCall;
using ControlSkinTest::CControlSkin;

// Two 50x50 widgets side by side, the left one "source" with its attributes, the right one
// "target" with its own; parameters a (default 1) and b (default 0) of 0..10.
std::string TwoWidgets(const std::string& source, const std::string& target, const std::string& model = "")
{
    // The widget attributes and the extra model markup are pasted in unescaped, so callers supply
    // complete, quoted attributes. The model markup lands after parameters a and b and before the
    // row. The fixed sizes put the centre of the source at (25, 25) and that of the target at (75,
    // 25), the two points the tests drag between.
    return "<SKIN width=\"100\" height=\"50\" background_color=\"#000000\">"
           "<PARAM id=\"a\" min=\"0\" max=\"10\" default=\"1\"/><PARAM id=\"b\" min=\"0\" max=\"10\" default=\"0\"/>" +
           model + "<ROW><WIDGET id=\"source\" width=\"50\" height=\"50\" background_color=\"#FF0000\" " + source +
           "/><WIDGET id=\"target\" width=\"50\" height=\"50\" background_color=\"#00FF00\" " + target +
           "/></ROW></SKIN>";
}

// Both hit tests below start from this root, which belongs to the loaded skin: pointers found
// through it must not be kept across a reload.
GUI::ILightWidget* Root(CControlSkin& skin) { return skin.widget.GetSkinWidget().GetSkinRoot(); }

// The pointer starts out null and stays so when the search finds no source under the point, so
// callers can tell "no source here" from a hit.
GUI::IDragDropSource* SourceAt(CControlSkin& skin, Core::C2DPoint point)
{
    GUI::IDragDropSource* source = nullptr;
    GUI::FindDragSourceAt(Root(skin), point, &source);
    return source;
}

// Counterpart of SourceAt for drop targets, with the same null answer when nothing is found.
GUI::IDragDropTarget* TargetAt(CControlSkin& skin, Core::C2DPoint point)
{
    GUI::IDragDropTarget* target = nullptr;
    GUI::FindDropTargetAt(Root(skin), point, &target);
    return target;
}

// Runs the whole gesture with the mouse and reads both parameters afterwards. The final pair of
// values tells the operations apart: (1, 7) is a move, (7, 7) a copy and (7, 0) a drag that
// dropped nothing.
TEST(SkinUIDragDrop, MouseDragMovesOrCopiesAValueToTheDropTarget)
{
    struct Case {
        const char* operations;
        double sourceAfter;
        double targetAfter;
    } cases[] = {
        {"drag_operations=\"move\"", 1.0, 7.0}, // moved: the source is back at its default
        {"drag_operations=\"copy\"", 7.0, 7.0},
        {"", 1.0, 7.0},                          // copy and move allowed: a plain drag moves
        {"drag_operations=\"link\"", 7.0, 0.0},  // the target takes copies and moves only
    };
    for (const Case& c : cases) {
        // A fresh skin for each case keeps the values left by one drag from satisfying the checks
        // of the next.
        CControlSkin skin;
        ASSERT_TRUE(skin.Load(TwoWidgets(std::string("drag_source_ids=\"a\" ") + c.operations, "drop_target_ids=\"b\"")))
            << skin.Log();
        // 7 differs from the default of a (1) and from that of b (0), so a reset source and an
        // untouched target both show up in the values.
        skin.Param("a")->SetValue(7);
        skin.widget.Drag({25, 25}, {75, 25});
        EXPECT_DOUBLE_EQ(skin.Value("a"), c.sourceAfter) << c.operations;
        EXPECT_DOUBLE_EQ(skin.Value("b"), c.targetAfter) << c.operations;
    }
}

// Loads the same markup twice into one skin object, so the second load has to replace widgets
// whose source and target are still attached.
TEST(SkinUIDragDrop, ASkinReloadedOverItsDragSourcesAndDropTargetsStillDrags)
{
    // The widgets outlive the model that owns their source and target while the skin unloads:
    // they must have let go of them by then.
    CControlSkin skin;
    const std::string xml = TwoWidgets("drag_source_ids=\"a\"", "drop_target_ids=\"b\"");
    for (int load = 0; load < 2; ++load) {
        ASSERT_TRUE(skin.Load(xml)) << skin.Log();
        // The dragged value changes with the pass, 3 and then 4, so a value of b surviving from
        // the first load could not pass for a working second drag.
        skin.Param("a")->SetValue(3 + load);
        skin.widget.Drag({25, 25}, {75, 25});
        EXPECT_DOUBLE_EQ(skin.Value("b"), 3.0 + load) << load;
    }
    // Unloads once more with a source and a target attached, this time with no new skin taking
    // their place.
    skin.widget.Unload();
}

// Follows one drag through three channels: the begin and end events of the skin's captures, the
// change events of the state parameters, and the values those parameters hold once the drag is
// over.
TEST(SkinUIDragDrop, ADragIsOneGestureOfTheSkinAndItsStateIsPublished)
{
    CControlSkin skin;
    // The state parameters are asked for by name before the load; the test then looks them up in
    // the loaded skin and checks the pointers before adding listeners.
    for (const char* id : {"source.dragging", "source.drag_operation", "target.dropping", "target.drop_operation"})
        skin.widget.AddRequiredObject(id);
    ASSERT_TRUE(skin.Load(TwoWidgets("drag_source_ids=\"a\"", "drop_target_ids=\"b\""))) << skin.Log();
    ASSERT_NE(skin.ConstParam("source.dragging"), nullptr);
    ASSERT_NE(skin.ConstParam("source.drag_operation"), nullptr);
    ASSERT_NE(skin.ConstParam("target.drop_operation"), nullptr);
    int begins = 0, ends = 0;
    std::vector<double> dragging, dropping, operations;
    CCall onBegin([&] { ++begins; }), onEnd([&] { ++ends; });
    // Each listener reads its parameter at the moment of the notice, so the vectors hold the
    // sequence of values and not just the last one.
    CCall onDragging([&] { dragging.push_back(skin.Value("source.dragging")); });
    CCall onDropping([&] { dropping.push_back(skin.Value("target.dropping")); });
    CCall onOperation([&] { operations.push_back(skin.Value("source.drag_operation")); });
    skin.widget.GetCaptures().GetBeginCaptureEventProvider().AddListener(&onBegin);
    skin.widget.GetCaptures().GetEndCaptureEventProvider().AddListener(&onEnd);
    skin.ConstParam("source.dragging")->GetValueChangedEventProvider().AddListener(&onDragging);
    skin.ConstParam("target.dropping")->GetValueChangedEventProvider().AddListener(&onDropping);
    skin.ConstParam("source.drag_operation")->GetValueChangedEventProvider().AddListener(&onOperation);

    skin.widget.Drag({25, 25}, {75, 25});
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    // Exactly one rise and one fall: a repeated notice with an unchanged value would lengthen the
    // vector and fail here, as would a missing reset to 0.
    EXPECT_EQ(dragging, (std::vector<double>{1, 0}));
    EXPECT_EQ(dropping, (std::vector<double>{1, 0}));
    ASSERT_FALSE(operations.empty());
    // Only the first published operation is fixed. With copy and move both allowed, a plain drag
    // settles on move, which has the value 2; notices after that may vary as long as the parameter
    // ends at 0.
    EXPECT_DOUBLE_EQ(operations.front(), 2.0); // a move over the target
    EXPECT_DOUBLE_EQ(skin.Value("source.drag_operation"), 0.0);
    EXPECT_FALSE(skin.widget.GetCaptures().IsCapturing());
    // The listeners are locals declared after the skin and so are destroyed before it. Taking them
    // off first means the skin holds no pointer to a dead listener while it is torn down.
    skin.ConstParam("source.dragging")->GetValueChangedEventProvider().RemoveListener(&onDragging);
    skin.ConstParam("target.dropping")->GetValueChangedEventProvider().RemoveListener(&onDropping);
    skin.ConstParam("source.drag_operation")->GetValueChangedEventProvider().RemoveListener(&onOperation);
    skin.widget.GetCaptures().GetBeginCaptureEventProvider().RemoveListener(&onBegin);
    skin.widget.GetCaptures().GetEndCaptureEventProvider().RemoveListener(&onEnd);
}

// Disabling either end must cancel the whole transfer. With only the target disabled, a must still
// keep its 7: falling back to its default of 1 would mean the source had completed a move that
// nobody received.
TEST(SkinUIDragDrop, DisabledSourceOrTargetTakesNoPartInADrag)
{
    for (const char* disabled : {"source.drag_enabled", "target.drop_enabled"}) {
        CControlSkin skin;
        skin.widget.AddRequiredObject(disabled);
        ASSERT_TRUE(skin.Load(TwoWidgets("drag_source_ids=\"a\"", "drop_target_ids=\"b\""))) << skin.Log();
        ASSERT_NE(skin.Param(disabled), nullptr) << disabled;
        // The switch is set after the load, so it has to act on a source or target that already
        // exists.
        skin.Param(disabled)->SetValue(0);
        skin.Param("a")->SetValue(7);
        skin.widget.Drag({25, 25}, {75, 25});
        EXPECT_DOUBLE_EQ(skin.Value("a"), 7.0) << disabled;
        EXPECT_DOUBLE_EQ(skin.Value("b"), 0.0) << disabled;
    }
}

// The expected numbers are sums of flags: copy 1, move 2, link 4. "Copy;LINK" gives 1 + 4 = 5, so
// letter case does not matter; "move;drop" gives 2 because the unknown word is skipped. An
// attribute that is present but empty allows nothing (0), unlike an absent one (3).
TEST(SkinUIDragDrop, DragOperationsAttributeGivesTheAllowedOperations)
{
    struct Case {
        const char* attribute;
        int allowed;
    } cases[] = {
        {"", 3}, // absent: copy and move
        {"drag_operations=\"Copy;LINK\"", 5},
        {"drag_operations=\"\"", 0},
        {"drag_operations=\"move;drop\"", 2},
    };
    for (const Case& c : cases) {
        CControlSkin skin;
        ASSERT_TRUE(skin.Load(TwoWidgets(std::string("drag_source_ids=\"a\" ") + c.attribute, ""))) << skin.Log();
        GUI::IDragDropSource* source = SourceAt(skin, {25, 25});
        ASSERT_NE(source, nullptr) << c.attribute;
        const GUI::CDragDropMouseEvent event({25, 25}, 0);
        // BeginDrag is called directly, without mouse events, because its return value is the set
        // of allowed operations under test.
        EXPECT_EQ(source->BeginDrag(event), c.allowed) << c.attribute;
        // A drag is a gesture of the skin; a refused one ends at once.
        EXPECT_EQ(skin.widget.GetCaptures().IsCapturing(), c.allowed != 0) << c.attribute;
        // EndDrag is called in the refused case too, where no capture is open any more; it must
        // leave the skin without a capture there as well.
        source->EndDrag(GUI::kDragDropNone);
        EXPECT_FALSE(skin.widget.GetCaptures().IsCapturing()) << c.attribute;
    }
}

// The two attributes differ when empty: a source needs at least one object to offer, while for a
// target the presence of the attribute is enough.
TEST(SkinUIDragDrop, EmptySourceListMakesNoSourceButAnEmptyTargetListMakesATarget)
{
    CControlSkin skin;
    ASSERT_TRUE(skin.Load(TwoWidgets("drag_source_ids=\"\"", "drop_target_ids=\"\""))) << skin.Log();
    EXPECT_EQ(SourceAt(skin, {25, 25}), nullptr);
    EXPECT_NE(TargetAt(skin, {75, 25}), nullptr);

    // The control: without either attribute neither widget takes part, so the target found above
    // comes from the empty list and not from the widget itself.
    CControlSkin plain;
    ASSERT_TRUE(plain.Load(TwoWidgets("", ""))) << plain.Log();
    EXPECT_EQ(SourceAt(plain, {25, 25}), nullptr);
    EXPECT_EQ(TargetAt(plain, {75, 25}), nullptr);
}

// Covers three kinds of bad entry: an id that does not exist, an object that exists but cannot be
// written or read, and a list that holds only a separator.
TEST(SkinUIDragDrop, ObjectsThatCannotTravelAreReportedAndFailTheLoad)
{
    // An action serves as the object that exists but cannot travel, so its errors differ from the
    // one for an unknown id.
    const std::string action = "<FUNCTION_INVOKE_ACTION id=\"act\" function=\"OpenUrl\" arg_url=\"'https://example.org'\"/>";
    struct Case {
        std::string source, target, message;
    } cases[] = {
        {"drag_source_ids=\"a;nope\"", "", "error: skin.xml:1: nope: Unknown identifier (object does not exist)."},
        {"drag_source_ids=\"act\"", "", "error: act: cannot use as drag source, object is not serializable."},
        {"", "drop_target_ids=\"act\"", "error: act: cannot use as drop target, object is not deserializable."},
        {"drag_source_ids=\";\"", "", "error: drag_source_ids string is empty"},
    };
    for (const Case& c : cases) {
        CControlSkin skin;
        const bool loaded = skin.Load(TwoWidgets(c.source, c.target, action));
        EXPECT_NE(skin.Log(false).find(c.message), std::string::npos) << skin.Log();
        // For the list made of a lone separator only the message is checked; the result of the
        // load is left open.
        if (c.message.find("string is empty") == std::string::npos) {
            EXPECT_FALSE(loaded) << c.message;
        }
    }
    // The objects that were found still travel.
    CControlSkin skin;
    // The unknown id stands before the good one, so handling must go on past the failure to reach
    // a. The load reports false, yet the skin it leaves behind is still usable for the drag.
    EXPECT_FALSE(skin.Load(TwoWidgets("drag_source_ids=\"nope;a\"", "drop_target_ids=\"b\"")));
    skin.Param("a")->SetValue(4);
    skin.widget.Drag({25, 25}, {75, 25});
    EXPECT_DOUBLE_EQ(skin.Value("b"), 4.0);
}

// Objects and types are paired by position. The single type "preset" goes to a and c, the first of
// each list; b and d come second, have no type entry, and must find each other through the untyped
// format.
TEST(SkinUIDragDrop, SecondObjectWithoutApplicativeTypeTravelsUnderItsOwnFormat)
{
    // Only a with "preset" on both sides: b's drop takes only the drag of an untyped parameter.
    CControlSkin skin;
    ASSERT_TRUE(skin.Load(TwoWidgets("drag_source_ids=\"a;b\" drag_applicative_types=\"preset\"",
                                     "drop_target_ids=\"c;d\" drop_applicative_types=\"preset\"",
                                     "<PARAM id=\"c\" min=\"0\" max=\"10\"/><PARAM id=\"d\" min=\"0\" max=\"10\"/>")))
        << skin.Log();
    // Different values for the two sources show that each one lands in its own partner: 3 goes
    // from a to c and 6 from b to d, with no crossing.
    skin.Param("a")->SetValue(3);
    skin.Param("b")->SetValue(6);
    skin.widget.Drag({25, 25}, {75, 25});
    EXPECT_DOUBLE_EQ(skin.Value("c"), 3.0);
    EXPECT_DOUBLE_EQ(skin.Value("d"), 6.0);
    GUI::IDragDropSource* source = SourceAt(skin, {25, 25});
    ASSERT_NE(source, nullptr);
    // The iterator is created for the caller, who owns it, hence the unique_ptr.
    std::unique_ptr<GUI::TypeNameIterator> types(source->CreateTypesIterator());
    std::vector<std::string> names;
    for (types->First(); !types->IsDone(); types->Next())
        names.emplace_back(types->GetValue());
    // One format name per object. The applicative type appears between brackets, empty for the
    // untyped one; the order of the two names is not checked.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.find("-[]-") != n.npos; }),
              names.end());
    EXPECT_NE(std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.find("-[preset]-") != n.npos; }),
              names.end());
}

// Calls the drop target directly with a clipboard holding a file path, as a desktop drag would
// offer it, and checks the answer, the loaded value and the published names.
TEST(SkinUIDragDrop, DroppedFilesOfTheListedTypesAreLoadedAndNamed)
{
    CControlSkin skin;
    const std::filesystem::path root = skin.Folder() / "presets";
    std::filesystem::create_directories(root / "sub");
    const std::string target =
        "drop_target_ids=\"a;b\" drop_file_types=\"*.preset,*.xml\" dropped_file_path_string_ids=\"path\" "
        "dropped_file_name_string_ids=\"name\" dropped_file_root_paths=\"" +
        root.string() + "\"";
    // The two strings are declared in the model because the target's attributes refer to them by
    // id.
    ASSERT_TRUE(skin.Load(TwoWidgets("", target, "<STRING id=\"path\"/><STRING id=\"name\"/>"))) << skin.Log();
    auto* a = skin.widget.GetModel().GetObjects().GetObject("a");
    ASSERT_NE(a, nullptr);
    skin.Param("a")->SetValue(9);
    // Every file holds the same valid content, a at 9, so a refusal below can only come from the
    // file name. The patterns are case-sensitive: "nine.PRESET" does not match "*.preset".
    for (const char* file : {"sub/nine.preset", "sub/nine.PRESET", "sub/nine.txt", "sub/nine.xml"})
        ASSERT_TRUE(AppEngine::GUIActions::CObjectFileSaver::Save(*a, (root / file).string().c_str(), "", ""));
    skin.Param("a")->SetValue(2);

    GUI::IDragDropTarget* dropTarget = TargetAt(skin, {75, 25});
    ASSERT_NE(dropTarget, nullptr);
    const GUI::CDragDropMouseEvent event({75, 25}, 0);
    // The refused files come first and "nine.xml" last, so the path and name checked after the
    // loop are those of the last file taken.
    struct Case {
        const char* file;
        bool taken;
    } cases[] = {{"sub/nine.PRESET", false}, {"sub/nine.txt", false}, {"sub/nine.preset", true}, {"sub/nine.xml", true}};
    for (const Case& c : cases) {
        System::CInProcessClipboard files;
        ASSERT_TRUE(System::ClipboardUtils::SetFilePath(files, (root / c.file).string().c_str()));
        // Back to 2 before each file, so a 9 loaded by an earlier case cannot hide a drop that did
        // nothing.
        skin.Param("a")->SetValue(2);
        // Copy and move are both offered, yet an accepted file is answered with copy alone.
        const GUI::DragDropOperation answer = dropTarget->DragEnter(files, event, GUI::kDragDropCopy | GUI::kDragDropMove);
        EXPECT_EQ(answer, c.taken ? GUI::kDragDropCopy : GUI::kDragDropNone) << c.file;
        // Drop is called even after a refusal, with the "none" answer passed on; the value must
        // then stay at 2.
        dropTarget->Drop(files, event, answer);
        EXPECT_DOUBLE_EQ(skin.Value("a"), c.taken ? 9.0 : 2.0) << c.file;
    }
    const auto* path = skin.Find<DataModel::Objects::IConstCaptureString>("path");
    const auto* name = skin.Find<DataModel::Objects::IConstCaptureString>("name");
    ASSERT_NE(path, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(path->GetValue(), "sub/nine.xml"); // relative to the root folder
    // The name has lost both its folder and its extension: "sub/nine.xml" becomes "nine".
    EXPECT_STREQ(name->GetValue(), "nine");
    EXPECT_FALSE(skin.widget.GetCaptures().IsCapturing());
}

// The file is saved from b itself, so its content would suit the target. What makes the target
// refuse it is the missing drop_file_types attribute.
TEST(SkinUIDragDrop, ATargetWithoutFileTypesTakesNoFiles)
{
    CControlSkin skin;
    ASSERT_TRUE(skin.Load(TwoWidgets("", "drop_target_ids=\"b\""))) << skin.Log();
    auto* b = skin.widget.GetModel().GetObjects().GetObject("b");
    ASSERT_NE(b, nullptr);
    const std::string file = (skin.Folder() / "b.preset").string();
    skin.Param("b")->SetValue(5);
    ASSERT_TRUE(AppEngine::GUIActions::CObjectFileSaver::Save(*b, file.c_str(), "", ""));
    skin.Param("b")->SetValue(0);
    System::CInProcessClipboard files;
    ASSERT_TRUE(System::ClipboardUtils::SetFilePath(files, file.c_str()));
    GUI::IDragDropTarget* target = TargetAt(skin, {75, 25});
    ASSERT_NE(target, nullptr);
    const GUI::CDragDropMouseEvent event({75, 25}, 0);
    EXPECT_EQ(target->DragEnter(files, event, GUI::kDragDropCopy), GUI::kDragDropNone);
    // A refused drag is ended with DragLeave here instead of Drop, and b must still be at the 0
    // set before the drag.
    target->DragLeave();
    EXPECT_DOUBLE_EQ(skin.Value("b"), 0.0);
}

// Asks the elements handler directly for the picture, with two sets of attributes: one empty, one
// naming a drag source.
TEST(SkinUIDragDrop, ADragShowsThePictureOfTheWidgetItStartsFrom)
{
    CControlSkin skin;
    ASSERT_TRUE(skin.Load(TwoWidgets("", ""))) << skin.Log();
    AppEngine::CSkinParser parser(&skin.log);
    AppEngine::CSkinUIElementsHandler handler(skin.log, parser, skin.widget);
    Containers::CNamedAttributes plain, source;
    // The list is empty on purpose: for the picture of a native widget the presence of the
    // attribute decides, not its content.
    source.SetAttribute("drag_source_ids", "");
    GUI::LightWidgets::CGraphicsLightWidget light(new DataModel::GUIWidgets::C2DEmptyGraphics(), 1);
    // A light widget already has graphics that draw it with its children, so those very graphics
    // are returned, even without drag attributes. The comparison is by address: no copy is made.
    EXPECT_EQ(handler.DragImageOf(light, plain), &light.GetRecursiveGraphics());
    // A native widget gets a picture of its own only when it can be dragged.
    GUI::IWidget& native = skin.widget.GetSkinWidget();
    EXPECT_EQ(handler.DragImageOf(native, plain), nullptr);
    Graphics::I2DGraphics* picture = handler.DragImageOf(native, source);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetSize(), native.GetSize());
}

} // namespace DragDropTest
