#include "datamodel/persistence/ModelState.h"

#include "math/Constants.h"
#include "serialization/ContainerSerializers.h"
#include "serialization/MemDataObject.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <string>
#include <thread>

using namespace Corvel;
using namespace Corvel::DataModel::Persistence;
using namespace Corvel::Serialization;

namespace {

using CCurveEntry = CModelState::CCurveEntry;

std::string CurveName(int index)
{
    return "curve" + std::to_string(index);
}

// The stored form of `count` curves, each a constant of `value`; with typed false, each curve
// holds only the constant's content, as an incremental state may write it.
class CCurvesState : public ISerialize {
public:
    CCurvesState(int count, double value, bool typed) : m_count(count), m_value(value), m_typed(typed) {}

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        std::list<CCurveEntry> curves;
        if (m_typed) {
            for (int i = 0; i < m_count; ++i)
                curves.emplace_back(CurveName(i).c_str(), new Math::CConstantFunction(m_value));
            return stream.WriteInt("version", CModelState::kVersion) &&
                   stream.WriteObject("curves", TStdContainerSerializer<std::list<CCurveEntry>>(&curves, "c"));
        }
        return stream.WriteInt("version", CModelState::kVersion) && stream.WriteObject("curves", CUntypedList(*this));
    }

private:
    struct CContent : ISerialize {
        explicit CContent(double value) : constant(value) {}
        bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteObject("content", constant); }
        Math::CConstantFunction constant;
    };
    struct CEntry : ISerialize {
        CEntry(std::string name, double value) : name(std::move(name)), content(value) {}
        bool SerializeTo(IWriteDataStream& stream) const override
        {
            return stream.WriteString("name", name.c_str()) && stream.WriteObject("value", content);
        }
        std::string name;
        CContent content;
    };
    struct CUntypedList : ISerialize {
        explicit CUntypedList(const CCurvesState& state) : state(state) {}
        bool SerializeTo(IWriteDataStream& stream) const override
        {
            bool ok = stream.WriteInt("cCount", state.m_count);
            for (int i = 0; i < state.m_count; ++i)
                ok = stream.WriteObject(("c" + std::to_string(i)).c_str(), CEntry(CurveName(i), state.m_value)) && ok;
            return ok;
        }
        const CCurvesState& state;
    };

    int m_count;
    double m_value;
    bool m_typed;
};

// An XML state read as the host's incremental restores read theirs: every nested object too.
class CIncrementalXml : public CXmlDataObject {
public:
    CIncrementalXml() : CXmlDataObject("State") {}
    void SetIncremental() { m_incremental = true; }
};

// Reads a state of `count` constant curves of value 1.
void ReadOnes(CModelState& state, int count)
{
    CMemDataObject stream;
    ASSERT_TRUE(CCurvesState(count, 1.0, true).SerializeTo(stream));
    ASSERT_TRUE(state.DeSerializeFrom(stream));
    ASSERT_EQ(state.GetCurves().size(), static_cast<std::size_t>(count));
}

} // namespace

// A copy of a state shares its curves with the state; a restore read into the copy must leave the
// state's values alone, whatever form the stored curve takes.
TEST(ModelStateThreads, IncrementalReadIntoACopyLeavesTheOriginalsValues)
{
    struct CCase {
        const char* name;
        bool typed;
        bool written; // false: the stream names the curve but holds no value for it
    };
    const CCase cases[] = {
        {"same type", true, true},
        {"content only", false, true},
        {"name only", false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CModelState saved;
        ReadOnes(saved, 1);
        const Math::IFunction* original = saved.GetCurves().front().GetPointer();

        CIncrementalXml stream;
        if (c.written) {
            ASSERT_TRUE(CCurvesState(1, 2.0, c.typed).SerializeTo(stream));
        } else {
            struct CNameOnly : ISerialize {
                bool SerializeTo(IWriteDataStream& s) const override { return s.WriteString("name", "curve0"); }
            };
            struct CList : ISerialize {
                bool SerializeTo(IWriteDataStream& s) const override
                {
                    return s.WriteInt("cCount", 1) && s.WriteObject("c0", CNameOnly());
                }
            };
            ASSERT_TRUE(stream.WriteObject("curves", CList()));
        }
        stream.SetIncremental();

        CModelState copy(saved);
        ASSERT_TRUE(copy.DeSerializeFrom(stream));
        const Math::IFunction* read = copy.GetCurves().front().GetPointer();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Evaluate(0), c.written ? 2.0 : 1.0);
        EXPECT_EQ(saved.GetCurves().front().GetPointer(), original);
        EXPECT_EQ(original->Evaluate(0), 1.0);
        // A curve the stream leaves out is not copied for nothing.
        EXPECT_EQ(read == original, !c.written);
    }
}

// The editor keeps its saved state on its thread while the host's restore copies it and reads
// an incremental state over the copy.
TEST(ModelStateThreads, RestoreOverACopyRacesNoReaderOfTheSavedState)
{
    constexpr int kCurves = 8;
    constexpr int kRounds = 200;
    CModelState saved;
    ReadOnes(saved, kCurves);

    std::atomic<bool> restoring{true};
    std::atomic<int> changedSeen{0};
    std::thread editor([&] {
        while (restoring.load()) {
            for (const CCurveEntry& entry : saved.GetCurves())
                if (entry.GetPointer()->Evaluate(0) != 1.0)
                    changedSeen.fetch_add(1);
            CMemDataObject written;
            saved.SerializeTo(written);
        }
    });

    bool allRead = true;
    for (int round = 0; round < kRounds; ++round) {
        CIncrementalXml stream;
        CCurvesState(kCurves, 2.0 + round, round % 2 == 0).SerializeTo(stream);
        stream.SetIncremental();
        CModelState copy(saved);
        copy.DeSerializeFrom(stream);
        for (const CCurveEntry& entry : copy.GetCurves())
            allRead = allRead && entry.GetPointer()->Evaluate(0) == 2.0 + round;
    }
    restoring.store(false);
    editor.join();

    EXPECT_TRUE(allRead);
    EXPECT_EQ(changedSeen.load(), 0);
    for (const CCurveEntry& entry : saved.GetCurves())
        EXPECT_EQ(entry.GetPointer()->Evaluate(0), 1.0);
}
