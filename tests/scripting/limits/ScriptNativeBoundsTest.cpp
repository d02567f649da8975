// Native functions called with data as large as a script may hold: each either finishes (its
// result in the log) or stops the script with the right line, "Out of memory" when its result
// would pass a bound, "script ran out of memory" when the objects it makes pass the engine's, and
// "script timed out" when its work cannot finish in its run's limit. The
// limits of the rows that finish only stop a hang; the work of those that time out would take
// hours.

#include "scripting/engine/ASEngine.h"
#include "scripting/memory/ScriptMemory.h"

#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using Corvel::AngelScriptEngine::CASEngine;
using Corvel::CoreUtilities::CMemMessageLog;
using TestSupport::AllMessages;

namespace {

// Texts of the script's rows: s, a 16 MiB run of 'a'; needle, 65535 'a' and a 'b'.
constexpr const char* kHaystack = "string s = \"a\"; while (s.length() < 16777216) s += s;"
                                  "string needle = \"a\"; while (needle.length() < 65536) needle += needle;"
                                  "needle[65535] = 98;";

// A host set up with its log, one for each case.
struct SLoggedHost {
    SLoggedHost()
    {
        host.SetMessageLog(&log);
        EXPECT_TRUE(host.Setup());
    }
    std::string Messages() const { return AllMessages(log); }

    CMemMessageLog log;
    CASEngine host;
};

struct SBoundsCase {
    const char* name;
    std::string code;
    bool finishes; // without an exception
    const char* line; // in the log
};

} // namespace

TEST(ScriptNativeBounds, LargeInputsFinishOrStopTheScript)
{
    using namespace std::chrono_literals;
    const std::string haystack = kHaystack;
    const SBoundsCase cases[] = {
        {"split of 512 KiB of commas", "string s = \",\"; while (s.length() < 524288) s += s;"
                                       "print(\"pieces \" + s.split(\",\").length());",
         true, "pieces 524289"},
        // A million strings are more than the engine's memory holds: the split stops where a step
        // of the script would.
        {"split of 1 MiB of commas", "string s = \",\"; while (s.length() < 1048576) s += s;"
                                     "print(\"pieces \" + s.split(\",\").length());",
         false, "script ran out of memory"},
        {"findFirst missing", haystack + "print(\"at \" + s.findFirst(needle));", true, "at -1"},
        {"findFirst found", haystack + "s[10065535] = 98; print(\"at \" + s.findFirst(needle));", true, "at 10000000"},
        {"findFirstOf", haystack + "string set = \"b\"; while (set.length() < 65536) set += set;"
                                  "print(\"at \" + s.findFirstOf(set, 7));",
         true, "at -1"},
        {"findLast", haystack + "print(\"at \" + s.findLast(needle));", true, "at -1"},
        {"findLast of a 2 MiB needle", haystack + "while (needle.length() < 2097152) needle += needle;"
                                                  "needle[2097151] = 98; print(\"at \" + s.findLast(needle));",
         false, "script timed out"},
        {"replaceInvalid of 4 MiB", "string s = \"\\x80\"; while (s.length() < 4194304) s += s;"
                                    "print(\"length \" + utf8::replaceInvalid(s).length());",
         true, "length 12582912"},
        {"replaceInvalid of 32 MiB", "string s = \"\\x80\"; while (s.length() < 33554432) s += s;"
                                     "print(\"length \" + utf8::replaceInvalid(s).length());",
         false, "Out of memory"},
        {"readLine of an endless line", "file f; f.open(\"/dev/zero\", \"r\"); print(\"line \" + f.readLine().length());",
         false, "Out of memory"},
    };
    for (const SBoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        SLoggedHost logged;
        CASEngine& host = logged.host;
        const bool timesOut = std::string(c.line) == "script timed out";
        host.SetRunTimeLimit(timesOut ? std::chrono::nanoseconds(200ms) : std::chrono::nanoseconds(60s));
        EXPECT_EQ(host.Execute(c.code.c_str()), c.finishes) << logged.Messages();
        EXPECT_NE(logged.Messages().find(c.line), std::string::npos) << logged.Messages();
        EXPECT_EQ(host.TimedOut(), timesOut);
    }
}

// A script's file opens what holds data; a pipe, whose open would wait for its other end without
// the script spending any time, is refused at once, for reading and for writing.
TEST(ScriptNativeBounds, APipeIsNotOpenedAsAFile)
{
    char folder[] = "/tmp/corvel-script-pipe-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string pipe = std::string(folder) + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const char* mode : {"r", "w", "a"}) {
        SCOPED_TRACE(mode);
        SLoggedHost logged;
        const std::string code = "file f; print(\"open \" + f.open(\"" + pipe + "\", \"" + mode + "\"));";
        EXPECT_TRUE(logged.host.Execute(code.c_str())) << logged.Messages();
        EXPECT_NE(logged.Messages().find("open -1"), std::string::npos) << logged.Messages();
    }
    ::unlink(pipe.c_str());
    ::rmdir(folder);
}

// A pool used up while an array of strings is made leaves the array holding null strings where
// the memory gave out: split and join raise the script's exception on them, never crash.
TEST(ScriptNativeBounds, NullStringsOfAnArrayThePoolRefusedRaiseAnException)
{
    SLoggedHost logged;
    CASEngine& host = logged.host;
    ASSERT_TRUE(host.AddScriptSection("pool.cxx", "array<string> kept;"));
    ASSERT_TRUE(host.Build()) << logged.Messages();
    ASSERT_TRUE(host.EnableRealTimeMemory(std::size_t{8} << 20, 256 << 10));
    std::unique_ptr<Corvel::AngelScriptEngine::IASScript> grow(host.CompileFunction("kept.resize(400000);"));
    std::unique_ptr<Corvel::AngelScriptEngine::IASScript> split(
        host.CompileFunction("string s = \",\"; while (s.length() < 262144) s += s; s.split(\",\");"));
    ASSERT_TRUE(grow && split);
    // Split stops the run (its exception's text may find no room); the array's growth stops where
    // the pool gave out, without an exception.
    for (Corvel::AngelScriptEngine::IASScript* script : {split.get(), grow.get()}) {
        Corvel::AngelScriptEngine::CRealTimeMemoryScope memory(host.GetRealTimeMemory());
        EXPECT_EQ(script->Execute(nullptr), script == grow.get()) << logged.Messages();
        EXPECT_TRUE(host.RanOutOfRealTimeMemory()) << logged.Messages();
    }
    logged.log.Clear();
    EXPECT_FALSE(host.Execute("join(kept, \",\");"));
    EXPECT_NE(logged.Messages().find("Null pointer access"), std::string::npos) << logged.Messages();
}
