/*
 * Traps a thread's system calls with a seccomp filter and carries them out again from a SIGSYS
 * handler, counting them on the way. A trapped call enters OnSystemCall, which adds to the
 * thread's own counters while counting is on, repeats the call through the raw stub and writes the
 * result into the interrupted context. The filter recognises the stub by its return address, so
 * the repeated call is not trapped in turn. Tracing has to be set up on a thread before its counts
 * mean anything, and the counters are thread-local, so they need no locking.
 */
#include "support/SystemCalls.h"

#if defined(__linux__) && defined(__x86_64__)

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

// The only place from which a traced thread's system calls reach the kernel: the filter lets
// through calls whose return address is the instruction after this syscall.
extern "C" long corvel_bench_raw_syscall(long number, long a1, long a2, long a3, long a4, long a5, long a6);
// Declared as an array so that its name yields the label's address, which the filter compares
// with.
extern "C" char corvel_bench_raw_syscall_return[];

// Shifts the C calling convention's arguments into the kernel's: the number goes to rax, and the
// fourth argument to r10 because the syscall instruction overwrites rcx. The order matters, as
// each register is read before it is overwritten. The seventh argument is on the stack, above the
// return address. Errors come back as negative numbers, and errno is not touched.
asm(R"(
    .text
    .globl corvel_bench_raw_syscall
    .type corvel_bench_raw_syscall, @function
corvel_bench_raw_syscall:
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movq %rcx, %rdx
    movq %r8, %r10
    movq %r9, %r8
    movq 8(%rsp), %r9
    syscall
    .globl corvel_bench_raw_syscall_return
corvel_bench_raw_syscall_return:
    ret
    .size corvel_bench_raw_syscall, .-corvel_bench_raw_syscall
)");

namespace BenchSupport {

namespace {

// Numbers from here up still enter the total, but have no slot and so no part in the breakdown.
constexpr int kMaxNumber = 512;

struct SThreadCounts {
    bool traced = false;
    bool counting = false;
    long total = 0;
    long perNumber[kMaxNumber] = {};
};

// Static TLS of the program: reading it in the handler allocates nothing and calls nothing.
thread_local SThreadCounts t_counts;

// Judges by the number alone, so a futex wake counts as much as a wait.
bool IsBlocking(long number)
{
    switch (number) {
    case SYS_futex:
    case SYS_nanosleep:
    case SYS_clock_nanosleep:
    case SYS_sched_yield:
    case SYS_read:
    case SYS_write:
    case SYS_poll:
    case SYS_ppoll:
    case SYS_select:
    case SYS_pselect6:
    case SYS_epoll_wait:
    case SYS_epoll_pwait:
    case SYS_wait4:
    case SYS_recvfrom:
    case SYS_sendto:
    case SYS_recvmsg:
    case SYS_sendmsg:
    case SYS_msync:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_openat:
        return true;
    default:
        return false;
    }
}

void OnSystemCall(int, siginfo_t* info, void* context)
{
    auto* state = static_cast<ucontext_t*>(context);
    greg_t* registers = state->uc_mcontext.gregs;
    const long number = info->si_syscall;
    SThreadCounts& counts = t_counts;
    if (counts.counting) {
        ++counts.total;
        if (number >= 0 && number < kMaxNumber)
            ++counts.perNumber[number];
    }
    // The kernel skipped the trapped call, so its result must be put in the saved rax, which the
    // signal return restores; the interrupted code then sees an ordinary return, negative error
    // included.
    registers[REG_RAX] = corvel_bench_raw_syscall(number, registers[REG_RDI], registers[REG_RSI], registers[REG_RDX],
                                                  registers[REG_R10], registers[REG_R8], registers[REG_R9]);
}

bool InstallHandler()
{
    // Signal handlers belong to the whole process, so one installation serves every thread; a
    // failed first attempt is remembered too.
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = &OnSystemCall;
        // A call inside the handler may be trapped again (a nested signal), and interrupted calls
        // restart as they would without the filter.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGSYS, &action, nullptr) == 0;
    }();
    return installed;
}

} // namespace

bool TraceSystemCallsOfThisThread()
{
    if (t_counts.traced)
        return true;
    // The handler must be in place before the filter, since a SIGSYS without one ends the process.
    if (!InstallHandler())
        return false;
    const auto address = reinterpret_cast<std::uintptr_t>(corvel_bench_raw_syscall_return);
    // Classic BPF compares 32-bit words, so the address is split: 0x7f1234567890 gives low
    // 0x34567890 and high 0x7f12.
    const auto low = static_cast<std::uint32_t>(address);
    const auto high = static_cast<std::uint32_t>(address >> 32);
    constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
    constexpr std::uint32_t kTrap = SECCOMP_RET_TRAP;
    // Jump offsets count from the next instruction, so adding or removing an entry means adjusting
    // those that cross it. The eight number tests count down from 8 to 1 to reach the same allow;
    // the unconditional jump steps over it for other numbers.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, kAllow),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        // Not from a handler: signal returns and masks, thread and process creation and exit.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 8, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigprocmask, 7, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 6, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_vfork, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
        BPF_STMT(BPF_RET | BPF_K, kAllow),
        // The handler's own calls.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, low, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer) + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kAllow),
        BPF_STMT(BPF_RET | BPF_K, kTrap),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // Without this, the kernel refuses a filter from an unprivileged thread.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    // No flags: the filter is this thread's only.
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0)
        return false;
    t_counts.traced = true;
    return true;
}

bool IsThisThreadTraced()
{
    return t_counts.traced;
}

void CountSystemCalls(bool on)
{
    // Calls are still trapped and carried out while this is off; the counts gathered so far stay.
    t_counts.counting = on;
}

long CountedSystemCalls()
{
    return t_counts.total;
}

SSystemCallCounts TakeSystemCallCounts()
{
    SThreadCounts& counts = t_counts;
    SSystemCallCounts result;
    result.total = counts.total;
    for (int number = 0; number < kMaxNumber; ++number) {
        const long count = counts.perNumber[number];
        if (count == 0)
            continue;
        if (number == SYS_futex)
            result.futex += count;
        if (IsBlocking(number))
            result.blocking += count;
        // The strict comparison lets the lowest number win a tie: 3 reads (0) and 3 futex calls
        // (202) give mostFrequent 0, futex 3 and blocking 6.
        if (count > result.mostFrequentCount) {
            result.mostFrequentCount = count;
            result.mostFrequent = number;
        }
        counts.perNumber[number] = 0;
    }
    counts.total = 0;
    return result;
}

const char* SystemCallName(int number)
{
    switch (number) {
    case SYS_futex: return "futex";
    case SYS_write: return "write";
    case SYS_read: return "read";
    case SYS_nanosleep: return "nanosleep";
    case SYS_clock_nanosleep: return "clock_nanosleep";
    case SYS_sched_yield: return "sched_yield";
    case SYS_clock_gettime: return "clock_gettime";
    case SYS_getpid: return "getpid";
    case SYS_gettid: return "gettid";
    case SYS_openat: return "openat";
    case SYS_mmap: return "mmap";
    case SYS_munmap: return "munmap";
    case SYS_madvise: return "madvise";
    case SYS_brk: return "brk";
    default: break;
    }
    // An unlisted number is written to a per-thread buffer, so the returned text lasts until this
    // thread's next such lookup.
    static thread_local char text[16];
    std::snprintf(text, sizeof text, "#%d", number);
    return text;
}

} // namespace BenchSupport

#else

namespace BenchSupport {

// On other platforms the stubs report no tracing, which lets callers tell "not counted" from a
// true zero.
bool TraceSystemCallsOfThisThread() { return false; }
bool IsThisThreadTraced() { return false; }
void CountSystemCalls(bool) {}
SSystemCallCounts TakeSystemCallCounts() { return {}; }
long CountedSystemCalls() { return 0; }
const char* SystemCallName(int) { return "?"; }

} // namespace BenchSupport

#endif
