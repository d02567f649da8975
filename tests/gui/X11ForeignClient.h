#pragma once

// Another X program inside the test process: a connection of its own on a thread of its own that
// owns a selection (CLIPBOARD, or XdndSelection as a drag source does), answers requests for it
// with fixed bytes per target, and keeps the client messages its window receives (a drag source's
// XdndStatus and XdndFinished). Each message wakes the test's loop through a window message.
// With a part size, bytes longer than it go in parts (INCR), announced with the size given (the
// true one when negative), as a program that lies about it might. Stop closes the connection, so
// its window vanishes as when a program quits.

#include "gui/WindowTable.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CorvelTest {

class CX11ForeignClient {
public:
    CX11ForeignClient(const std::string& displayName, const char* selection, std::map<std::string, std::string> data,
                      Corvel::Platform::WindowHandle waker, std::size_t partBytes = 0, long announced = -1)
        : m_data(std::move(data)), m_partBytes(partBytes), m_announced(announced), m_waker(waker)
    {
        std::promise<Window> ready;
        std::future<Window> window = ready.get_future();
        m_thread = std::thread([this, displayName, name = std::string(selection), ready = std::move(ready)]() mutable {
            Run(displayName, name, ready);
        });
        m_window = window.get();
    }
    ~CX11ForeignClient() { Stop(); }
    CX11ForeignClient(const CX11ForeignClient&) = delete;
    CX11ForeignClient& operator=(const CX11ForeignClient&) = delete;

    // 0 when the connection could not be made.
    Window GetWindow() const { return m_window; }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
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
        XSync(display, False);
        ready.set_value(window);
        while (!m_stop) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == SelectionRequest)
                    Answer(display, event.xselectionrequest);
                if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete)
                    SendPart(display, event.xproperty);
                if (event.type == ClientMessage) {
                    {
                        std::lock_guard lock(m_lock);
                        m_messages.push_back(event.xclient);
                    }
                    Corvel::GUI::Windows::PostMessage(m_waker, Corvel::GUI::Windows::Messages::kApp, 0, 0);
                }
            }
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            poll(&ready, 1, 10);
        }
        XCloseDisplay(display);
    }

    void Answer(Display* display, const XSelectionRequestEvent& request)
    {
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.time = request.time;
        answer.property = None;
        char* name = XGetAtomName(display, request.target);
        if (const auto found = m_data.find(name != nullptr ? name : "");
            found != m_data.end() && m_partBytes > 0 && found->second.size() > m_partBytes) {
            XSelectInput(display, request.requestor, PropertyChangeMask);
            const long size = m_announced >= 0 ? m_announced : static_cast<long>(found->second.size());
            XChangeProperty(display, request.requestor, request.property, XInternAtom(display, "INCR", False), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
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
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
        XFlush(display);
    }

    void SendPart(Display* display, const XPropertyEvent& event)
    {
        if (m_transfer.bytes == nullptr || event.window != m_transfer.requestor || event.atom != m_transfer.property)
            return;
        const std::size_t part = std::min(m_partBytes, m_transfer.bytes->size() - m_transfer.offset);
        XChangeProperty(display, m_transfer.requestor, m_transfer.property, m_transfer.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(m_transfer.bytes->data() + m_transfer.offset),
                        static_cast<int>(part));
        m_transfer.offset += part;
        if (part == 0)
            m_transfer = {};
        XFlush(display);
    }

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
    std::mutex m_lock;
    std::vector<XClientMessageEvent> m_messages;
};

} // namespace CorvelTest
