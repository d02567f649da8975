#pragma once

// What a plug-in's script says while it runs, told on the console as it reaches the instance's DSP
// log (see CDSPLogWatch): an exception in reset() or in a parameter update is seen at once, not
// only in the editor's status line. A load's own lines are left out, but for the warnings of a
// load that succeeded with some: the plug-in reports a failed load on the console itself.

#include "vst3host/DSPLogWatch.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace Corvel::Tools::VST3Host {

class CScriptLogRelay {
public:
    // Before the first instance is made: the logs there are already are none of its business.
    void Start() { m_watch.TakeSnapshot(); }
    // A new instance was made: its log is a file of its own.
    void InstanceChanged() { m_lookForLog = true; }
    // Writes the lines that reached the log since the last call to err, each after "log: ".
    void Relay(std::ostream& err);

    // How often the command looks at the log while it waits.
    static constexpr int kPollMs = 200;

private:
    CDSPLogWatch m_watch;
    bool m_lookForLog = true;
    bool m_loading = false;
    std::vector<std::string> m_loadLines;
};

} // namespace Corvel::Tools::VST3Host
