/*
 * Tests how event providers walk their listeners, above all when a listener changes the list,
 * notifies again or throws in the middle of a walk. Probes append their name to a shared log and
 * then run an action set by the test, so the log string shows the order of calls. Providers
 * without an argument and those with one are tested separately because they differ: after a nested
 * notification the first kind ends its outer walk, while the second goes on. The tests in between
 * cover helpers that relay events or tie a registration to a scope.
 */
#include "core/events/Events.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Corvel::Core;
using Corvel::CoreUtilities::CCallbackHelper;
using Corvel::CoreUtilities::CEventProviderMux;

namespace {

// A listener that records its name in a shared log, then runs an optional action.
class CProbe : public ICommand {
public:
    CProbe(std::string name, std::string& log) : m_name(std::move(name)), m_log(log) {}
    void Execute() override
    {
        // Logged before the action runs, so whatever a nested walk adds comes after this name.
        m_log += m_name;
        ++runs;
        if (action)
            action();
    }
    std::function<void()> action;
    int runs = 0;

private:
    std::string m_name;
    std::string& m_log;
};

// Reports its destruction through a flag owned by the test, since the object cannot be asked once
// it is gone.
class CDeathProbe : public ICommand {
public:
    explicit CDeathProbe(bool& deleted) : m_deleted(deleted) {}
    ~CDeathProbe() override { m_deleted = true; }
    void Execute() override {}

private:
    bool& m_deleted;
};

// The log is declared before the probes because they take a reference to it.
struct EventProviderFixture : ::testing::Test {
    std::string log;
    CEventProvider provider;
    CProbe a{"A", log}, b{"B", log}, c{"C", log}, d{"D", log};

    void AddAll()
    {
        provider.AddListener(a);
        provider.AddListener(&b);
        provider.AddListener(c);
    }
};

} // namespace

TEST_F(EventProviderFixture, RunsListenersOnceInOrderOfAddition)
{
    AddAll();
    provider.Notify();
    EXPECT_EQ(log, "ABC");
    // The cast chooses the pointer overload. A null listener is ignored, so the count stays at 3.
    provider.AddListener(static_cast<ICommand*>(nullptr));
    EXPECT_EQ(provider.GetListenersCount(), 3);
}

TEST_F(EventProviderFixture, NestedNotifySkipsTheBusyListenerAndEndsTheOuterWalk)
{
    AddAll();
    b.action = [&] { provider.Notify(); };
    provider.Notify();
    // A, B starts, nested: A and C (B busy); the outer walk then ends, C ran once.
    EXPECT_EQ(log, "ABAC");
    EXPECT_EQ(c.runs, 1);
    log.clear();
    b.action = nullptr;
    provider.Notify();
    EXPECT_EQ(log, "ABC") << "busy flags are cleared after the nested walk";
}

TEST_F(EventProviderFixture, ListenerRemovingItselfIsNotRunAgainAndWalkGoesOn)
{
    AddAll();
    // B's entry goes away while B is still running. The walk must find its way on to C, and the
    // next Notify gives only "AC".
    b.action = [&] { provider.RemoveListener(&b); };
    provider.Notify();
    EXPECT_EQ(log, "ABC");
    log.clear();
    provider.Notify();
    EXPECT_EQ(log, "AC");
}

TEST_F(EventProviderFixture, ListenerRemovingTheNextOneSkipsIt)
{
    AddAll();
    provider.AddListener(d);
    b.action = [&] {
        // This form of removal takes the pointer by reference and sets it to null when it destroys
        // the listener, so it needs a variable. With false, C stays alive and is only taken off
        // the list.
        ICommand* next = &c;
        provider.RemoveListener(next, false);
    };
    provider.Notify();
    EXPECT_EQ(log, "ABD");
}

TEST_F(EventProviderFixture, ListenerRemovingAnEarlierOneKeepsTheWalk)
{
    AddAll();
    // An entry the walk has already passed disappears, which must neither skip nor repeat a
    // listener.
    c.action = [&] { provider.RemoveListener(&a); };
    provider.Notify();
    EXPECT_EQ(log, "ABC");
    EXPECT_EQ(provider.GetListenersCount(), 2);
}

TEST_F(EventProviderFixture, ListenerAddedDuringWalkIsReachedUnlessAddedByTheLast)
{
    AddAll();
    a.action = [&] {
        // D joins behind C while A is running, so the walk still meets it: "ABCD".
        provider.AddListener(d);
        a.action = nullptr;
    };
    provider.Notify();
    EXPECT_EQ(log, "ABCD");

    log.clear();
    CEventProvider other;
    CProbe last("L", log), added("N", log);
    last.action = [&] {
        other.AddListener(added);
        // Cleared so that the second Notify does not add another entry.
        last.action = nullptr;
    };
    other.AddListener(last);
    other.Notify();
    // The listener was added by the last one in the list, so this walk ends without it; the next
    // one gives "L" and then "N".
    EXPECT_EQ(log, "L");
    other.Notify();
    EXPECT_EQ(log, "LLN");
}

TEST_F(EventProviderFixture, OuterRunningListenerRemovedInNestedWalkIsNotTouched)
{
    // B notifies again; in the nested walk C removes B, whose entry the outer walk still runs.
    AddAll();
    b.action = [&] {
        b.action = nullptr;
        provider.Notify();
    };
    c.action = [&] { provider.RemoveListener(&b); };
    provider.Notify();
    // A and B run, then A and C in the nested walk. The outer walk ends after that, so C is not
    // run twice and B's removed entry is not used again.
    EXPECT_EQ(log, "ABAC");
    log.clear();
    c.action = nullptr;
    provider.Notify();
    EXPECT_EQ(log, "AC");
}

TEST_F(EventProviderFixture, DisabledProviderRunsNothingAndDoesNotReplay)
{
    AddAll();
    provider.EnableNotifications(false);
    provider.Notify();
    EXPECT_EQ(log, "");
    provider.EnableNotifications(true);
    // The notification missed while disabled is dropped, not made up for on enabling.
    EXPECT_EQ(log, "");
    provider.Notify();
    EXPECT_EQ(log, "ABC");

    CEventProvider startsDisabled(false);
    startsDisabled.AddListener(d);
    startsDisabled.Notify();
    EXPECT_EQ(d.runs, 0);
}

TEST_F(EventProviderFixture, DuplicateListenerRunsTwiceAndTheTwoRemovalFormsDiffer)
{
    provider.AddListener(a);
    provider.AddListener(a);
    provider.Notify();
    EXPECT_EQ(log, "AA");

    ICommand* pointer = &a;
    // This form removes one of the two entries. The form that takes just an address, used below,
    // removes them all: the count goes from 2 straight to 0.
    provider.RemoveListener(pointer, false);
    EXPECT_EQ(pointer, &a);
    EXPECT_EQ(provider.GetListenersCount(), 1);

    provider.AddListener(a);
    provider.RemoveListener(&a);
    EXPECT_EQ(provider.GetListenersCount(), 0);
}

TEST_F(EventProviderFixture, RemoveWithDestroyDeletesEvenAnAbsentListener)
{
    bool deleted = false;
    ICommand* listener = new CDeathProbe(deleted);
    // The listener was not added here at all; destroying does not depend on finding it in the
    // list.
    provider.RemoveListener(listener, true);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(listener, nullptr);

    ICommand* none = nullptr;
    provider.RemoveListener(none, true); // nothing to do, no crash
}

TEST_F(EventProviderFixture, ListenerDestroyingItselfDuringWalk)
{
    bool deleted = false;
    ICommand* self = new CDeathProbe(deleted);
    provider.AddListener(a);
    provider.AddListener(self);
    provider.AddListener(c);
    // A deletes the second listener before the walk gets to it. The walk must go on to C without
    // touching the deleted object, hence "AC".
    a.action = [&] { provider.RemoveListener(self, true); };
    provider.Notify();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(log, "AC");
}

// Listeners register with the wrapper, so they stay registered while its source is exchanged.
TEST(EventProviderWrapper, RelaysTheCurrentSourceOnly)
{
    std::string log;
    CProbe probe("W", log);
    CEventProvider first, second;
    {
        CEventProviderWrapper wrapper;
        wrapper.AddListener(probe);
        wrapper.SetEventProvider(&first);
        first.Notify();
        EXPECT_EQ(log, "W");

        wrapper.SetEventProvider(&first);
        EXPECT_EQ(first.GetListenersCount(), 1) << "setting the same source leaves one relay";

        wrapper.SetEventProvider(&second);
        first.Notify();
        second.Notify();
        // Only the notification of the second source added a letter; the first one no longer has a
        // relay.
        EXPECT_EQ(log, "WW");
        EXPECT_EQ(first.GetListenersCount(), 0);

        wrapper.SetEventProvider(nullptr);
        second.Notify();
        EXPECT_EQ(log, "WW");
        // Attached once more so that the destructor has a source to detach from.
        wrapper.SetEventProvider(&second);
    }
    EXPECT_EQ(second.GetListenersCount(), 0) << "the destructor detaches from the source";
}

TEST(CallbackHelper, KeepsTheListenerRegisteredForItsLifetime)
{
    std::string log;
    CProbe probe("H", log);
    CEventProvider provider;
    {
        // The helper adds the probe when made and removes it at the end of the scope, so the
        // second Notify logs nothing.
        CCallbackHelper helper(provider, probe);
        provider.Notify();
    }
    provider.Notify();
    EXPECT_EQ(log, "H");
    EXPECT_EQ(provider.GetListenersCount(), 0);
}

TEST(EventProviderMux, NotifiesOnEitherSource)
{
    std::string log;
    CProbe probe("M", log);
    CEventProvider begin, end;
    {
        CEventProviderMux mux(begin, end);
        mux.AddListener(probe);
        begin.Notify();
        end.Notify();
        // One letter for each source. When the mux goes out of scope it must leave no listener
        // behind on either.
        EXPECT_EQ(log, "MM");
    }
    EXPECT_EQ(begin.GetListenersCount(), 0);
    EXPECT_EQ(end.GetListenersCount(), 0);
}

// ---- one-argument events

namespace {

// Logs the argument after the name, which tells apart the nested and the outer walk in the
// expected strings.
class CArgProbe : public TIArgCommand<int> {
public:
    CArgProbe(char name, std::string& log) : m_name(name), m_log(log) {}
    void Execute(int argument) override
    {
        m_log += m_name;
        m_log += std::to_string(argument);
        if (action)
            action(argument);
    }
    std::function<void(int)> action;

private:
    char m_name;
    std::string& m_log;
};

struct ArgEventProviderFixture : ::testing::Test {
    std::string log;
    TArgEventProvider<int> provider;
    CArgProbe a{'a', log}, b{'b', log}, c{'c', log};

    void AddAll()
    {
        provider.AddListener(a);
        provider.AddListener(&b);
        provider.AddListener(c);
    }
};

} // namespace

TEST_F(ArgEventProviderFixture, PassesTheArgumentInOrder)
{
    AddAll();
    provider.Notify(7);
    EXPECT_EQ(log, "a7b7c7");
    EXPECT_EQ(provider.GetListenersCount(), 3);
}

TEST_F(ArgEventProviderFixture, NestedNotifyIsIndependentAndOuterWalkContinues)
{
    AddAll();
    b.action = [&](int argument) {
        if (argument == 1)
            provider.Notify(2);
    };
    provider.Notify(1);
    // The nested walk skips b, which is still running, and gives "a2c2". The outer walk then goes
    // on to c, which therefore runs a second time with the outer argument.
    EXPECT_EQ(log, "a1b1a2c2c1");
}

TEST_F(ArgEventProviderFixture, RemovalDuringWalk)
{
    AddAll();
    b.action = [&](int) {
        // b removes the entry being run and the one the walk would visit next, so nothing remains
        // to be called after it.
        provider.RemoveListener(&b);
        provider.RemoveListener(&c);
    };
    provider.Notify(1);
    EXPECT_EQ(log, "a1b1");
    log.clear();
    provider.Notify(2);
    EXPECT_EQ(log, "a2");
}

TEST_F(ArgEventProviderFixture, NestedWalkRemovingTheOuterPositionKeepsBothWalksValid)
{
    AddAll();
    // The nested walk (inside b) removes c, the entry the outer walk visits next.
    b.action = [&](int argument) {
        if (argument == 1)
            provider.Notify(2);
    };
    a.action = [&](int argument) {
        if (argument == 2)
            provider.RemoveListener(&c);
    };
    provider.Notify(1);
    // In the nested walk a removes c and b is skipped as busy. The outer walk then has to notice
    // that its next entry is gone.
    EXPECT_EQ(log, "a1b1a2");
}

TEST_F(ArgEventProviderFixture, ListenerAddedByTheLastListenerIsReached)
{
    provider.AddListener(a);
    a.action = [&](int) {
        provider.AddListener(b);
        a.action = nullptr;
    };
    provider.Notify(3);
    // Unlike the provider without an argument, this one also reaches a listener added by the last
    // in the list, within the same walk.
    EXPECT_EQ(log, "a3b3");
}

TEST_F(ArgEventProviderFixture, RemoveWithDestroyRemovesEveryEntryAndDeletes)
{
    auto* owned = new CArgProbe('x', log);
    TIArgCommand<int>* pointer = owned;
    provider.AddListener(pointer);
    provider.AddListener(pointer);
    // Both entries have to go before the object is deleted, or the list would keep a dangling
    // pointer.
    provider.RemoveListener(pointer, true);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(provider.GetListenersCount(), 0);
}

TEST(ArgCommandRelay, ConstArgCommandForwardsToAnotherNotifier)
{
    std::string log;
    CArgProbe sink('s', log);
    TArgEventProvider<int> source, target;
    target.AddListener(sink);
    // Binds the target's Notify as a listener of the source, so the 5 travels from the source
    // through the relay and the target to the sink.
    TConstArgCommand<TIArgNotify<int>, int> relay(&target, &TIArgNotify<int>::Notify);
    source.AddListener(relay);
    source.Notify(5);
    EXPECT_EQ(log, "s5");
}

TEST_F(EventProviderFixture, ThrowingListenerLeavesTheProviderUsable)
{
    AddAll();
    // B logs its name before it throws, and C is not reached, hence "AB".
    b.action = [] { throw 1; };
    EXPECT_THROW(provider.Notify(), int);
    EXPECT_EQ(log, "AB");
    b.action = nullptr;
    provider.RemoveListener(&c); // would touch the dead walk if it were still registered
    provider.Notify();
    EXPECT_EQ(log, "ABAB") << "the thrower is not left busy";

    TArgEventProvider<int> args;
    CArgProbe thrower('t', log);
    thrower.action = [](int argument) {
        if (argument == 1)
            throw 1;
    };
    args.AddListener(thrower);
    EXPECT_THROW(args.Notify(1), int);
    // Removing and adding the listener after the exception must work on a list with no walk left
    // open; the next Notify then reaches it and logs "t2".
    args.RemoveListener(&thrower);
    args.AddListener(thrower);
    args.Notify(2);
    EXPECT_EQ(log, "ABABt1t2");
}
