#include "appengine/ui/SkinUIContext.h"

#include <algorithm>

namespace Corvel::AppEngine {

void CWidgetOpenList::AddOpenCommand(Core::TIReturnCommand<bool>* command)
{
    if (command)
        m_commands.push_back(CEntry{std::unique_ptr<Core::TIReturnCommand<bool>>(command), false});
}

void CWidgetOpenList::ResetOpened()
{
    for (CEntry& entry : m_commands)
        entry.opened = false;
}

bool CWidgetOpenList::Execute()
{
    if (!m_enabled)
        return true;
    bool result = true;
    for (CEntry& entry : m_commands) {
        if (!entry.opened)
            entry.opened = entry.command->Execute();
        result = entry.opened && result;
    }
    return result;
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
    if (m_count == 0)
        return;
    if (--m_count == 0)
        m_end.Notify();
}

} // namespace Corvel::AppEngine
