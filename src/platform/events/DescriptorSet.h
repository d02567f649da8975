#pragma once

// Descriptors watched for reading behind one descriptor of their own, which is readable while any
// of them is: a loop that polls only that one (a host's run loop, say) wakes for all of them.
// Level-triggered: a member stays reported until it is read or taken out. The thread that owns
// the set changes and reads it.

#include <vector>

namespace Corvel::Platform {

class CDescriptorSet {
public:
    CDescriptorSet();
    ~CDescriptorSet();
    CDescriptorSet(const CDescriptorSet&) = delete;
    CDescriptorSet& operator=(const CDescriptorSet&) = delete;

    // -1 when the system gave none; Add then fails.
    int GetFd() const { return m_fd; }
    // False when the descriptor is invalid, in the set already or refused by the system.
    bool Add(int fd);
    // A descriptor closed already left the set by itself: no error.
    void Remove(int fd);
    // The members readable now (hung up or failed ones too, so that their owner hears of it),
    // without waiting; at most maxCount.
    std::vector<int> CollectReady(int maxCount) const;

private:
    int m_fd = -1;
};

} // namespace Corvel::Platform
