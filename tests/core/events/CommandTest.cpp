/*
 * Tests the command objects that bind a target to a member or function, the variants with
 * arguments, results and posting to a thread, and the vector classes used alongside them. Commands
 * run through the plain command interface where possible, and the target's log shows which members
 * ran and in what order. A recording invoker holds posted commands until the test runs them. The
 * vector tests check that adapters are live views of their source, while value vectors keep text
 * copies and counted references.
 */
#include "core/events/AsyncCommand.h"
#include "core/events/Command.h"
#include "core/events/Events.h"
#include "core/containers/ValueVector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Corvel::Core;

namespace {

class IVirtualBase {
public:
    virtual void Ping() = 0;
    virtual ~IVirtualBase() = default;
};

class CTarget : public virtual IVirtualBase {
public:
    void Ping() override { log += "ping;"; }
    void Peek() const { log += "peek;"; }
    void Take(int value) { log += "take" + std::to_string(value) + ";"; }
    void Show(const std::string& text) const { log += "show" + text + ";"; }
    void Text(const char* text) { log += std::string("text:") + text + ";"; }
    bool Check() { return true; }
    bool Accept(int value) { return value > 0; }
    // Static, so the command has to pass the target as an argument instead of calling it as a
    // member. It only logs and deletes nothing.
    static void Free(CTarget* target) { target->log += "free;"; }
    // Mutable so that the const members can log as well.
    mutable std::string log;
};

} // namespace

TEST(Command, BindsMembersConstMembersAndFunctions)
{
    CTarget target;
    TCommand<CTarget> ping(&target, &CTarget::Ping);
    TCommand<CTarget> peek(&target, &CTarget::Peek);
    TCommand<CTarget> free(&target, &CTarget::Free);
    // C++ does not convert a pointer to a member of a virtual base into one of the derived class.
    // The command is therefore typed on the base, and the target's address converts to it.
    TCommand<IVirtualBase> throughBase(&target, &IVirtualBase::Ping);
    TConstCommand<CTarget> constPeek(&target, &CTarget::Peek);
    ICommand* commands[] = {&ping, &peek, &free, &throughBase, &constPeek};
    for (ICommand* command : commands)
        command->Execute();
    EXPECT_EQ(target.log, "ping;peek;free;ping;peek;");
}

TEST(Command, ArgumentAndReturnCommands)
{
    CTarget target;
    TArgCommand<CTarget, int> take(&target, &CTarget::Take);
    take.Execute(4);
    TConstArgCommand<CTarget, const std::string&> show(&target, &CTarget::Show);
    show.Execute("x");
    TReturnCommand<CTarget, bool> check(&target, &CTarget::Check);
    TArgReturnCommand<CTarget, bool, int> accept(&target, &CTarget::Accept);
    EXPECT_TRUE(check.Execute());
    EXPECT_FALSE(accept.Execute(-1));
    EXPECT_EQ(target.log, "take4;showx;");
}

namespace {

// Keeps what is posted to it, to run when the test says.
class CPostRecorder : public Corvel::System::IThreadInvoker {
public:
    // Runs the command at once and deletes it if it was handed over, so the caller must not touch
    // an owned command afterwards.
    bool Invoke(ICommand* command, bool owned) override
    {
        command->Execute();
        if (owned)
            delete command;
        return true;
    }
    bool InvokeAsync(ICommand* command, bool owned) override
    {
        posts.push_back({command, owned});
        return true;
    }
    // Claims to be on the right thread, which would allow a direct call; the test shows that the
    // command is posted all the same.
    bool IsCurrentThread() const override { return true; }

    struct SPost {
        ICommand* command;
        bool owned;
    };
    std::vector<SPost> posts;
};

} // namespace

TEST(Command, AsyncCommandPostsItsMemberWithoutHandingItOver)
{
    CTarget target;
    CPostRecorder invoker;
    TAsyncCommand<IVirtualBase> command(&invoker, &target, &IVirtualBase::Ping);

    // Also on the invoker's own thread the member never runs inside Execute.
    command.Execute();
    command.Execute();
    EXPECT_EQ(target.log, "");
    ASSERT_EQ(invoker.posts.size(), 2u);
    for (const CPostRecorder::SPost& post : invoker.posts) {
        EXPECT_FALSE(post.owned);
        // Both posts point at the one command held inside the asynchronous command. It is not
        // handed over, so the outer command has to live until the posts have run.
        EXPECT_EQ(post.command, &command.GetInnerCommand());
        post.command->Execute();
    }
    EXPECT_EQ(target.log, "ping;ping;");

    // Without an invoker there is nowhere to post, so Execute calls the member directly.
    TAsyncCommand<IVirtualBase> direct(nullptr, &target, &IVirtualBase::Ping);
    direct.Execute();
    EXPECT_EQ(target.log, "ping;ping;ping;");
}

TEST(Command, WrapperStoresTheArgumentAndFreesAnOwnedText)
{
    CTarget target;
    TArgCommandWrapper<TArgCommand<CTarget, int>> wrapped(&target, &CTarget::Take, 9);
    ICommand& command = wrapped;
    command.Execute();
    // The stored argument is not used up by a run, so the second one also passes 9.
    command.Execute();
    EXPECT_EQ(target.log, "take9;take9;");

    // Two letters and the terminator. The true below hands the array to the wrapper, so the test
    // must not delete it.
    char* text = new char[3];
    std::strcpy(text, "hi");
    auto* owning = new TArgCommandWrapper<TArgCommand<CTarget, const char*>>(
        TArgCommand<CTarget, const char*>(&target, &CTarget::Text), text, true);
    owning->Execute();
    delete owning; // frees the text with array delete (checked by ASan)
    EXPECT_EQ(target.log, "take9;take9;text:hi;");
}

namespace {

class IThing {
public:
    virtual int Id() const = 0;
    virtual ~IThing() = default;
};

struct CThing : IThing {
    explicit CThing(int id = 0) : id(id) {}
    int Id() const override { return id; }
    int id;
};

} // namespace

TEST(VectorAdapter, ViewsFollowTheArray)
{
    using namespace Corvel::Containers;
    Array<CThing> things;
    TVectorAdapter<CThing, IThing> all(things);
    // The tail starts at index 1 and runs to the end; the window starts at 1 and holds one item.
    // With ids 10, 11 and 12 the tail sees 11 and 12, and the window sees 11.
    TConstVectorAdapter<CThing, IThing> tail(things, 1);
    TConstVectorAdapter<CThing, IThing> window(things, 1, 1);
    EXPECT_EQ(all.GetCount(), 0);

    // The adapters were made while the array was empty, so they must look up its size and elements
    // on each call instead of keeping them.
    things.Resize(3);
    for (int i = 0; i < 3; ++i)
        things[i].id = 10 + i;
    EXPECT_EQ(all.GetCount(), 3);
    EXPECT_EQ(tail.GetCount(), 2);
    EXPECT_EQ(window.GetCount(), 1);
    EXPECT_EQ(all.GetItem(2)->Id(), 12);
    EXPECT_EQ(tail.GetItem(0)->Id(), 11);
    // Comparing addresses shows that the element itself is handed out, not a copy.
    EXPECT_EQ(window.GetItem(0), static_cast<const IThing*>(&things[1]));

    // Pointer elements are handed out themselves; another vector can be adapted too.
    CThing a(1), b(2);
    Array<CThing*> pointers;
    pointers.Resize(2);
    pointers[0] = &a;
    pointers[1] = &b;
    TVectorAdapter<CThing*, IThing> byPointer(pointers);
    EXPECT_EQ(byPointer.GetItem(1), &b);
    // An adapter on top of an adapter: skipping one entry makes its item 0 the second pointer, the
    // thing with id 2.
    TConstVectorAdapter<const IThing*, IThing, IConstVector<IThing>> ofVector(byPointer, 1);
    EXPECT_EQ(ofVector.GetCount(), 1);
    EXPECT_EQ(ofVector.GetItem(0)->Id(), 2);
}

TEST(ValueVector, StoresNumbersTextsAndSharedItems)
{
    using namespace Corvel::Containers;
    ValueVector<double> numbers(2);
    numbers.SetValue(1, 2.5);
    EXPECT_EQ(numbers.GetCount(), 2);
    EXPECT_EQ(numbers.GetValue(1), 2.5);

    ValueVector<const char*, CCharString> texts(1);
    char buffer[] = "abc";
    texts.SetValue(0, buffer);
    // The slot holds its own copy, so changing the source buffer afterwards must not show.
    buffer[0] = 'x';
    EXPECT_STREQ(texts.GetValue(0), "abc");

    int alive = 0;
    // Counts living objects through the reference, so the test can see when the last owner lets
    // go.
    struct CTracked : IThing {
        explicit CTracked(int& alive) : alive(alive) { ++alive; }
        ~CTracked() override { --alive; }
        int Id() const override { return 7; }
        int& alive;
    };
    using CItem = MTRefCountItem<const IThing&, OwnedPtr<const IThing>>;
    {
        ValueVector<IRefCountItem<const IThing&>&, RefCountItemPtr<const IThing&>> shared(2);
        auto* item = new CItem(new CTracked(alive));
        shared.SetValue(0, *item);
        shared.SetValue(1, *item);
        // One reference from creation and one per slot. Release brings it to 2 and shrinking the
        // vector to one slot brings it to 1; the last goes with the vector, which destroys the
        // tracked object.
        EXPECT_EQ(item->GetRefCount(), 3);
        item->Release(); // the vector's two slots keep it
        EXPECT_EQ(shared.GetValue(1).Get().Id(), 7);
        shared.Resize(1, true);
        EXPECT_EQ(item->GetRefCount(), 1);
    }
    EXPECT_EQ(alive, 0);

    CThing thing(4);
    // Stores plain addresses but hands out references; the thing stays owned by the test.
    TPointersValueVector<const IThing&, IThing> pointers(1);
    pointers.SetItem(0, &thing);
    EXPECT_EQ(pointers.GetValue(0).Id(), 4);
}
