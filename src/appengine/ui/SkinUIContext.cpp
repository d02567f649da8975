/*
 * Holds back the work of opening a skin's windows until its list is executed, and merges the
 * gestures of many controls into one. Entries stay in the list after they succeed, marked as
 * opened, so repeated runs only retry what failed until the marks are reset. The capture part
 * listens to its sources' begin and end events and keeps one shared count of open gestures.
 */
#include "appengine/ui/SkinUIContext.h"

#include <algorithm>

namespace Corvel::AppEngine {

void CWidgetOpenList::AddOpenCommand(Core::TIReturnCommand<bool>* command)
{
    if (command)
        m_entries.push_back(CEntry{std::unique_ptr<Core::TIReturnCommand<bool>>(command), nullptr, false});
}

void CWidgetOpenList::AddChildList(ISkinWidgetOpenList* child)
{
    // A list nested in itself would recurse without end in Execute, ResetOpened and SetEnabled.
    if (!child || child == this)
        return;
    m_entries.push_back(CEntry{nullptr, child, false});
    if (m_enabled)
        m_entries.back().opened = child->Execute();
}

void CWidgetOpenList::RemoveChildList(ISkinWidgetOpenList* child)
{
    // Command entries have a null child, so without the command test a null argument would delete
    // them.
    std::erase_if(m_entries, [child](const CEntry& entry) { return !entry.command && entry.child == child; });
}

void CWidgetOpenList::ResetOpened()
{
    for (CEntry& entry : m_entries) {
        entry.opened = false;
        if (entry.child)
            entry.child->ResetOpened();
    }
}

void CWidgetOpenList::SetEnabled(bool enabled)
{
    // Enabling runs nothing by itself; pending entries wait for the next Execute or ExecuteNext.
    m_enabled = enabled;
    for (CEntry& entry : m_entries)
        if (entry.child)
            entry.child->SetEnabled(enabled);
}

bool CWidgetOpenList::Run(CEntry& entry)
{
    if (entry.command)
        entry.opened = entry.command->Execute();
    else if (entry.child)
        entry.opened = entry.child->Execute();
    return entry.opened;
}

bool CWidgetOpenList::Execute()
{
    if (!m_enabled)
        return false;
    // A failure does not stop the later entries: if the second of three fails, all three run, the
    // result is false, and the next call runs only the second.
    bool result = true;
    // By index: an open command may add entries (a window's content queued as it opens).
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].opened)
            result = Run(m_entries[i]) && result;
    return result;
}

bool CWidgetOpenList::ExecuteNext()
{
    if (!m_enabled)
        return false;
    // Unlike Execute, an entry that keeps failing holds back those after it.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].opened)
            return Run(m_entries[i]);
    return true;
}

CSkinCaptures::CSkinCaptures()
    : m_beginListener(this, &CSkinCaptures::OnSourceBegin), m_endListener(this, &CSkinCaptures::OnSourceEnd)
{
}

CSkinCaptures::~CSkinCaptures()
{
    for (const Core::IConstCapture* source : m_sources) {
        source->GetBeginCaptureEventProvider().RemoveListener(&m_beginListener);
        source->GetEndCaptureEventProvider().RemoveListener(&m_endListener);
    }
}

void CSkinCaptures::Add(const Core::IConstCapture& source)
{
    m_sources.push_back(&source);
    source.GetBeginCaptureEventProvider().AddListener(m_beginListener);
    source.GetEndCaptureEventProvider().AddListener(m_endListener);
}

void CSkinCaptures::Remove(const Core::IConstCapture& source)
{
    const auto end = std::remove(m_sources.begin(), m_sources.end(), &source);
    if (end == m_sources.end())
        return;
    m_sources.erase(end, m_sources.end());
    source.GetBeginCaptureEventProvider().RemoveListener(&m_beginListener);
    source.GetEndCaptureEventProvider().RemoveListener(&m_endListener);
}

void CSkinCaptures::OnSourceBegin()
{
    if (++m_count == 1)
        m_begin.Notify();
}

void CSkinCaptures::OnSourceEnd()
{
    // An end can arrive after ResetCount; a count of -1 would make the next begin reach 0 and go
    // unannounced.
    if (m_count == 0)
        return;
    if (--m_count == 0)
        m_end.Notify();
}

} // namespace Corvel::AppEngine
