/*
 * Pins when TValue and CEnable raise their change event, and who owns the text or object a value
 * holds. The tests attach a counter to the value's event provider and then store values, so the
 * count tells whether a store was taken as a change. The tests for text and objects also compare
 * pointers, to tell a copy from an object that was taken over. Shapes keep a shared count of
 * living instances, which must be back at zero once the value is gone.
 */
#include "core/events/Enable.h"
#include "core/events/MTEventProvider.h"
#include "core/events/Values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Corvel::Core;

namespace {

// A plain int is enough, as the stores and the checks happen on one thread.
class CCounter : public ICommand {
public:
    void Execute() override { ++runs; }
    int runs = 0;
};

// A cloneable object standing in for functions and property values.
class IClonableShape {
public:
    // Returns a new object that the caller owns.
    virtual IClonableShape* Clone() const = 0;
    virtual int GetSides() const = 0;
    // Virtual, so that a value holding the object by its base type can delete it.
    virtual ~IClonableShape() = default;
};

class CClonableShape : public IClonableShape {
public:
    explicit CClonableShape(int sides, int* alive = nullptr) : m_sides(sides), m_alive(alive)
    {
        if (m_alive)
            ++*m_alive;
    }
    ~CClonableShape() override
    {
        if (m_alive)
            --*m_alive;
    }
    // Goes through the counting constructor. The implicit copy constructor would not raise the
    // count, though the destructor would still lower it.
    IClonableShape* Clone() const override { return new CClonableShape(m_sides, m_alive); }
    int GetSides() const override { return m_sides; }

private:
    int m_sides;
    // Borrowed counter shared by an object and its clones; it must outlive them all. Null turns
    // counting off.
    int* m_alive;
};

// Equality rule given to TValue: two separate triangles count as the same value, whatever their
// addresses.
struct SameSides {
    bool operator()(const IClonableShape& a, const IClonableShape& b) const { return a.GetSides() == b.GetSides(); }
};

enum class EState { Off, On };

} // namespace

TEST(Value, DefaultBuiltValueNotifiesOnItsFirstStoreThenOnlyOnChange)
{
    TValue<double> value;
    CCounter counter;
    value.GetValueChangedEventProvider().AddListener(counter);
    value.SetValue(0.0);
    EXPECT_EQ(counter.runs, 1) << "the first store always counts as a change";
    value.SetValue(0.0);
    EXPECT_EQ(counter.runs, 1);
    value.SetValue(2.5);
    EXPECT_EQ(counter.runs, 2);
    EXPECT_EQ(value.GetValue(), 2.5);
}

TEST(Value, InitialValueCountsAsHeld)
{
    TValue<int, Corvel::System::CMTEventProvider> programChannel(-1);
    TValue<EState> state(EState::Off);
    // One counter listens to both values, so a count of 0 covers both stores.
    CCounter counter;
    programChannel.GetValueChangedEventProvider().AddListener(counter);
    state.GetValueChangedEventProvider().AddListener(counter);
    programChannel.SetValue(-1);
    state.SetValue(EState::Off);
    EXPECT_EQ(counter.runs, 0);
    state.SetValue(EState::On);
    EXPECT_EQ(counter.runs, 1);
    EXPECT_EQ(state.GetValue(), EState::On);
}

TEST(Value, TextIsCopiedAndComparedByBytes)
{
    TValue<const char*> text;
    CCounter counter;
    text.GetValueChangedEventProvider().AddListener(counter);
    EXPECT_EQ(text.GetValue(), nullptr);

    char buffer[] = "abc";
    text.SetValue(buffer);
    EXPECT_NE(text.GetValue(), buffer);
    // Changing the caller's buffer must not reach the held text, which is a copy.
    buffer[0] = 'x';
    EXPECT_STREQ(text.GetValue(), "abc");
    // Same bytes at another address: no change, so the count stays 1.
    text.SetValue("abc");
    EXPECT_EQ(counter.runs, 1);
    // Null can be stored like a text. Going from "abc" to null is a change; null over null is not.
    text.SetValue(nullptr);
    EXPECT_EQ(text.GetValue(), nullptr);
    EXPECT_EQ(counter.runs, 2);
    text.SetValue(nullptr);
    EXPECT_EQ(counter.runs, 2);
}

TEST(Value, TextTakenOwnedIsFreedWithTheValue)
{
    // ASan reports a leak or double free here if ownership goes wrong.
    TValue<const char*> text("first");
    CCounter counter;
    text.GetValueChangedEventProvider().AddListener(counter);
    char* owned = new char[4];
    std::strcpy(owned, "abc");
    // Passing true hands the new[] buffer over: the value keeps this very pointer and frees it, so
    // the test does not.
    text.SetOwnedValue(owned, true);
    EXPECT_EQ(text.GetValue(), owned);
    EXPECT_EQ(counter.runs, 1);
    // Storing the held pointer again must not free it, or the value would be left with dead text.
    text.SetOwnedValue(owned, true);
    EXPECT_EQ(counter.runs, 1) << "the same pointer is no change";
    static const char borrowed[] = "abc";
    // Passing false only lends the text, so the value must not free the static array. The owned
    // buffer it replaces still has to be freed.
    text.SetOwnedValue(borrowed, false);
    EXPECT_EQ(counter.runs, 1) << "equal text is no change, but the pointer is taken";
    EXPECT_EQ(text.GetValue(), borrowed);
}

TEST(Value, ObjectsAreClonedOrTaken)
{
    // Declared outside the block, so it outlives the value and the shapes that count in it.
    int alive = 0;
    {
        TValue<const IClonableShape&, CEventProvider, SameSides> shape;
        CCounter counter;
        shape.GetValueChangedEventProvider().AddListener(counter);
        CClonableShape triangle(3, &alive);
        shape.SetValue(triangle);
        EXPECT_EQ(alive, 2) << "a clone is held";
        EXPECT_NE(&shape.GetValue(), &triangle);
        // Another triangle, equal under SameSides, so there is no event. The temporary dies at the
        // end of this statement.
        shape.SetValue(CClonableShape(3, &alive));
        EXPECT_EQ(counter.runs, 1);

        // Four sides differ from three, so this is a change. The triangle and this new object
        // remain, which makes 2 alive.
        shape.SetOwnedValue(new CClonableShape(4, &alive), true);
        EXPECT_EQ(counter.runs, 2);
        EXPECT_EQ(shape.GetValue().GetSides(), 4);
        EXPECT_EQ(alive, 2) << "the previous clone was deleted";

        CClonableShape borrowed(4, &alive);
        shape.SetOwnedValue(&borrowed, false);
        EXPECT_EQ(counter.runs, 2) << "an equal object is no change";
        EXPECT_EQ(&shape.GetValue(), &borrowed);
        // Lets go of the borrowed shape before it dies: it is declared after the value and so is
        // destroyed first. Going from an object to null is a change.
        shape.SetOwnedValue(nullptr, true);
        EXPECT_EQ(counter.runs, 3);
    }
    EXPECT_EQ(alive, 0);
}

TEST(Value, IsEqualIsTheOverridableRule)
{
    struct CCoarse : TValue<double> {
        using TValue<double>::TValue;
        // Compares whole parts only: 1.7 becomes 1 and equals the held value, while 2.1 becomes 2
        // and counts as a change.
        bool IsEqual(double value) const override { return int(value) == int(GetValue()); }
    } coarse(1.0);
    CCounter counter;
    coarse.GetValueChangedEventProvider().AddListener(counter);
    coarse.SetValue(1.7);
    EXPECT_EQ(counter.runs, 0);
    coarse.SetValue(2.1);
    EXPECT_EQ(counter.runs, 1);
}

TEST(Enable, NotifiesOnlyOnChange)
{
    CEnable enable;
    EXPECT_TRUE(enable.IsEnabled());
    CCounter counter;
    // The const interface is enough to listen and to read the state.
    const IConstEnable& reader = enable;
    reader.GetEnabledChangedEventProvider().AddListener(counter);
    enable.SetEnabled(true);
    EXPECT_EQ(counter.runs, 0);
    // Two stores of false make one change, so the count ends at 1.
    enable.SetEnabled(false);
    enable.SetEnabled(false);
    EXPECT_EQ(counter.runs, 1);
    EXPECT_FALSE(reader.IsEnabled());
    EXPECT_FALSE(CEnable(false).IsEnabled());
}
