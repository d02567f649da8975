/*
 * Checks how a CASCommand runs and owns the snippet it is given. The stub script counts into
 * integers that belong to the test, so they can still be read once the command has deleted it. The
 * second argument of the constructor and of Set decides ownership: 1 hands the snippet over, 0
 * only lends it.
 */
#include "scripting/engine/ScriptCommand.h"

#include <gtest/gtest.h>

using namespace Corvel::AngelScriptEngine;

namespace {

// Counts runs and destructions.
class CCountingScript : public IASScript {
public:
    CCountingScript(int& runs, int& deaths) : m_runs(runs), m_deaths(deaths) {}
    ~CCountingScript() override { ++m_deaths; }
    bool Execute(Corvel::Core::IMessageLog* log) override
    {
        ++m_runs;
        lastLog = log;
        return true;
    }
    bool Evaluate(void*, int, Corvel::Core::IMessageLog*) override { return false; }

    Corvel::Core::IMessageLog* lastLog = nullptr;

private:
    int& m_runs;
    int& m_deaths;
};

} // namespace

TEST(ASCommand, RunsItsSnippetWithItsLog)
{
    int runs = 0;
    int deaths = 0;
    Corvel::CoreUtilities::CMemMessageLog log;
    auto* script = new CCountingScript(runs, deaths);
    {
        CASCommand command(script, 1, &log);
        command.Execute();
        command.Execute();
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(script->lastLog, &log);
    }
    // The block's end destroyed the command and with it the owned script, so script dangles from
    // here.
    EXPECT_EQ(deaths, 1);
}

TEST(ASCommand, EmptyCommandDoesNothingUntilASnippetIsSet)
{
    int runs = 0;
    int deaths = 0;
    // Declared after the counters and so destroyed before them: the owned script's destructor
    // still writes to a live deaths.
    CASCommand command;
    EXPECT_FALSE(command.IsSet());
    command.Execute();
    auto* script = new CCountingScript(runs, deaths);
    command.Set(script, 1);
    EXPECT_TRUE(command.IsSet());
    EXPECT_EQ(command.GetVoidPointer(), script);
    command.Execute();
    EXPECT_EQ(runs, 1);
}

TEST(ASCommand, OwnershipDecidesWhoDeletesTheSnippet)
{
    int runs = 0;
    int deathsA = 0;
    int deathsB = 0;
    auto* a = new CCountingScript(runs, deathsA);
    auto* b = new CCountingScript(runs, deathsB);
    {
        CASCommand command(a, 1, nullptr);
        command.Set(a, 1); // the same snippet again stays
        EXPECT_EQ(deathsA, 0);
        command.Set(b, 0); // replacing an owned snippet deletes it
        EXPECT_EQ(deathsA, 1);
        command.Set(nullptr, 1); // a borrowed one is never deleted
        EXPECT_EQ(deathsB, 0);
        // Lent once more, so that the command's destructor meets a borrowed snippet too.
        command.Set(b, 0);
    }
    EXPECT_EQ(deathsB, 0);
    delete b;
}
