/*
 * Moves the default mark between buttons by listening to their focus events. Registration in
 * SetDefaultButton attaches a focus command, and also a deletion command when the button is a
 * CWidgetRoot; the focus command calls SetDefaultButton again, and the deletion command calls
 * Forget. The manager owns the commands and must detach them from the providers before they are
 * destroyed.
 */
#include "gui/controls/DefaultButtonManager.h"

#include "gui/widgets/NativeWidget.h"

#include <algorithm>

namespace Corvel::GUI {

CDefaultButtonManager::~CDefaultButtonManager() { Clear(); }

void CDefaultButtonManager::SetDefaultButton(IButton* button)
{
    if (button != nullptr) {
        const bool registered =
            std::any_of(m_entries.begin(), m_entries.end(), [button](const CEntry& entry) { return entry.button == button; });
        if (!registered) {
            CEntry entry{button, std::make_unique<CButtonFocusCommand>(*this, *button),
                         &button->GetFocusChangedEventProvider(), nullptr, nullptr};
            entry.focusProvider->AddListener(entry.focusListener.get());
            // Only a button that is also a widget root can announce its deletion; for others both
            // deletion fields stay null, which Clear checks before it detaches.
            if (auto* root = dynamic_cast<CWidgetRoot*>(button)) {
                entry.deletionListener = std::make_unique<CButtonDeletionCommand>(*this, *button);
                entry.deletionProvider = &root->GetDeletionEventProvider();
                entry.deletionProvider->AddListener(entry.deletionListener.get());
            }
            m_entries.push_back(std::move(entry));
        }
        if (m_default != nullptr && m_default != button)
            m_default->SetDefault(false);
        button->SetDefault(true);
    }
    // Null comes straight here: the registrations remain, so a later focus change can name a
    // default button again.
    m_default = button;
}

void CDefaultButtonManager::Clear()
{
    for (CEntry& entry : m_entries) {
        entry.focusProvider->RemoveListener(entry.focusListener.get());
        if (entry.deletionProvider != nullptr)
            entry.deletionProvider->RemoveListener(entry.deletionListener.get());
    }
    m_entries.clear();
}

void CDefaultButtonManager::Forget(IButton& button)
{
    if (m_default == &button)
        m_default = nullptr;
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [&button](const CEntry& entry) { return entry.button == &button; });
    if (found == m_entries.end())
        return;
    // The button is being deleted: its providers still exist, the derived parts do not.
    found->focusProvider->RemoveListener(found->focusListener.get());
    // Needs no null check, since only the deletion command calls Forget and it is created together
    // with its provider.
    found->deletionProvider->RemoveListener(found->deletionListener.get());
    m_retired.push_back(std::move(found->deletionListener)); // it is the command running now
    m_entries.erase(found);
}

} // namespace Corvel::GUI
