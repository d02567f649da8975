/*
 * Follows reference-counted items, owning holders and shared singletons through their lives and
 * checks when the held object is deleted. CItem raises and lowers a counter that belongs to the
 * test, so each step can be compared with the number of objects alive. An item starts with one
 * reference and deletes its object on the last Release; RefCountItemPtr does that counting for its
 * copies. TOwnership instead has one holder with an ownership flag, and TSingletonInstance counts
 * the holders that use one common instance.
 */
#include "core/objects/Destroy.h"
#include "core/objects/Ownership.h"
#include "core/objects/RefCount.h"
#include "core/objects/Singleton.h"
#include "core/threads/CriticalSection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Corvel::Core;

namespace {

class IItem {
public:
    virtual int GetId() const = 0;
    // Returns a new object that the caller owns; TOwnershipWithClone copies through it.
    virtual IItem* Clone() const = 0;
    virtual ~IItem() = default;
};

class CItem : public IItem {
public:
    CItem(int id, int& alive) : m_id(id), m_alive(alive) { ++m_alive; }
    ~CItem() override { --m_alive; }
    int GetId() const override { return m_id; }
    IItem* Clone() const override { return new CItem(m_id, m_alive); }

private:
    int m_id;
    // Refers to a local of the test, which must be declared before the items and outlive them,
    // because the destructor still writes to it. Clones share the same counter.
    int& m_alive;
};

} // namespace

TEST(RefCountItem, LastReleaseDeletesTheOwnedObject)
{
    int alive = 0;
    // The first template argument is the type Get returns, the second the owner that deletes the
    // object. The count goes 1, 2, 1, 0, and the item deletes itself along with the object at 0,
    // so it must not be touched after the last Release.
    auto* item = new RefCountItem<const IItem&, OwnedPtr<const IItem>>(new CItem(7, alive));
    EXPECT_EQ(item->GetRefCount(), 1);
    EXPECT_EQ(item->Get().GetId(), 7);
    item->AddRef();
    item->Release();
    EXPECT_EQ(alive, 1);
    item->Release();
    EXPECT_EQ(alive, 0);
}

TEST(RefCountItem, PointerAndTextHandles)
{
    int alive = 0;
    auto* pointerItem = new MTRefCountItem<IItem*, OwnedPtr<IItem>>(new CItem(1, alive));
    EXPECT_EQ(pointerItem->Get()->GetId(), 1);
    pointerItem->Release();

    char* text = new char[3];
    std::strcpy(text, "hi");
    // The text was allocated with new[], so the owner has to be the array variant; OwnedPtr would
    // use the wrong form of delete.
    auto* textItem = new MTRefCountItem<const char*, OwnedArrayPtr<char>>(text);
    EXPECT_STREQ(textItem->Get(), "hi");
    textItem->Release(); // array delete, checked by ASan

    // An item made without an object holds null, and its release has nothing to delete.
    auto* empty = new MTRefCountItem<IItem*, OwnedPtr<IItem>>();
    EXPECT_EQ(empty->Get(), nullptr);
    empty->Release();
    EXPECT_EQ(alive, 0);
}

TEST(RefCountItemPtr, CopiesShareAndTheLastOneReleases)
{
    int alive = 0;
    {
        // The pointer takes over the reference the item was created with and adds none: the count
        // is 2, not 3, after the first copy.
        RefCountItemPtr<const IItem&> first(
            new MTRefCountItem<const IItem&, OwnedPtr<const IItem>>(new CItem(3, alive)));
        RefCountItemPtr<const IItem&> second = first;
        EXPECT_EQ(first.GetItem()->GetRefCount(), 2);
        RefCountItemPtr<const IItem&> third;
        third = second;
        // Assigning to itself must neither drop nor add a reference; the count stays at 3.
        third = third;
        EXPECT_EQ(first.GetItem()->GetRefCount(), 3);
        // Moving hands the reference over, so the count is unchanged and moved now stands in for
        // third.
        RefCountItemPtr<const IItem&> moved(std::move(third));
        EXPECT_EQ(first.GetItem()->GetRefCount(), 3);
        EXPECT_EQ(moved.Get().GetId(), 3);
        // Assigning an empty pointer gives up the old reference, 3 to 2. The remaining two, first
        // and moved, go at the end of the block and the item is deleted there.
        second = RefCountItemPtr<const IItem&>();
        EXPECT_EQ(first.GetItem()->GetRefCount(), 2);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

// Every item counts atomically: values that carry one are copied and dropped on any thread.
TEST(RefCountItemThreads, ConcurrentAddRefAndReleaseKeepTheCount)
{
    int alive = 0;
    auto* item = new RefCountItem<IItem*, OwnedPtr<IItem>>(new CItem(1, alive));
    constexpr int threads = 4, rounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Taken on the main thread before the worker starts. Taken inside the worker, it would not
        // be guaranteed to happen while another reference still holds the item.
        item->AddRef(); // each worker holds one reference and gives it back at the end
        workers.emplace_back([item] {
            for (int i = 0; i < rounds; ++i) {
                item->AddRef();
                item->Release();
            }
            item->Release();
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // 1 + 4 references taken above - 4 given back leaves the main thread's own. A lost update
    // among the 80000 pairs would show as another number or an early delete.
    EXPECT_EQ(item->GetRefCount(), 1);
    EXPECT_EQ(alive, 1);
    item->Release();
    EXPECT_EQ(alive, 0);
}

// The second argument of the constructor and of Set is the ownership flag. The number alive goes
// 2, 2, 1, 2 and finally 1, where the last one is borrowed, a stack object that must never be
// deleted by the holder.
TEST(Ownership, SetDeletesOnlyAnOwnedDifferentObject)
{
    int alive = 0;
    CItem borrowed(0, alive);
    {
        TOwnership<IItem> holder(new CItem(1, alive), 1);
        IItem* same = holder.Get();
        holder.Set(same, 1);
        EXPECT_EQ(alive, 2) << "setting the held object again keeps it";
        holder.Set(&borrowed, 0);
        EXPECT_EQ(alive, 1);
        holder.Set(new CItem(2, alive), 1);
        EXPECT_EQ(alive, 2) << "a borrowed object is never deleted";
        EXPECT_TRUE(holder.IsOwned());
        EXPECT_EQ(static_cast<IItem*>(holder.GetVoidPointer()), holder.Get());
    }
    EXPECT_EQ(alive, 1);

    // Without a flag the holder owns its object. Deleting it through IDestroy must run the full
    // destructor and free item 3 as well.
    TOwnership<IItem>* viaDestroy = new TOwnership<IItem>(new CItem(3, alive));
    delete static_cast<IDestroy*>(viaDestroy);
    EXPECT_EQ(alive, 1);
}

TEST(Ownership, DestructorLeavesTheHolderEmptyAndOwned)
{
    int alive = 0;
    TOwnership<IItem> holder(new CItem(1, alive), 0);
    IItem* object = holder.Get();
    // The holder did not own the object, so Reset only lets go of it and the test deletes it by
    // hand. The flag returns to 1 even though it was constructed as 0.
    holder.Reset();
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(holder.GetOwnership(), 1);
    EXPECT_EQ(alive, 1);
    delete object;
}

TEST(Ownership, CloneHolderCopiesByClone)
{
    int alive = 0;
    {
        TOwnershipWithClone<const IItem> original(new CItem(5, alive), 0);
        // The copy gets a clone of its own and therefore owns it, although the original does not
        // own its object. That one is deleted by hand at the end of the block.
        TOwnershipWithClone<const IItem> copy(original);
        EXPECT_NE(copy.Get(), original.Get());
        EXPECT_EQ(copy.Get()->GetId(), 5);
        EXPECT_TRUE(copy.IsOwned());
        TOwnershipWithClone<const IItem> empty;
        TOwnershipWithClone<const IItem> emptyCopy(empty);
        EXPECT_EQ(emptyCopy.Get(), nullptr);
        delete original.Get();
    }
    EXPECT_EQ(alive, 0);
}

TEST(DestroyAdapter, DestroysTheAdaptedObject)
{
    int alive = 0;
    IDestroy* adapter = new Corvel::CoreUtilities::TDestroyAdapter<IItem>(new CItem(1, alive));
    delete adapter;
    EXPECT_EQ(alive, 0);
    // An adapter around null can be deleted as well.
    delete new Corvel::CoreUtilities::TDestroyAdapter<IItem>(nullptr);
}

namespace {

// The counters are static, shared by the holders of both tags and never reset, so the expected
// numbers add up over the whole test.
struct CShared {
    CShared() { ++created; }
    ~CShared() { ++destroyed; }
    static inline int created = 0;
    static inline int destroyed = 0;
};
// Empty types that only make the template arguments differ; each tag gives a separate instance and
// a separate count of users.
struct CTagA {};
struct CTagB {};

// Fails to be made while refuse is set.
struct CRefusing {
    CRefusing()
    {
        if (refuse)
            throw std::runtime_error("no room");
    }
    static inline bool refuse = false;
};

} // namespace

TEST(SingletonInstance, FirstAcquireCreatesAndLastReleaseDestroys)
{
    using CHolderA = TSingletonInstance<CShared, CTagA, Corvel::System::CCriticalSection>;
    using CHolderB = TSingletonInstance<CShared, CTagB, Corvel::System::CCriticalSection>;
    {
        CHolderA first;
        EXPECT_EQ(CShared::created, 0) << "nothing before the first acquire";
        CShared* instance = first.Get();
        {
            CHolderA second;
            EXPECT_EQ(second.Acquire(), instance);
            // Acquiring twice through one holder counts as one use: the total is 2, one for first
            // and one for second.
            EXPECT_EQ(second.Acquire(), instance);
            EXPECT_EQ(CHolderA::GetUsersCount(), 2);
        }
        // The end of second gives back only its own use; first still keeps the instance alive.
        EXPECT_EQ(CShared::destroyed, 0);
        CHolderB other;
        EXPECT_NE(other.Get(), instance) << "another tag has its own instance";
    }
    EXPECT_EQ(CShared::created, 2);
    EXPECT_EQ(CShared::destroyed, 2);
    CHolderA again;
    again.Get();
    // The earlier instance was destroyed with its last holder, so this acquire creates a new one,
    // the third in total.
    EXPECT_EQ(CShared::created, 3);
}

// An instance that fails to be made counts no use and leaves the lock free for other threads.
TEST(SingletonInstance, AFailedCreationCountsNoUseAndFreesTheLock)
{
    using CHolder = TSingletonInstance<CRefusing, CTagA, Corvel::System::CCriticalSection>;
    CRefusing::refuse = true;
    {
        CHolder holder;
        EXPECT_THROW(holder.Acquire(), std::runtime_error);
        EXPECT_EQ(holder.GetAcquired(), nullptr);
        EXPECT_EQ(CHolder::GetUsersCount(), 0);
    }
    CRefusing::refuse = false;
    CRefusing* made = nullptr;
    // A lock left held by the failed creation would block this thread in Acquire. Trying again on
    // the same thread could hide that if the lock may be entered twice by its owner.
    std::thread other([&made] {
        CHolder holder;
        made = holder.Acquire();
    });
    other.join();
    // The instance is gone once the thread's holder is destroyed, so the pointer is only compared
    // and must not be dereferenced.
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(CHolder::GetUsersCount(), 0);
}
