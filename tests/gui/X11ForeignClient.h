/*
 * Each class starts a thread that opens its own X display, makes one window and serves that
 * connection until a stop flag is set. The constructor waits for the thread to hand over the
 * window id, so a test can use the window at once. From then on the two sides share only the flag
 * and the results kept under a mutex: the thread adds a result first and posts kApp to the waker
 * afterwards. A selection request is answered by writing the requestor's property and then sending
 * SelectionNotify, while a drop runs from enter and position to conversion, data and finish.
 */
#pragma once

// Another X program inside the test process: a connection of its own on a thread of its own that
// owns a selection (CLIPBOARD, or XdndSelection as a drag source does), answers requests for it
// with fixed bytes per target, and keeps the client messages its window receives (a drag source's
// XdndStatus and XdndFinished). Each message wakes the test's loop through a window message.
// With a part size, bytes longer than it go in parts (INCR), announced with the size given (the
// true one when negative), as a program that lies about it might. Stop closes the connection, so
// its window vanishes as when a program quits.
// CX11ForeignDropTarget is the other side: a program whose window takes drags (XdndAware), answers
// positions, reads the dropped data and says it finished, each as the test asks.

#include "gui/windows/WindowTable.h"

// gtest first: the X11 headers' macros (None, Bool, Status) break it when they come before.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace CorvelTest {

// The Display pointer stays inside Run and the helpers it calls, so Xlib is used by one thread per
// connection. Test code should reach this object through the public methods only.
class CX11ForeignClient {
public:
    // partBytes 0 turns sending in parts off. The data map is complete before the thread starts
    // and is not changed later, which lets the thread read it without the lock.
    CX11ForeignClient(const std::string& displayName, const char* selection, std::map<std::string, std::string> data,
                      Corvel::Platform::WindowHandle waker, std::size_t partBytes = 0, long announced = -1)
        : m_data(std::move(data)), m_partBytes(partBytes), m_announced(announced), m_waker(waker)
    {
        std::promise<Window> ready;
        std::future<Window> window = ready.get_future();
        // The thread is started in the body, not in the initialiser list, because m_stop, m_lock
        // and m_messages are declared after m_thread and must exist before Run touches them. The
        // promise moves into the closure, which is mutable so that Run can take it by non-const
        // reference.
        m_thread = std::thread([this, displayName, name = std::string(selection), ready = std::move(ready)]() mutable {
            Run(displayName, name, ready);
        });
        // Blocks until Run has set the promise. Each path through Run up to the event loop has to
        // set it, with 0 on failure.
        m_window = window.get();
    }
    ~CX11ForeignClient() { Stop(); }
    CX11ForeignClient(const CX11ForeignClient&) = delete;
    CX11ForeignClient& operator=(const CX11ForeignClient&) = delete;

    // 0 when the connection could not be made.
    Window GetWindow() const { return m_window; }
    // Can be called early by a test and again by the destructor: the joinable check makes the
    // second call do nothing. The wait is normally short, as the loop looks at the flag at least
    // about every 10 ms when idle. GetWindow keeps returning the old id afterwards.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Returns a copy, so the caller can examine it while the thread goes on appending.
    std::vector<XClientMessageEvent> GetMessages()
    {
        std::lock_guard lock(m_lock);
        return m_messages;
    }
    std::size_t CountMessages()
    {
        std::lock_guard lock(m_lock);
        return m_messages.size();
    }

private:
    void Run(const std::string& displayName, const std::string& selectionName, std::promise<Window>& ready)
    {
        Display* display = XOpenDisplay(displayName.c_str());
        if (display == nullptr) {
            ready.set_value(0);
            return;
        }
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom selection = XInternAtom(display, selectionName.c_str(), False);
        XSetSelectionOwner(display, selection, window, CurrentTime);
        // The round trip makes sure the server has handled the window and the ownership before the
        // constructor returns. Without it a test asking over another connection could still find
        // no owner.
        XSync(display, False);
        ready.set_value(window);
        while (!m_stop) {
            // The queue is drained before poll, since Xlib may already have read events from the
            // socket into its own queue, where poll can't see them. XPending also flushes requests
            // still waiting to go out.
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == SelectionRequest)
                    Answer(display, event.xselectionrequest);
                // The reader deletes the property once it has taken its contents, and that
                // deletion is the signal to send the next part.
                if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete)
                    SendPart(display, event.xproperty);
                if (event.type == ClientMessage) {
                    {
                        // The lock ends with this block, before the post, so a test loop that
                        // wakes at once finds the message stored and the lock free.
                        std::lock_guard lock(m_lock);
                        m_messages.push_back(event.xclient);
                    }
                    Corvel::GUI::Windows::PostMessage(m_waker, Corvel::GUI::Windows::Messages::kApp, 0, 0);
                }
            }
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            // Setting m_stop doesn't wake poll, so the 10 ms limit is what bounds the delay before
            // the loop sees it.
            poll(&ready, 1, 10);
        }
        XCloseDisplay(display);
    }

    // Replies to a request in one of three ways: an INCR announcement when the bytes exceed a
    // non-zero part size, the whole value at once, or a refusal for a target not in the map. With
    // a part size of 4, a 4-byte value still goes whole and a 5-byte value goes in parts.
    void Answer(Display* display, const XSelectionRequestEvent& request)
    {
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.time = request.time;
        // None tells the requestor that the conversion was refused. It stays so unless a branch
        // below has written the property.
        answer.property = None;
        char* name = XGetAtomName(display, request.target);
        if (const auto found = m_data.find(name != nullptr ? name : "");
            found != m_data.end() && m_partBytes > 0 && found->second.size() > m_partBytes) {
            // Must come before the INCR property is written, or the reader's first deletion could
            // be missed and the transfer would never start. Event masks are kept per client, so
            // the requestor's own selection of events is untouched.
            XSelectInput(display, request.requestor, PropertyChangeMask);
            // Format 32 data is passed to Xlib as an array of long, even where long has 64 bits,
            // hence the type of size. An announced size of 0 counts as given and is sent as 0.
            const long size = m_announced >= 0 ? m_announced : static_cast<long>(found->second.size());
            XChangeProperty(display, request.requestor, request.property, XInternAtom(display, "INCR", False), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
            // Only one transfer is remembered, so a new one replaces the last. The pointer to the
            // bytes stays valid because m_data isn't changed after construction.
            m_transfer = {request.requestor, request.property, request.target, &found->second, 0};
            answer.property = request.property;
        } else if (found != m_data.end()) {
            XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(found->second.data()),
                            static_cast<int>(found->second.size()));
            answer.property = request.property;
        }
        if (name != nullptr)
            XFree(name);
        // Sent after the property is written, as the requestor reads it on this event. An empty
        // event mask delivers the event to the client that created the requestor window.
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
        XFlush(display);
    }

    // Sends the next slice each time the reader deletes the property. With 10 bytes and a part
    // size of 4, the deletions bring 4, 4, 2 and then 0 bytes.
    void SendPart(Display* display, const XPropertyEvent& event)
    {
        // Deletions of other properties, or with no transfer running, are ignored.
        if (m_transfer.bytes == nullptr || event.window != m_transfer.requestor || event.atom != m_transfer.property)
            return;
        const std::size_t part = std::min(m_partBytes, m_transfer.bytes->size() - m_transfer.offset);
        XChangeProperty(display, m_transfer.requestor, m_transfer.property, m_transfer.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(m_transfer.bytes->data() + m_transfer.offset),
                        static_cast<int>(part));
        m_transfer.offset += part;
        // The empty part marks the end of an INCR transfer, so the state is cleared only after it
        // was sent. The reader's deletion of that empty property then finds bytes null and is
        // ignored.
        if (part == 0)
            m_transfer = {};
        XFlush(display);
    }

    // State of the running INCR transfer, used by the thread alone; a null bytes pointer means
    // none is running.
    struct CTransfer {
        Window requestor = 0;
        Atom property = 0;
        Atom type = 0;
        const std::string* bytes = nullptr;
        std::size_t offset = 0;
    };

    std::map<std::string, std::string> m_data;
    std::size_t m_partBytes;
    long m_announced;
    CTransfer m_transfer;
    Corvel::Platform::WindowHandle m_waker;
    std::thread m_thread;
    Window m_window = 0;
    std::atomic<bool> m_stop{false};
    // Guards m_messages only.
    std::mutex m_lock;
    std::vector<XClientMessageEvent> m_messages;
};

// A window of another program at (x, y) on the screen that takes drags. It answers each position
// (accepting or refusing, copy; with quiet, for its whole area), reads the drop's data as dataType
// and, unless told to stay silent,
// says it finished. Its log holds "enter <types>", "position x,y", "leave", "drop"; each line wakes
// the test's loop through a window message.
class CX11ForeignDropTarget {
public:
    // The defaults describe a willing target: it accepts, wants each position, reads a URI list
    // and reports the end.
    struct CBehaviour {
        bool accept = true;
        bool finish = true;
        std::string dataType = "text/uri-list";
        int version = 5;
        bool quiet = false; // answers that no positions are needed while the pointer stays over the window
        Window proxy = 0;   // names this window as the one that takes its messages (XdndProxy)
    };

    CX11ForeignDropTarget(const std::string& displayName, int x, int y, int width, int height, CBehaviour behaviour,
                          Corvel::Platform::WindowHandle waker)
        : m_behaviour(std::move(behaviour)), m_waker(waker)
    {
        std::promise<Window> ready;
        std::future<Window> window = ready.get_future();
        m_thread = std::thread([this, displayName, x, y, width, height, ready = std::move(ready)]() mutable {
            Run(displayName, x, y, width, height, ready);
        });
        m_window = window.get();
    }
    // Joins before the members go away, as Run uses them until it returns.
    ~CX11ForeignDropTarget()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    CX11ForeignDropTarget(const CX11ForeignDropTarget&) = delete;
    CX11ForeignDropTarget& operator=(const CX11ForeignDropTarget&) = delete;

    Window GetWindow() const { return m_window; }
    std::vector<std::string> GetLog()
    {
        std::lock_guard lock(m_lock);
        return m_log;
    }
    // Matches the start of a line, so "position" finds "position 100,50 XdndActionCopy" whatever
    // the coordinates.
    bool HasLogged(const std::string& prefix)
    {
        std::lock_guard lock(m_lock);
        return std::any_of(m_log.begin(), m_log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }
    // The bytes the drop delivered; empty until they came.
    std::string GetData()
    {
        std::lock_guard lock(m_lock);
        return m_data;
    }

private:
    // Stores the line before posting, with the lock released in between, so the woken loop can
    // read it at once.
    void Log(std::string line)
    {
        {
            std::lock_guard lock(m_lock);
            m_log.push_back(std::move(line));
        }
        Corvel::GUI::Windows::PostMessage(m_waker, Corvel::GUI::Windows::Messages::kApp, 0, 0);
    }

    // Gives an empty string for None without asking the server, which would answer atom 0 with an
    // error.
    std::string Name(Display* display, Atom atom)
    {
        char* name = atom != None ? XGetAtomName(display, atom) : nullptr;
        std::string text = name != nullptr ? name : "";
        if (name != nullptr)
            XFree(name);
        return text;
    }

    // Puts this target's window in l[0], where the source looks to see who is replying; l1 to l4
    // fill the remaining slots as the message type requires.
    void Send(Display* display, Window source, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = source;
        message.xclient.message_type = XInternAtom(display, type, False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = static_cast<long>(m_own);
        message.xclient.data.l[1] = l1;
        message.xclient.data.l[2] = l2;
        message.xclient.data.l[3] = l3;
        message.xclient.data.l[4] = l4;
        XSendEvent(display, source, False, NoEventMask, &message);
        XFlush(display);
    }

    void Run(const std::string& displayName, int x, int y, int width, int height, std::promise<Window>& ready)
    {
        Display* display = XOpenDisplay(displayName.c_str());
        if (display == nullptr) {
            ready.set_value(0);
            return;
        }
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True; // placed where asked, window manager or not
        m_own = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect, &attributes);
        const long version = m_behaviour.version;
        XChangeProperty(display, m_own, XInternAtom(display, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        if (m_behaviour.proxy != 0)
            XChangeProperty(display, m_own, XInternAtom(display, "XdndProxy", False), XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&m_behaviour.proxy), 1);
        XMapRaised(display, m_own);
        // As in the client, the window and its Xdnd properties must be known to the server before
        // the test learns the id.
        XSync(display, False);
        ready.set_value(m_own);
        const Atom copy = XInternAtom(display, "XdndActionCopy", False);
        const Atom property = XInternAtom(display, "CORVEL_TEST_DROP", False);
        // Kept across events: the SelectionNotify that follows a drop doesn't name the source, so
        // XdndFinished goes to the one from the last client message.
        Window source = 0;
        while (!m_stop) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == SelectionNotify) {
                    std::string bytes;
                    // None means the owner refused the conversion. The bytes stay empty, "data 0"
                    // is logged and the finish message reports failure.
                    if (event.xselection.property != None) {
                        Atom type = None;
                        int format = 0;
                        unsigned long count = 0;
                        unsigned long left = 0;
                        unsigned char* data = nullptr;
                        // The length counts 32-bit units, so up to 4 MiB are read. Passing True
                        // deletes the property once it has been read to its end.
                        XGetWindowProperty(display, m_own, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                           &count, &left, &data);
                        if (data != nullptr) {
                            bytes.assign(reinterpret_cast<const char*>(data), count);
                            XFree(data);
                        }
                    }
                    {
                        // Stored before the "data" line is logged, so a test that sees the line
                        // gets the bytes from GetData.
                        std::lock_guard lock(m_lock);
                        m_data = bytes;
                    }
                    Log("data " + std::to_string(bytes.size()));
                    // Bit 0 of the first value reports success, with the copy action beside it; an
                    // empty drop sends 0 and None.
                    if (m_behaviour.finish)
                        Send(display, source, "XdndFinished", bytes.empty() ? 0 : 1, bytes.empty() ? None : static_cast<long>(copy), 0, 0);
                    continue;
                }
                if (event.type != ClientMessage)
                    continue;
                const XClientMessageEvent& message = event.xclient;
                const std::string type = Name(display, message.message_type);
                source = static_cast<Window>(message.data.l[0]);
                if (type == "XdndEnter") {
                    std::string types;
                    // Bit 0 says that the source offers more than three types and lists them in
                    // its XdndTypeList property; otherwise up to three stand in l[2] to l[4]. With
                    // l[1] = 0x05000001 the list is read and the line starts "enter v5".
                    if ((message.data.l[1] & 1) != 0) {
                        Atom actual = None;
                        int format = 0;
                        unsigned long count = 0;
                        unsigned long left = 0;
                        unsigned char* data = nullptr;
                        XGetWindowProperty(display, source, XInternAtom(display, "XdndTypeList", False), 0, 64, False, XA_ATOM,
                                           &actual, &format, &count, &left, &data);
                        // Format 32 items come back from Xlib as longs, the width of Atom, so the
                        // data can be indexed as atoms.
                        for (unsigned long i = 0; data != nullptr && i < count; ++i)
                            types += Name(display, reinterpret_cast<Atom*>(data)[i]) + " ";
                        if (data != nullptr)
                            XFree(data);
                    } else {
                        for (int i = 2; i < 5; ++i)
                            if (message.data.l[i] != None)
                                types += Name(display, static_cast<Atom>(message.data.l[i])) + " ";
                    }
                    Log("enter v" + std::to_string((message.data.l[1] >> 24) & 0xFF) + " " + types);
                } else if (type == "XdndPosition") {
                    // Root coordinates share one value, x in the high 16 bits and y in the low:
                    // 0x00640032 logs "position 100,50".
                    const long packed = message.data.l[2];
                    Log("position " + std::to_string((packed >> 16) & 0xFFFF) + "," + std::to_string(packed & 0xFFFF) + " " +
                        Name(display, static_cast<Atom>(message.data.l[4])));
                    // Bit 0 accepts and bit 1 asks for further positions, so the defaults send 3
                    // and a refusal sends 2. A quiet, accepting target of 200 by 80 at (100, 50)
                    // sends 1 with the rectangle 0x00640032, 0x00C80050, inside which the source
                    // may stop sending positions.
                    Send(display, source, "XdndStatus", (m_behaviour.accept ? 1 : 0) | (m_behaviour.quiet ? 0 : 2),
                         m_behaviour.quiet ? (static_cast<long>(x) << 16) | y : 0,
                         m_behaviour.quiet ? (static_cast<long>(width) << 16) | height : 0,
                         m_behaviour.accept ? static_cast<long>(copy) : None);
                } else if (type == "XdndLeave") {
                    Log("leave");
                } else if (type == "XdndDrop") {
                    Log("drop");
                    // Only asks for the data; it arrives later as the SelectionNotify handled at
                    // the top of the loop. The drop's own timestamp is passed on so that the owner
                    // can match the request to this drag.
                    XConvertSelection(display, XInternAtom(display, "XdndSelection", False),
                                      XInternAtom(display, m_behaviour.dataType.c_str(), False), property, m_own,
                                      static_cast<Time>(message.data.l[2]));
                    XFlush(display);
                }
            }
            pollfd wake{ConnectionNumber(display), POLLIN, 0};
            poll(&wake, 1, 10);
        }
        XCloseDisplay(display);
    }

    CBehaviour m_behaviour;
    Corvel::Platform::WindowHandle m_waker;
    std::thread m_thread;
    Window m_window = 0; // the test's copy
    Window m_own = 0;    // the thread's
    std::atomic<bool> m_stop{false};
    // Guards m_log and m_data; m_behaviour is set before the thread starts and only read
    // afterwards.
    std::mutex m_lock;
    std::vector<std::string> m_log;
    std::string m_data;
};

} // namespace CorvelTest
