#pragma once

// The button that Enter clicks in a window. Every registered button becomes the default one
// whenever its focus changes, so the last button to gain or lose the focus is the default.

#include "core/events/Command.h"
#include "gui/widgets/Widget.h"

#include <memory>
#include <vector>

namespace Corvel::GUI {

class IButton : public virtual IWidget {
public:
    virtual void SetDefault(bool isDefault) = 0;
    virtual void Click() = 0;
};

class CDefaultButtonManager {
public:
    CDefaultButtonManager() = default;
    ~CDefaultButtonManager();
    CDefaultButtonManager(const CDefaultButtonManager&) = delete;
    CDefaultButtonManager& operator=(const CDefaultButtonManager&) = delete;

    // Registers the button on first use; the previous default button hears SetDefault(false),
    // this one SetDefault(true). Null forgets the default button without calling it.
    void SetDefaultButton(IButton* button);
    IButton* GetDefaultButton() const { return m_default; }
    // Unregisters every button.
    void Clear();
    std::size_t CountButtons() const { return m_entries.size(); }

private:
    class CButtonFocusCommand : public Core::ICommand {
    public:
        CButtonFocusCommand(CDefaultButtonManager& manager, IButton& button) : m_manager(manager), m_button(button) {}
        void Execute() override { m_manager.SetDefaultButton(&m_button); }

    private:
        CDefaultButtonManager& m_manager;
        IButton& m_button;
    };
    // A button deleted before its window leaves the manager instead of being called later.
    class CButtonDeletionCommand : public Core::ICommand {
    public:
        CButtonDeletionCommand(CDefaultButtonManager& manager, IButton& button) : m_manager(manager), m_button(button) {}
        void Execute() override { m_manager.Forget(m_button); }

    private:
        CDefaultButtonManager& m_manager;
        IButton& m_button;
    };
    struct CEntry {
        IButton* button;
        std::unique_ptr<CButtonFocusCommand> focusListener;
        Core::IEventProvider* focusProvider;
        std::unique_ptr<CButtonDeletionCommand> deletionListener;
        Core::IEventProvider* deletionProvider;
    };

    void Forget(IButton& button);

    IButton* m_default = nullptr;
    std::vector<CEntry> m_entries;
    // Listeners that were running when their button went; deleted with the manager.
    std::vector<std::unique_ptr<Core::ICommand>> m_retired;
};

} // namespace Corvel::GUI
