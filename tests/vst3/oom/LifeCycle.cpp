// A host that takes an instance of a bundle's first audio class through the life an audio host gives
// it, without an editor, for the sweeps that refuse the process's allocations (RefuseAllocations.c,
// lifecycle-sweep.py) and for the tests that the module leaves the process as it found it:
//
//   corvel-lifecycle <bundle> [--blocks <n>] [--cycles <n>] [--audio-thread] [--no-instance]
//
// dlopen, ModuleEntry, GetPluginFactory, createInstance, initialize (component and controller),
// setupProcessing, setActive, setProcessing, n blocks (4 by default), and back: setProcessing,
// setActive, terminate (controller and component), release, the factory's release, ModuleExit and
// dlclose; all of it n times over with --cycles (1 by default). The blocks run on the main thread,
// or with --audio-thread on a thread of the host's that it starts first and keeps to its end, as
// audio hosts keep theirs; --no-instance lists the factory's classes and makes no instance (a
// host's scan). Before each step it writes "mark: <step> <allocations so far>" (when the refusing
// library is preloaded), and after it "step <step>: <what the host got>". A step that failed is met
// as a host meets it: what depends on it is skipped, and what was made is let go. The host itself
// allocates nothing on the heap (fixed buffers, no C++ library containers), so that the refusals
// meet the plug-in and the system's loader only. No exception is caught: one that leaves the
// plug-in ends the process, as it would end a host's.
//
// What the process holds is written before the first dlopen ("start: threads <n>, address space
// <kB> kB") and after each dlclose ("cycle <i>: module mapped <yes|no>, threads <n>, address space
// <kB> kB, thread exit work <n>"), the last the exit work the module registered on threads that run
// its code (__cxa_thread_atexit_impl, which this host interposes): work a thread the host keeps
// would run in a module long gone, and which holds the module loaded meanwhile. Exit code 0 when
// the run came to its end, 2 on a wrong command line.

#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IComponent.h"
#include "vst3/interfaces/IEditController.h"
#include "vst3/interfaces/IHostApplication.h"
#include "vst3/interfaces/IPluginFactory.h"

#include "StepMarks.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

using namespace CorvelExt::VST3Interfaces;

namespace {

constexpr int kExitUsage = 2;
constexpr int kBlockSize = 256;
constexpr int kMaxBuses = 8;
constexpr int kMaxChannels = 32;
constexpr double kSampleRate = 48000.0;

void Told(const char* step, const char* what)
{
    std::fprintf(stderr, "step %s: %s\n", step, what);
}

void Result(const char* step, tresult result)
{
    std::fprintf(stderr, "step %s: result %d\n", step, static_cast<int>(result));
}

// The host context: a name, and no objects made for the plug-in.
class CHost final : public IHostApplication {
public:
    tresult CORVEL_VST3_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (IsSameTUID(iid, FUnknown::iid) || IsSameTUID(iid, IHostApplication::iid)) {
            *obj = static_cast<IHostApplication*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 CORVEL_VST3_API addRef() override { return 1; }
    uint32 CORVEL_VST3_API release() override { return 1; }
    tresult CORVEL_VST3_API getName(String128 name) override
    {
        static const char kName[] = "corvel-lifecycle";
        for (std::size_t i = 0; i < sizeof kName; ++i)
            name[i] = static_cast<char16>(kName[i]);
        return kResultOk;
    }
    tresult CORVEL_VST3_API createInstance(TUID, TUID, void** obj) override
    {
        if (obj != nullptr)
            *obj = nullptr;
        return kNoInterface;
    }
};

CHost g_host;

// The buffers of every bus of one direction, filled from the component's bus list.
struct SBuses {
    AudioBusBuffers buses[kMaxBuses];
    float* channels[kMaxBuses][kMaxChannels];
    float samples[kMaxBuses][kMaxChannels][kBlockSize];
    int count = 0;

    void Describe(IComponent& component, BusDirection direction)
    {
        count = component.getBusCount(kAudio, direction);
        count = count < 0 ? 0 : (count > kMaxBuses ? kMaxBuses : count);
        for (int b = 0; b < count; ++b) {
            BusInfo info{};
            int channelCount = component.getBusInfo(kAudio, direction, b, info) == kResultOk ? info.channelCount : 0;
            channelCount = channelCount < 0 ? 0 : (channelCount > kMaxChannels ? kMaxChannels : channelCount);
            buses[b].numChannels = channelCount;
            buses[b].silenceFlags = 0;
            for (int c = 0; c < channelCount; ++c)
                channels[b][c] = samples[b][c];
            buses[b].channelBuffers32 = channels[b];
        }
    }
};

SBuses g_inputs;
SBuses g_outputs;

// The host's audio thread with --audio-thread: started before the first dlopen, it runs the work
// the main thread hands it and waits for more until the process ends.
struct SAudioThread {
    bool started = false;
    pthread_t thread{};
    sem_t work;
    sem_t done;
    void (*run)(void*) = nullptr;
    void* data = nullptr;
};

SAudioThread g_audio;

void Wait(sem_t& semaphore)
{
    while (sem_wait(&semaphore) != 0 && errno == EINTR) {
    }
}

void* AudioThreadLoop(void*)
{
    for (;;) {
        Wait(g_audio.work);
        g_audio.run(g_audio.data);
        sem_post(&g_audio.done);
    }
}

bool StartAudioThread()
{
    if (sem_init(&g_audio.work, 0, 0) != 0 || sem_init(&g_audio.done, 0, 0) != 0)
        return false;
    g_audio.started = pthread_create(&g_audio.thread, nullptr, &AudioThreadLoop, nullptr) == 0;
    return g_audio.started;
}

void OnAudioThread(void (*run)(void*), void* data)
{
    if (!g_audio.started) {
        run(data);
        return;
    }
    g_audio.run = run;
    g_audio.data = data;
    sem_post(&g_audio.work);
    Wait(g_audio.done);
}

// The module's file name as the system's list of mappings shows it.
char g_moduleName[4096];
// The exit work the module registered on threads that ran its code in this cycle.
std::atomic<int> g_moduleThreadExitWork{0};

using ThreadAtExitFunction = int (*)(void (*)(void*), void*, void*);
ThreadAtExitFunction g_threadAtExit = nullptr;

// Whether address lies in a mapping of the module.
bool InModule(const void* address)
{
    Dl_info info{};
    if (g_moduleName[0] == '\0' || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    const char* slash = std::strrchr(info.dli_fname, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : info.dli_fname, g_moduleName) == 0;
}

// Reads a file of /proc into buffer (cut at its size); the length read.
std::size_t ReadProcFile(const char* path, char* buffer, std::size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t length = 0;
    while (length + 1 < size) {
        const ssize_t got = read(fd, buffer + length, size - 1 - length);
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    buffer[length] = '\0';
    return length;
}

// A number of /proc/self/status ("Threads:", "VmSize:"); -1 when not found.
long StatusNumber(const char* field)
{
    static char status[16384];
    ReadProcFile("/proc/self/status", status, sizeof status);
    const char* found = std::strstr(status, field);
    return found != nullptr ? std::strtol(found + std::strlen(field), nullptr, 10) : -1;
}

// Whether a line of /proc/self/maps names the module, read a piece at a time.
bool ModuleMapped()
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    static char piece[65536];
    const std::size_t nameLength = std::strlen(g_moduleName);
    std::size_t kept = 0;
    bool mapped = false;
    for (;;) {
        const ssize_t got = read(fd, piece + kept, sizeof piece - 1 - kept);
        if (got <= 0)
            break;
        const std::size_t length = kept + static_cast<std::size_t>(got);
        piece[length] = '\0';
        if (std::strstr(piece, g_moduleName) != nullptr) {
            mapped = true;
            break;
        }
        // A name cut at the piece's end is found with the next.
        kept = nameLength < length ? nameLength : length;
        std::memmove(piece, piece + length - kept, kept);
    }
    close(fd);
    return mapped;
}

void Sleep(long nanoseconds)
{
    timespec pause{0, nanoseconds};
    nanosleep(&pause, nullptr);
}

// The threads of the process once those that ended are off the system's list: a joined thread is
// listed a moment longer. At most count, unless more stay, which a line says.
long ThreadsSettledAt(long count)
{
    constexpr int kLooks = 20000; // a millisecond apart at least
    long threads = StatusNumber("Threads:");
    for (int i = 0; i < kLooks && threads > count; ++i) {
        Sleep(1000000);
        threads = StatusNumber("Threads:");
    }
    if (threads > count)
        std::fprintf(stderr, "threads: %ld still listed after %d looks for at most %ld\n", threads, kLooks, count);
    return threads;
}

// Opens the module inside "<bundle>/Contents/x86_64-linux/": the bundle's name without ".vst3"
// followed by ".so"; a path that is no folder is the module itself.
bool ModulePath(const char* bundle, char (&path)[4096])
{
    const std::size_t length = std::strlen(bundle);
    const char* slash = std::strrchr(bundle, '/');
    const char* name = slash != nullptr && slash[1] != '\0' ? slash + 1 : bundle;
    if (length > 5 && std::strcmp(bundle + length - 5, ".vst3") == 0) {
        const int nameLength = static_cast<int>(std::strlen(name)) - 5;
        return std::snprintf(path, sizeof path, "%s/Contents/x86_64-linux/%.*s.so", bundle, nameLength, name) <
               static_cast<int>(sizeof path);
    }
    return std::snprintf(path, sizeof path, "%s", bundle) < static_cast<int>(sizeof path);
}

// The blocks, on the thread that plays the host's audio thread.
struct SBlocks {
    IAudioProcessor* processor;
    ProcessContext* context;
    int blocks;
    int failed;
};

void RunBlocks(void* pending)
{
    auto& run = *static_cast<SBlocks*>(pending);
    for (int block = 0; block < run.blocks; ++block) {
        for (int b = 0; b < g_inputs.count; ++b)
            for (int c = 0; c < g_inputs.buses[b].numChannels; ++c)
                for (int i = 0; i < kBlockSize; ++i)
                    g_inputs.samples[b][c][i] = (i % 64 < 32 ? 0.25f : -0.25f);
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = kBlockSize;
        data.numInputs = g_inputs.count;
        data.numOutputs = g_outputs.count;
        data.inputs = g_inputs.count > 0 ? g_inputs.buses : nullptr;
        data.outputs = g_outputs.count > 0 ? g_outputs.buses : nullptr;
        data.processContext = run.context;
        if (run.processor->process(data) != kResultOk)
            ++run.failed;
        run.context->projectTimeSamples += kBlockSize;
    }
}

// The component's blocks: setupProcessing, setActive, setProcessing, the blocks, and back.
void Process(IComponent& component, IAudioProcessor& processor, int blocks)
{
    Mark("setupProcessing");
    ProcessSetup setup{kRealtime, kSample32, kBlockSize, kSampleRate};
    Result("setupProcessing", processor.setupProcessing(setup));
    g_inputs.Describe(component, kInput);
    g_outputs.Describe(component, kOutput);

    Mark("setActive");
    const tresult active = component.setActive(1);
    Result("setActive", active);
    if (active != kResultOk)
        return;
    Mark("setProcessing");
    Result("setProcessing", processor.setProcessing(1));

    static ProcessContext context;
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    context.sampleRate = kSampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    Mark("blocks");
    SBlocks run{&processor, &context, blocks, 0};
    OnAudioThread(&RunBlocks, &run);
    char told[64];
    std::snprintf(told, sizeof told, "%d of %d failed", run.failed, blocks);
    Told("blocks", told);

    Mark("setProcessing off");
    Result("setProcessing off", processor.setProcessing(0));
    Mark("setActive off");
    Result("setActive off", component.setActive(0));
}

// The instance from createInstance to its release.
void RunInstance(IPluginFactory& factory, const TUID cid, int blocks)
{
    Mark("createInstance");
    void* made = nullptr;
    const tresult created = factory.createInstance(reinterpret_cast<FIDString>(cid),
                                                   reinterpret_cast<FIDString>(IComponent::iid), &made);
    Result("createInstance", created);
    if (created != kResultOk || made == nullptr)
        return;
    auto* component = static_cast<IComponent*>(made);

    Mark("initialize");
    const tresult initialized = component->initialize(&g_host);
    Result("initialize", initialized);
    IEditController* controller = nullptr;
    IAudioProcessor* processor = nullptr;
    if (initialized == kResultOk) {
        void* view = nullptr;
        if (component->queryInterface(IEditController::iid, &view) == kResultOk && view != nullptr) {
            controller = static_cast<IEditController*>(view);
            Mark("controller initialize");
            Result("controller initialize", controller->initialize(&g_host));
        }
        if (component->queryInterface(IAudioProcessor::iid, &view) == kResultOk && view != nullptr)
            processor = static_cast<IAudioProcessor*>(view);
        if (processor != nullptr)
            Process(*component, *processor, blocks);
        else
            Told("processor", "none");
        if (processor != nullptr)
            processor->release();
        if (controller != nullptr) {
            Mark("controller terminate");
            Result("controller terminate", controller->terminate());
            controller->release();
        }
        Mark("terminate");
        Result("terminate", component->terminate());
    }
    Mark("release");
    char told[32];
    std::snprintf(told, sizeof told, "count %u", static_cast<unsigned>(component->release()));
    Told("release", told);
}

// The factory's first audio class, from GetPluginFactory to the factory's release.
void RunFactory(void* library, int blocks, bool instance)
{
    using GetFactoryFunction = IPluginFactory* (*)();
    const auto getFactory = reinterpret_cast<GetFactoryFunction>(dlsym(library, "GetPluginFactory"));
    if (getFactory == nullptr) {
        Told("GetPluginFactory", "not exported");
        return;
    }
    Mark("GetPluginFactory");
    IPluginFactory* factory = getFactory();
    Told("GetPluginFactory", factory != nullptr ? "a factory" : "no factory");
    if (factory == nullptr)
        return;
    PClassInfo info{};
    int32 audioClass = -1;
    for (int32 i = 0; i < factory->countClasses() && audioClass < 0; ++i)
        if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
            audioClass = i;
    if (audioClass < 0) {
        Told("classes", "no audio class");
    } else if (instance) {
        char told[128];
        std::snprintf(told, sizeof told, "\"%.64s\"", info.name);
        Told("class", told);
        RunInstance(*factory, info.cid, blocks);
    }
    Mark("factory release");
    factory->release();
}

// The cycle from dlopen to dlclose.
void RunCycle(const char* path, int blocks, bool instance)
{
    Mark("dlopen");
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        Told("dlopen", error != nullptr ? error : "failed");
        return;
    }
    Told("dlopen", "loaded");
    using EntryFunction = bool (*)(void*);
    using ExitFunction = bool (*)();
    const auto entry = reinterpret_cast<EntryFunction>(dlsym(library, "ModuleEntry"));
    const auto exit = reinterpret_cast<ExitFunction>(dlsym(library, "ModuleExit"));
    Mark("ModuleEntry");
    const bool entered = entry == nullptr || entry(library);
    Told("ModuleEntry", entered ? "true" : "false");
    if (entered) {
        RunFactory(library, blocks, instance);
        if (exit != nullptr) {
            Mark("ModuleExit");
            Told("ModuleExit", exit() ? "true" : "false");
        }
    }
    Mark("dlclose");
    Told("dlclose", dlclose(library) == 0 ? "closed" : "failed");
}

// A whole number argument, least or more.
bool Count(const char* text, int least, int& count)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < least || value > 1000000)
        return false;
    count = static_cast<int>(value);
    return true;
}

} // namespace

// The C library's registration of a thread's exit work, which the C++ run-time calls for a
// thread_local object with a destructor: counted when the module registers it, then passed on.
extern "C" __attribute__((visibility("default"))) int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object,
                                                                                void* dsoSymbol)
{
    if (InModule(dsoSymbol))
        g_moduleThreadExitWork.fetch_add(1);
    return g_threadAtExit != nullptr ? g_threadAtExit(destructor, object, dsoSymbol) : -1;
}

int main(int argc, char** argv)
{
    int blocks = 4;
    int cycles = 1;
    bool audioThread = false;
    bool instance = true;
    bool usage = argc < 2;
    for (int i = 2; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--blocks") == 0 && i + 1 < argc)
            usage = !Count(argv[++i], 0, blocks);
        else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc)
            usage = !Count(argv[++i], 1, cycles);
        else if (std::strcmp(argv[i], "--audio-thread") == 0)
            audioThread = true;
        else if (std::strcmp(argv[i], "--no-instance") == 0)
            instance = false;
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "Usage: corvel-lifecycle <bundle> [--blocks <n>] [--cycles <n>] [--audio-thread] "
                             "[--no-instance]\n");
        return kExitUsage;
    }
    static char path[4096];
    if (!ModulePath(argv[1], path)) {
        std::fprintf(stderr, "corvel-lifecycle: the path is too long\n");
        return kExitUsage;
    }
    const char* slash = std::strrchr(path, '/');
    std::snprintf(g_moduleName, sizeof g_moduleName, "%s", slash != nullptr ? slash + 1 : path);
    g_threadAtExit = reinterpret_cast<ThreadAtExitFunction>(dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
    if (audioThread && !StartAudioThread()) {
        std::fprintf(stderr, "corvel-lifecycle: no audio thread could be started\n");
        return 1;
    }

    const long threads = StatusNumber("Threads:");
    std::fprintf(stderr, "start: threads %ld, address space %ld kB\n", threads, StatusNumber("VmSize:"));
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        g_moduleThreadExitWork.store(0);
        RunCycle(path, blocks, instance);
        const bool mapped = ModuleMapped();
        const long settled = ThreadsSettledAt(threads);
        std::fprintf(stderr, "cycle %d: module mapped %s, threads %ld, address space %ld kB, thread exit work %d\n", cycle,
                     mapped ? "yes" : "no", settled, StatusNumber("VmSize:"), g_moduleThreadExitWork.load());
    }
    Mark("end");
    return 0;
}
