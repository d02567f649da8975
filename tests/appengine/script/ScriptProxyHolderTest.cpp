/*
 * Checks how a CASObjectsHolder manages the proxies built in it: their storage, the order of
 * detaching and destroying, and the reference count shared by its creator and script handles. A
 * journal proxy writes each Detach and destructor call into a vector, so the order can be compared
 * as text. The lifetime test exposes two parameter proxies to a script, gives up the creator's
 * reference and then keeps or frees the holder through the script's handles alone.
 */
#include "ScriptProxyFixture.h"

#include "appengine/script/ScriptProxiesValues.h"

#include <string>
#include <vector>

using namespace Corvel::AppEngine;
using namespace Corvel::DataModel::Objects;
using ScriptProxyTest::ScriptProxyFixture;

namespace {

// A plain proxy that writes what happens to it into a shared journal.
class CScriptJournalProxy : public CASProxyBase {
public:
    CScriptJournalProxy(CASObjectsHolder* holder, std::vector<std::string>* journal, const char* name)
        : CASProxyBase(holder), m_journal(journal), m_name(name)
    {
    }
    ~CScriptJournalProxy() override { m_journal->push_back(std::string("destroy ") + m_name); }
    void Detach() override { m_journal->push_back(std::string("detach ") + m_name); }

private:
    // Not owned. The destructor still writes here, so the vector must outlive the holder.
    std::vector<std::string>* m_journal;
    const char* m_name;
};

TEST(ScriptProxyHolder, DestructionDetachesThenDestroysInRegistrationOrder)
{
    std::vector<std::string> journal;
    auto* holder = new CASObjectsHolder(2);
    holder->CreateProxy<CScriptJournalProxy>(0, &journal, "a");
    // The first argument is the number of extra bytes behind the proxy, so the two blocks differ
    // in size.
    holder->CreateProxy<CScriptJournalProxy>(16, &journal, "b");
    EXPECT_EQ(holder->GetProxyCount(), 2);
    // A new holder has one reference: AddRef makes two, the first Release leaves one, the second
    // reaches zero.
    holder->AddRef();
    holder->Release();
    EXPECT_TRUE(journal.empty());
    holder->Release();
    EXPECT_EQ(journal, (std::vector<std::string>{"detach a", "detach b", "destroy a", "destroy b"}));
}

TEST(ScriptProxyHolder, BlocksAreZeroedBehindTheProxy)
{
    auto* holder = new CASObjectsHolder(1);
    auto* proxy = holder->CreateProxy<CASProxyBase>(3 * sizeof(void*));
    // The extra bytes start right behind the proxy object.
    void* const* slots = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(proxy) + sizeof(CASProxyBase));
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(slots[index], nullptr);
    EXPECT_EQ(proxy->GetKind(), ScriptObjectKind::Object);
    EXPECT_EQ(proxy->GetHolder(), holder);
    holder->Release();
}

class ScriptProxyLifetimeTest : public ScriptProxyFixture {
protected:
    void SetUp() override
    {
        ScriptProxyFixture::SetUp();
        holder->CreateProxy<CScriptJournalProxy>(0, &journal, "journal");
        Expose("Zq::Param@ const p", holder->CreateProxy<CASCaptureParamProxy>(0, &param));
        Expose("Zq::ConstParam@ const q", holder->CreateProxy<CASConstCaptureParamProxy>(0, &other));
        // The section names p and q, so both must be exposed before Build. Its globals keep their
        // handles from one Run to the next.
        ASSERT_TRUE(host.AddScriptSection("kept", "Zq::Param@ kept; Zq::ConstParam@ keptToo;\n"
                                                  "void keep() { @kept = p; @keptToo = q; }\n"
                                                  "void dropOne() { @keptToo = null; }\n"
                                                  "void drop() { @kept = null; }\n"
                                                  "double readBoth() { return kept + keptToo; }\n"
                                                  "void write() { kept = 9; }"));
        ASSERT_TRUE(host.Build()) << Logged();
    }

    CCaptureParam param;
    CCaptureParam other;
    std::vector<std::string> journal;
};

TEST_P(ScriptProxyLifetimeTest, HandlesKeepTheHolderAfterItsCreatorLetGo)
{
    param.GetWritableInfo().SetMax(10.0);
    other.GetWritableInfo().SetMax(10.0);
    param.SetValue(2.0);
    other.SetValue(3.0);
    ASSERT_TRUE(Run("keep();")) << Logged();
    // One reference for the creator and one for each stored handle: 1 + 2. Exposing p and q adds
    // none.
    EXPECT_EQ(holder->GetReferenceCount(), 3);
    // DetachAll needs the pointer after ReleaseHolder; it stays valid only while a script handle
    // lives.
    CASObjectsHolder* kept = holder;
    ReleaseHolder();
    EXPECT_TRUE(journal.empty());

    // Releasing one handle keeps both proxies usable.
    ASSERT_TRUE(Run("dropOne(); @keptToo = q; print(\"\" + readBoth());")) << Logged();
    EXPECT_EQ(Printed(), "5\n");

    // The skin goes: the script's handles stay valid objects that raise on use.
    kept->DetachAll();
    EXPECT_EQ(journal, std::vector<std::string>{"detach journal"});
    ASSERT_TRUE(Run("try { write(); } catch { print(getExceptionInfo()); }\n"
                    "try { readBoth(); } catch { print(getExceptionInfo()); }"))
        << Logged();
    EXPECT_EQ(Printed(), "Dead object access\nDead object access\n");
    EXPECT_DOUBLE_EQ(param.GetValue(), 2.0);

    // The last handle frees the holder with every proxy.
    ASSERT_TRUE(Run("@keptToo = null; drop();")) << Logged();
    // Destruction detaches once more before it destroys, so Detach has to tolerate a second call.
    EXPECT_EQ(journal, (std::vector<std::string>{"detach journal", "detach journal", "destroy journal"}));
}

INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptProxyLifetimeTest, ::testing::Values(false, true),
                         ScriptProxyTest::CallingConventionName);

} // namespace
