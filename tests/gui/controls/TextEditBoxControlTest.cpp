#include "gui/controls/ControlKit.h"
#include "gui/ControlKitSupport.h"
#include "gui/controls/ControlTheme.h"
#include "gui/dragdrop/ClipboardFormats.h"
#include "gui/controls/TextEditBox.h"

#include "datamodel/values/CaptureObjects.h"
#include "platform/windowing/X11Input.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
using DataModel::GUIWidgets::CGUISysParamTextEditBox;
using DataModel::GUIWidgets::CGUISysStringEditBox;
using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureString;

namespace {

class CLog {
public:
    Core::ICommand& Entry(std::function<std::string()> text)
    {
        m_commands.push_back(std::make_unique<CorvelTest::CFunctionCommand>([this, text] { m_entries.push_back(text()); }));
        return *m_commands.back();
    }
    std::vector<std::string> Take() { return std::exchange(m_entries, {}); }

private:
    std::vector<std::unique_ptr<CorvelTest::CFunctionCommand>> m_commands;
    std::vector<std::string> m_entries;
};

using Log = std::vector<std::string>;

// A string box in a window with its string's begin, set and end, and the box's Enter, logged.
struct CStringBoxFixture {
    explicit CStringBoxFixture(bool changeOnType)
    {
        box = std::make_unique<CGUISysStringEditBox>(&string);
        box->SetChangeOnType(changeOnType);
        box->SetPosition(C2DPoint(10, 10));
        box->SetSize(C2DSize(150, 24));
        EXPECT_TRUE(box->CreateInWidget(*window.host));
        string.GetBeginCaptureEventProvider().AddListener(log.Entry([] { return "begin"; }));
        string.GetEndCaptureEventProvider().AddListener(log.Entry([] { return "end"; }));
        string.GetValueChangedEventProvider().AddListener(log.Entry([this] { return std::string("set ") + string.GetValue(); }));
        box->GetEnterEventProvider().AddListener(log.Entry([] { return "enter"; }));
        W::ProcessMessages();
    }
    ~CStringBoxFixture() { box.reset(); }

    CControlWindow window;
    CCaptureString string{""};
    CLog log;
    std::unique_ptr<CGUISysStringEditBox> box;
};

bool IsValidUTF8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace

TEST(TextEditBoxControl, TypingAndReturnSetTheValueOnceThenReportEnter)
{
    CStringBoxFixture f(false);
    f.window.Click(20, 20);
    EXPECT_EQ(f.log.Take(), Log({"begin"}));
    CControlWindow::Type("abc");
    EXPECT_EQ(f.log.Take(), Log({})); // nothing is set while typing
    CControlWindow::Type("\r");
    EXPECT_EQ(f.log.Take(), Log({"set abc", "end", "begin", "enter"}));
    EXPECT_STREQ(f.box->GetText(), "abc"); // Return never reaches the control

    // Enter without typing sets nothing but still closes and reopens the gesture.
    CControlWindow::Type("\r");
    EXPECT_EQ(f.log.Take(), Log({"end", "begin", "enter"}));
    W::SetFocus(nullptr);
    W::ProcessMessages();
    EXPECT_EQ(f.log.Take(), Log({"end"}));
}

TEST(TextEditBoxControl, CopyingDoesNotForgetTheTypingBeforeIt)
{
    // Ctrl+C (character 3) after typing must leave the text to be committed when the focus leaves.
    const struct {
        const char* typed;
        Log expected;
    } cases[] = {
        {"xy\x03", {"begin", "set xy", "end"}},
        {"\x03", {"begin", "end"}},
        {"q\x03\x03\t", {"begin", "set q", "end"}}, // Tab is neither text nor a commit
    };
    for (const auto& c : cases) {
        CStringBoxFixture f(false);
        f.window.Click(20, 20);
        CControlWindow::Type(c.typed);
        W::SetFocus(nullptr);
        W::ProcessMessages();
        EXPECT_EQ(f.log.Take(), c.expected) << c.typed;
        EXPECT_FALSE(f.box->IsModified());
    }
}

// Keys that edit without typing a character (Delete, Control with X or V) are edits too: what
// they leave is committed when the focus leaves. Control with A selects all, with C copies.
TEST(TextEditBoxControl, EditsByKeysWithoutCharactersAreCommitted)
{
    System::CInProcessClipboard clipboard;
    System::SetSystemClipboard(&clipboard);
    CStringBoxFixture f(false);
    f.window.Click(20, 20);
    CControlWindow::Type("abc");
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kHome);
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kDelete);
    Platform::SetThreadModifiers(Platform::Modifiers::kControl);
    for (const unsigned key : {'A', 'C', 'V', 'V', 'A', 'X', 'V'})
        CControlWindow::Key(M::kKeyDown, key);
    Platform::SetThreadModifiers(0);
    W::SetFocus(nullptr);
    W::ProcessMessages();
    EXPECT_EQ(f.log.Take(), Log({"begin", "set bcbc", "end"}));
    System::SetSystemClipboard(nullptr);
}

TEST(TextEditBoxControl, ChangeOnTypeCommitsEachEditAndFollowsTheString)
{
    CStringBoxFixture f(true);
    f.window.Click(20, 20);
    CControlWindow::Type("ab");
    CControlWindow::Key(M::kChar, 8); // backspace
    EXPECT_EQ(f.log.Take(), Log({"begin", "set a", "set ab", "set a"}));

    // A change made elsewhere replaces the control's text.
    f.string.SetValue("elsewhere");
    EXPECT_STREQ(f.box->GetText(), "elsewhere");
    f.log.Take();
    // Connecting another string shows its text; the gesture moves with the connection.
    CCaptureString other("other");
    f.box->GetControl().Connect(&other);
    EXPECT_STREQ(f.box->GetText(), "other");
    EXPECT_EQ(f.log.Take(), Log({"end"}));
    EXPECT_TRUE(other.IsCapturing());
    // Letting go of the string is silent: the box keeps the last text it showed.
    f.box->GetControl().Connect(nullptr);
    EXPECT_STREQ(f.box->GetText(), "other");
    EXPECT_FALSE(other.IsCapturing());
}

TEST(TextEditBoxControl, ParameterBoxShowsTheFormattedValueAfterEachCommit)
{
    CControlWindow window;
    CCaptureParam param;
    param.GetWritableInfo().SetMin(0);
    param.GetWritableInfo().SetMax(10);
    param.GetWritableInfo().SetUnit("dB");
    param.SetValue(2);
    CGUISysParamTextEditBox box(&param);
    box.SetPosition(C2DPoint(10, 10));
    ASSERT_TRUE(box.CreateInWidget(*window.host));
    W::ProcessMessages();
    EXPECT_STREQ(box.GetText(), "2.00 dB"); // the parameter's own text and its unit

    const struct {
        const char* typed;
        double value;
        const char* shown;
    } cases[] = {
        {"5\r", 5.0, "5.00 dB"},   // a bare number is read and shown in the parameter's format
        {"junk\r", 5.0, "5.00 dB"}, // an unreadable text gives the unchanged value back
        {"99\r", 10.0, "10.00 dB"}, // limited to the range
        {"nan\r", 10.0, "10.00 dB"},
        {"-inf\r", 10.0, "10.00 dB"},
        {"7 dB\r", 7.0, "7.00 dB"}, // its own text reads back
    };
    window.Click(15, 15);
    for (const auto& c : cases) {
        W::SendMessage(box.GetHandle(), Ctl::kSetSelection, 0, -1);
        CControlWindow::Type(c.typed);
        EXPECT_DOUBLE_EQ(param.GetValue(), c.value) << c.typed;
        EXPECT_STREQ(box.GetText(), c.shown) << c.typed;
    }
    // The same on leaving the box.
    CControlWindow::Type("\x01" "3"); // Ctrl+A selects all, 3 replaces it
    W::SetFocus(nullptr);
    W::ProcessMessages();
    EXPECT_DOUBLE_EQ(param.GetValue(), 3.0);
    EXPECT_STREQ(box.GetText(), "3.00 dB");
}

TEST(TextEditBoxControl, TextIsNeverCutInsideACharacter)
{
    CControlWindow window;
    DataModel::CCaptureText value("a\xC3\xA9\xE2\x82\xAC"); // a, é, €
    Widgets::CTextEditBoxBase box(value);
    ASSERT_TRUE(box.CreateInWidget(*window.host));
    char buffer[8];
    const struct {
        unsigned size;
        const char* expected;
    } cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, "a\xC3\xA9\xE2\x82\xAC"}};
    for (const auto& c : cases) {
        std::memset(buffer, 'X', sizeof buffer);
        const auto copied = W::SendMessage(box.GetHandle(), Ctl::kGetText, c.size, reinterpret_cast<Platform::MessageLParam>(buffer));
        EXPECT_STREQ(buffer, c.expected) << c.size;
        EXPECT_EQ(copied, static_cast<Platform::MessageResult>(std::strlen(c.expected)));
    }
    // Caret steps and deletions move by whole characters.
    window.Click(5, 5);
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kEnd);
    CControlWindow::Key(M::kChar, 8);
    EXPECT_STREQ(box.GetText(), "a\xC3\xA9");
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kLeft);
    CControlWindow::Type("-");
    EXPECT_STREQ(box.GetText(), "a-\xC3\xA9");
    W::InjectKey(M::kChar, 0x1F600); // a character beyond the BMP
    W::InjectKey(M::kChar, 0xD800);  // half of a UTF-16 pair is not a character
    W::ProcessMessages();
    EXPECT_STREQ(box.GetText(), "a-\xF0\x9F\x98\x80\xC3\xA9");

    // Shortened labels end on a whole character.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* context = cairo_create(surface);
    ControlTheme::SelectFont(context, nullptr);
    const std::string text = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\xAC\xE2\x82\xAC";
    for (double width = 0; width < 120; width += 3) {
        const std::string fitted = ControlTheme::FitText(context, text, width);
        EXPECT_TRUE(IsValidUTF8(fitted)) << width;
        EXPECT_LE(ControlTheme::MeasureText(context, fitted), width);
    }
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

TEST(TextEditBoxControl, ColoursComeFromTheBoxAndOnlyForItsOwnWindow)
{
    CControlWindow window;
    DataModel::CCaptureText value("Text");
    Widgets::CTextEditBoxBase box(value);
    box.SetPosition(C2DPoint(10, 10));
    box.SetSize(C2DSize(100, 24));
    ASSERT_TRUE(box.CreateInWidget(*window.host));
    EXPECT_EQ(window.Pixel(100, 30), CorvelTest::Rgb(ControlTheme::kFieldBackground));
    box.SetBackgroundColor({255, 255, 0});
    EXPECT_EQ(window.Pixel(100, 30), 0xFFFF00u);

    // A colour request naming another window is not answered.
    Controls::CColorRequest request;
    request.textColor = 0x123456;
    EXPECT_EQ(W::SendMessage(box.GetHandle(), Ctl::kReflectBase + Ctl::kCtlColorEdit, reinterpret_cast<Platform::MessageParam>(&request),
                             reinterpret_cast<Platform::MessageLParam>(window.host->GetHandle())),
              0);
    EXPECT_EQ(request.textColor, 0x123456u);
}

TEST(TextEditBoxControl, CopyCutAndPasteGoThroughTheClipboard)
{
    System::CInProcessClipboard clipboard;
    System::SetSystemClipboard(&clipboard);
    CStringBoxFixture f(true);
    f.window.Click(20, 20);
    CControlWindow::Type("hello\x01\x03"); // type, select all, copy
    f.log.Take();
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kEnd);
    CControlWindow::Type("\x16"); // paste
    EXPECT_EQ(f.log.Take(), Log({"set hellohello"}));
    CControlWindow::Type("\x01\x18"); // select all, cut
    EXPECT_STREQ(f.string.GetValue(), "");
    char* text = nullptr;
    ASSERT_TRUE(System::ClipboardUtils::GetText(clipboard, text));
    EXPECT_STREQ(text, "hellohello");
    delete[] text;

    // Pasted lines become one line.
    System::ClipboardUtils::SetText(clipboard, "two\nlines\t!");
    CControlWindow::Type("\x16");
    EXPECT_STREQ(f.string.GetValue(), "two lines !");
    // Typing and pasting stop at 32767 bytes, on a whole character.
    const std::string longText = std::string(32766, 'x') + "\xC3\xA9" + std::string(100, 'x');
    System::ClipboardUtils::SetText(clipboard, longText.c_str());
    CControlWindow::Type("\x01\x16");
    EXPECT_EQ(std::string(f.box->GetText()).size(), 32766u); // "é" would end past the limit
    CControlWindow::Type("yz");
    EXPECT_EQ(std::string(f.box->GetText()), std::string(32766, 'x') + "y");
    System::SetSystemClipboard(nullptr);
}
