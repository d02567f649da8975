// Drops from other programs under a private Xvfb: a drag source of the test's own (another
// connection that owns XdndSelection and sends the XDND messages) drags over our window, whose
// widgets carry the framework's drop targets.

#include "support/HangLimit.h"
#include "support/XDisplayFixture.h"
#include "gui/X11HostTestSupport.h"
#include "gui/dragdrop/ClipboardFormats.h"
#include "gui/dragdrop/DragDrop.h"
#include "gui/dragdrop/DragDropLoop.h"
#include "gui/windows/WindowTable.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"
#include "gui/WindowTestSupport.h"
#include "gui/X11ForeignClient.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace W = Corvel::GUI::Windows;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;
using Corvel::GUI::DragDropOperation;
using Corvel::Platform::WindowHandle;

// Takes file lists (all their names) or texts, by the copy operation.
class CX11DropReceiver : public Corvel::GUI::IClipboardDataReceiver {
public:
    // The one type given steers everything: it is the type offered, the type looked for in the
    // clipboard, and what decides whether LoadData reads a text or a file list.
    explicit CX11DropReceiver(const char* type) : m_type(type) {}
    Corvel::GUI::TypeNameIterator* CreateTypesIterator() override { return Corvel::GUI::NewTypeNameIterator({m_type}); }
    bool CanLoadData(Corvel::System::IClipboard& clipboard) override { return clipboard.HasData(m_type.c_str()); }
    // Asks for the block of its type first, so a clipboard without it gives false and leaves the
    // collected entries as they were. Texts are then read through ClipboardUtils; any other type
    // is read as a file list.
    bool LoadData(Corvel::System::IClipboard& clipboard) override
    {
        std::unique_ptr<Corvel::Core::IConstBuffer> block{clipboard.GetData(m_type.c_str())};
        if (!block)
            return false;
        const char* bytes = static_cast<const char*>(block->GetData());
        if (m_type == Corvel::System::kClipboardTextType) {
            char* text = nullptr;
            if (Corvel::System::ClipboardUtils::GetText(clipboard, text) && text != nullptr)
                loaded.emplace_back(text);
            // The text comes as a new[] array that is ours to free. It starts as null, so this
            // line is harmless when GetText sets nothing.
            delete[] text;
            return true;
        }
        Corvel::System::CFileListHeader header;
        // Copied out rather than cast, since nothing promises that the bytes are aligned for the
        // header.
        std::memcpy(&header, bytes, sizeof header);
        // The names stand one after another from filesOffset, each ended by a NUL; an empty name
        // or the end of the block ends the list, and the end is tested before the byte is read.
        // "/tmp/a b.wav" has 12 characters, so the next name starts 13 bytes further on.
        for (std::size_t at = header.filesOffset; at < block->GetSize() && bytes[at] != '\0';) {
            loaded.emplace_back(bytes + at);
            at += loaded.back().size() + 1;
        }
        return true;
    }
    // Grows with every load and is never cleared, so a drop delivered twice would show as doubled
    // entries.
    std::vector<std::string> loaded;

private:
    std::string m_type;
};

// Logs the calls it gets.
class CX11LoggingTarget : public Corvel::GUI::CDragDropTargetBase {
public:
    // Like the other overrides, notes the call and hands it on, so the base class still decides
    // the operation. The log is compared as a whole string, so an extra, missing or misplaced call
    // fails a test.
    DragDropOperation DragEnter(Corvel::System::IClipboard& data, const Corvel::GUI::IMouseEvent& event, unsigned allowed) override
    {
        calls += "enter ";
        return CDragDropTargetBase::DragEnter(data, event, allowed);
    }
    void DragLeave() override
    {
        calls += "leave ";
        CDragDropTargetBase::DragLeave();
    }
    DragDropOperation Drop(Corvel::System::IClipboard& data, const Corvel::GUI::IMouseEvent& event, unsigned allowed) override
    {
        calls += "drop ";
        return CDragDropTargetBase::Drop(data, event, allowed);
    }
    std::string calls;
};

// The inherited m_display sends the drag messages in the name of m_source's window, while m_x and
// m_host serve the windows under test. Answers go to the source's window, so a test sends, lets
// the host run, and then looks at what the source received.
class X11DragDropTest : public CorvelTest::CXDisplayTest {
protected:
    void SetUp() override
    {
        CXDisplayTest::SetUp();
        // A skip in the base class ends only that function, so it has to be asked for here.
        // TearDown runs even after a skip or a failed assertion, then with members that were never
        // filled.
        if (IsSkipped())
            return;
        m_x = std::make_unique<Corvel::Platform::CX11Display>(s_server->GetDisplayName().c_str());
        ASSERT_TRUE(m_x->IsOpen());
        m_host = std::make_unique<Corvel::GUI::CX11WindowHost>(*m_x);
        // Not visible and never attached to the host; it exists to be handed to the source as its
        // waker.
        m_waker = W::CreateWindow(CorvelTest::PlainWindowClass(), 0, C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
        // A 200 x 120 window whose child at (10, 20), 30 x 30, takes drops; the rest does not.
        m_top = W::CreateWindow(CorvelTest::PlainWindowClass(), W::Styles::kVisible, C2DRectangle(40, 30, 200, 120), nullptr,
                                nullptr);
        // The rectangle is relative to the parent and covers x 10 to 39 and y 20 to 49.
        // Position(20, 30) therefore hits the widget and Position(150, 100) misses it.
        m_widget = W::CreateWindow(CorvelTest::PlainWindowClass(), W::Styles::kVisible | W::Styles::kChild,
                                   C2DRectangle(10, 20, 30, 30), m_top, nullptr);
        m_helper.SetWindow(m_widget);
        m_helper.AddDropTarget(&m_target);
        ASSERT_TRUE(m_host->Attach(m_top));
        CorvelTest::SettleHost(*m_host, 50);
        // Known only once the window is attached. Send and Position address whatever window stands
        // here, which lets a test aim them at another one.
        m_xWindow = m_host->GetXWindow(m_top);
    }

    // Takes things down against the order of their use: the source before the waker it was given,
    // the helper's hold on the widget before the windows, and the host before the display it was
    // built on.
    void TearDown() override
    {
        m_source.reset();
        m_helper.SetWindow(nullptr);
        W::DestroyWindow(m_top);
        W::DestroyWindow(m_waker);
        m_host.reset();
        m_x.reset();
        CXDisplayTest::TearDown();
    }

    // The map goes from target name to the bytes handed out for it. Call this before Enter,
    // Position or Drop, which all need the source's window.
    void StartSource(std::map<std::string, std::string> data)
    {
        m_source = std::make_unique<CorvelTest::CX11ForeignClient>(s_server->GetDisplayName(), "XdndSelection",
                                                                  std::move(data), m_waker);
        ASSERT_NE(m_source->GetWindow(), 0u);
    }

    // Creates the atom when it is missing. Atoms belong to the server, so the number is the same
    // on every connection.
    Atom AtomOf(const char* name) { return XInternAtom(m_display, name, False); }

    // The first data item always names the source's window, as XDND asks; the meaning of the
    // others depends on the message type. The format is 32 except where a test wants a malformed
    // message.
    void Send(const char* type, long l1, long l2 = 0, long l3 = 0, long l4 = 0, int format = 32)
    {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = m_xWindow;
        message.xclient.message_type = AtomOf(type);
        message.xclient.format = format;
        message.xclient.data.l[0] = static_cast<long>(m_source->GetWindow());
        message.xclient.data.l[1] = l1;
        message.xclient.data.l[2] = l2;
        message.xclient.data.l[3] = l3;
        message.xclient.data.l[4] = l4;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected.
        XSendEvent(m_display, m_xWindow, False, NoEventMask, &message);
        // The test goes on to wait on other connections, so without the flush the message could
        // stay in this one's buffer.
        XFlush(m_display);
    }

    // Up to three types travel in the message itself, with 0 in the unused places. A longer list
    // goes into a property on the source's window, and bit 0 of the second item tells the receiver
    // to read it there.
    void Enter(const std::vector<const char*>& types)
    {
        if (types.size() <= 3) {
            long l[3] = {0, 0, 0};
            for (std::size_t i = 0; i < types.size(); ++i)
                l[i] = static_cast<long>(AtomOf(types[i]));
            // The protocol version sits in the top byte: 5 << 24 is 0x05000000.
            Send("XdndEnter", 5L << 24, l[0], l[1], l[2]);
            return;
        }
        std::vector<Atom> atoms;
        for (const char* type : types)
            atoms.push_back(AtomOf(type));
        // Set before the message goes out on the same connection, so the list is in place when the
        // receiver hears of it. Format 32 data is passed as an array of longs, which is what Atom
        // is on the client side.
        XChangeProperty(m_display, m_source->GetWindow(), AtomOf("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        Send("XdndEnter", (5L << 24) | 1);
    }

    // A position over our window's point (x, y); waits for the answer and returns it.
    XClientMessageEvent Position(int x, int y)
    {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        // XDND gives the pointer in root coordinates, x in the upper 16 bits and y in the lower.
        // For a window at (40, 30) the point (20, 30) becomes (60, 60), sent as 0x3C003C. The
        // origin is asked for each time because an embedded window lies elsewhere.
        m_x->GetGeometry(m_xWindow, left, top, width, height);
        // Counted before sending, so that neither an older answer is taken for the new one nor a
        // quick answer missed.
        const std::size_t before = m_source->CountMessages();
        Send("XdndPosition", 0, ((left + x) << 16) | (top + y), CurrentTime, static_cast<long>(AtomOf("XdndActionCopy")));
        return AwaitMessage(before);
    }

    // Needs an Enter and a Position before it, as a real drag would have. The answer expected is
    // XdndFinished.
    XClientMessageEvent Drop()
    {
        const std::size_t before = m_source->CountMessages();
        Send("XdndDrop", 0, CurrentTime);
        return AwaitMessage(before);
    }

    // Serves X until the source holds more than the given number of messages, then returns the
    // first new one: with 2 counted before, messages[2]. When time runs out the failure is
    // recorded and a zeroed event returned, so the caller never reads past the end.
    XClientMessageEvent AwaitMessage(std::size_t before)
    {
        EXPECT_TRUE(m_host->RunUntil([&] { return m_source->CountMessages() > before; }, TestSupport::kHangLimitMs));
        const std::vector<XClientMessageEvent> messages = m_source->GetMessages();
        return messages.size() > before ? messages[before] : XClientMessageEvent{};
    }

    // Declared before the host, which is built on it, so that the host is also destroyed first
    // when members go by themselves.
    std::unique_ptr<Corvel::Platform::CX11Display> m_x;
    std::unique_ptr<Corvel::GUI::CX11WindowHost> m_host;
    std::unique_ptr<CorvelTest::CX11ForeignClient> m_source;
    WindowHandle m_waker = nullptr;
    WindowHandle m_top = nullptr;
    WindowHandle m_widget = nullptr;
    Corvel::Platform::X11Window m_xWindow = 0;
    Corvel::GUI::CDragDropHelper m_helper;
    CX11LoggingTarget m_target;
};

TEST_F(X11DragDropTest, WindowsSayTheyTakeDrops)
{
    // The second window is made through the display alone, without the host, so the property has
    // to come with the creation of the window and not with Attach.
    for (Corvel::Platform::X11Window window :
         {m_xWindow, m_x->CreateWindow(DefaultRootWindow(m_display), 0, 0, 50, 50) /* embedded */}) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_display, window, AtomOf("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &left, &data);
        // A missing property or one of another type gives a count of 0, which ends the test before
        // the data is read.
        ASSERT_EQ(count, 1u);
        // Xlib hands out 32-bit items as longs, even where a long has 64 bits. The value is the
        // XDND version.
        EXPECT_EQ(*reinterpret_cast<long*>(data), 5);
        XFree(data);
    }
}

TEST_F(X11DragDropTest, FileListDroppedOnAWidgetArrivesAsDecodedPaths)
{
    CX11DropReceiver files(Corvel::System::kClipboardFileListType);
    m_target.AddDataReceiver(files, Corvel::GUI::kDragDropCopy);
    // Of the four lines two are files. %20 has to become a space and %C3%A9 the two UTF-8 bytes of
    // one letter, and the localhost part is dropped; the comment and the http address give no
    // path.
    StartSource({{"text/uri-list", "# a comment\r\nfile:///tmp/a%20b.wav\r\nfile://localhost/tmp/%C3%A9t%C3%A9.txt\r\n"
                                   "http://example.com/x\r\n"}});
    Enter({"text/uri-list"});

    // Outside the widget: refused; over it: accepted as a copy.
    XClientMessageEvent status = Position(150, 100);
    EXPECT_EQ(status.message_type, AtomOf("XdndStatus"));
    EXPECT_EQ(status.data.l[0], static_cast<long>(m_xWindow));
    // Bit 0 of this item is the accept flag of XdndStatus.
    EXPECT_EQ(status.data.l[1] & 1, 0);
    status = Position(20, 30);
    EXPECT_EQ(status.data.l[1] & 1, 1);
    EXPECT_EQ(status.data.l[4], static_cast<long>(AtomOf("XdndActionCopy")));
    EXPECT_TRUE(m_target.IsDropping());

    const XClientMessageEvent finished = Drop();
    EXPECT_EQ(finished.message_type, AtomOf("XdndFinished"));
    EXPECT_EQ(finished.data.l[1] & 1, 1);
    EXPECT_EQ(finished.data.l[2], static_cast<long>(AtomOf("XdndActionCopy")));
    EXPECT_EQ(files.loaded, (std::vector<std::string>{"/tmp/a b.wav", "/tmp/\xC3\xA9t\xC3\xA9.txt"}));
    // One enter only: the refused position outside the widget never reached the target, and a drop
    // is not followed by a leave.
    EXPECT_EQ(m_target.calls, "enter drop ");
    EXPECT_FALSE(m_target.IsDropping());
}

TEST_F(X11DragDropTest, DropOnAnEmbeddedWindowFindsTheWidgetUnderThePointer)
{
    // A host's window elsewhere on the screen holds a second window of ours, placed in the table
    // where the first one is: only the X window's own coordinates tell the widgets apart.
    const Window parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 300, 200, 200, 120, 0, 0, 0);
    XMapWindow(m_display, parent);
    // The parent is made on this connection but used by m_x, so the server must have handled its
    // creation before Attach.
    XSync(m_display, False);
    const WindowHandle embedded = W::CreateWindow(CorvelTest::PlainWindowClass(), W::Styles::kVisible,
                                                  C2DRectangle(40, 30, 200, 120), nullptr, nullptr);
    // Placed apart from the first window's widget: (110, 70) hits only this one and (20, 30) only
    // the other.
    const WindowHandle widget = W::CreateWindow(CorvelTest::PlainWindowClass(), W::Styles::kVisible | W::Styles::kChild,
                                                C2DRectangle(100, 60, 30, 30), embedded, nullptr);
    Corvel::GUI::CDragDropHelper helper;
    CX11LoggingTarget target;
    CX11DropReceiver files(Corvel::System::kClipboardFileListType);
    target.AddDataReceiver(files, Corvel::GUI::kDragDropCopy);
    helper.SetWindow(widget);
    helper.AddDropTarget(&target);
    // With the X window at the parent's corner (300, 200), the point (110, 70) is sent as (410,
    // 270). Reckoned from the table's origin (40, 30) that would be (370, 240), outside the
    // window.
    ASSERT_TRUE(m_host->Attach(embedded, parent));
    CorvelTest::SettleHost(*m_host, 50);
    m_xWindow = m_host->GetXWindow(embedded);

    StartSource({{"text/uri-list", "file:///tmp/embedded.wav\r\n"}});
    Enter({"text/uri-list"});
    EXPECT_EQ(Position(20, 30).data.l[1] & 1, 0); // where the other window's widget is in the table
    EXPECT_EQ(Position(110, 70).data.l[1] & 1, 1);
    EXPECT_EQ(Drop().data.l[1] & 1, 1);
    EXPECT_EQ(files.loaded, std::vector<std::string>{"/tmp/embedded.wav"});
    EXPECT_EQ(target.calls, "enter drop ");
    EXPECT_EQ(m_target.calls, "");

    // The helper is local and has to let go of the widget before it is destroyed. The embedded
    // window goes before its parent, since X destroys children along with a parent.
    helper.SetWindow(nullptr);
    W::DestroyWindow(embedded);
    XDestroyWindow(m_display, parent);
}

TEST_F(X11DragDropTest, TextFromASourceListingManyTypesArrivesAsText)
{
    CX11DropReceiver text(Corvel::System::kClipboardTextType);
    m_target.AddDataReceiver(text, Corvel::GUI::kDragDropCopy);
    // The literal is split after \x9F because the hex escape would otherwise take the following e
    // as one more digit.
    StartSource({{"UTF8_STRING", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"}});
    // The only type the source can deliver comes fourth, so a receiver that looked at just three
    // would refuse.
    Enter({"TARGETS", "text/html", "image/png", "UTF8_STRING"}); // more than three: a type list property
    EXPECT_EQ(Position(20, 30).data.l[1] & 1, 1);
    EXPECT_EQ(Drop().data.l[1] & 1, 1);
    EXPECT_EQ(text.loaded, std::vector<std::string>{"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"});
}

TEST_F(X11DragDropTest, RefusingTargetAnswersNoAcceptAndTakesNothing)
{
    CX11DropReceiver text(Corvel::System::kClipboardTextType); // files are not taken
    m_target.AddDataReceiver(text, Corvel::GUI::kDragDropCopy);
    StartSource({{"text/uri-list", "file:///tmp/a.wav\r\n"}});
    Enter({"text/uri-list"});
    const XClientMessageEvent status = Position(20, 30);
    EXPECT_EQ(status.data.l[1] & 1, 0);
    EXPECT_EQ(status.data.l[4], static_cast<long>(None));

    // A source that drops anyway learns that nothing was done.
    const XClientMessageEvent finished = Drop();
    EXPECT_EQ(finished.message_type, AtomOf("XdndFinished"));
    EXPECT_EQ(finished.data.l[1] & 1, 0);
    EXPECT_TRUE(text.loaded.empty());
}

TEST_F(X11DragDropTest, SourceThatVanishesMidDragLeavesWithoutDrop)
{
    CX11DropReceiver files(Corvel::System::kClipboardFileListType);
    m_target.AddDataReceiver(files, Corvel::GUI::kDragDropCopy);
    StartSource({{"text/uri-list", "file:///tmp/a.wav\r\n"}});
    Enter({"text/uri-list"});
    EXPECT_EQ(Position(20, 30).data.l[1] & 1, 1);
    m_source->Stop(); // its connection closes and its window goes
    // No XdndLeave is sent here, so the host has to notice by itself that the source's window is
    // gone and end the drag for the target.
    EXPECT_TRUE(m_host->RunUntil([&] { return m_target.calls == "enter leave "; }, TestSupport::kHangLimitMs)) << m_target.calls;
    EXPECT_FALSE(m_target.IsDropping());
    EXPECT_TRUE(files.loaded.empty());
}

TEST_F(X11DragDropTest, MalformedMessagesAreIgnoredWithALogLine)
{
    CX11DropReceiver files(Corvel::System::kClipboardFileListType);
    m_target.AddDataReceiver(files, Corvel::GUI::kDragDropCopy);
    StartSource({{"text/uri-list", "file:///tmp/a.wav\r\n"}});
    // The sending is kept as a function so that it runs only after the capture of stderr has
    // begun.
    struct CCase {
        const char* name;
        std::function<void()> send;
    };
    const CCase cases[] = {
        {"position before any enter", [&] { Send("XdndPosition", 0, (50 << 16) | 50, CurrentTime, 0); }},
        {"enter in 8-bit format", [&] { Send("XdndEnter", 5L << 24, static_cast<long>(AtomOf("text/uri-list")), 0, 0, 8); }},
        {"enter of protocol version 1", [&] { Send("XdndEnter", 1L << 24, static_cast<long>(AtomOf("text/uri-list"))); }},
        {"enter naming an atom that does not exist", [&] { Send("XdndEnter", 5L << 24, 0x1FFFFFFF); }},
    };
    for (const CCase& test : cases) {
        testing::internal::CaptureStderr();
        test.send();
        // The server handled the message before our connection's round trip: it is queued then.
        XSync(m_display, False);
        // The first sync makes the server handle the message, the second brings it into our queue,
        // and one pump then deals with it. There is no answer to wait for, as ignored messages get
        // none that the test relies on.
        m_x->Sync();
        m_host->Pump();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("drag message was ignored"), std::string::npos) << test.name;
        EXPECT_EQ(m_target.calls, "") << test.name;
    }

    // A type list longer than the bound: its first types are taken, the rest logged.
    std::vector<const char*> types{"text/uri-list"};
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i)
        names.push_back("x-test/type-" + std::to_string(i));
    // The pointers are taken only once all names are stored: a growing vector moves its strings,
    // and short ones carry their characters with them. The list then has 101 types, with the one
    // that matters first and so within the bound.
    for (const std::string& name : names)
        types.push_back(name.c_str());
    testing::internal::CaptureStderr();
    Enter(types);
    EXPECT_EQ(Position(20, 30).data.l[1] & 1, 1);
    // The capture ends only after Position, because the host handles the enter message while
    // Position runs it.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more than 64 types"), std::string::npos);
    EXPECT_EQ(Drop().data.l[1] & 1, 1);
    EXPECT_EQ(files.loaded, std::vector<std::string>{"/tmp/a.wav"});
}

} // namespace
