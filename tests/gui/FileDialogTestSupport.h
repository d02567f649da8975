#pragma once

// The test's own loop standing for a host's while the file dialogs it started run: they return at
// once and answer from the queue once their program ended.

#include "gui/dialogs/FileDialogs.h"
#include "gui/windows/WindowTable.h"
#include "support/HangLimit.h"

namespace CorvelTest {

// Serves the queue until every file dialog of the thread answered; false when one was still open
// after the time.
inline bool WaitForFileDialogs(int timeoutMs = TestSupport::kHangLimitMs)
{
    return Corvel::GUI::Windows::RunMessagesUntil([] { return Corvel::GUI::Dialogs::CountOpenDialogPrograms() == 0; }, timeoutMs);
}

} // namespace CorvelTest
