#pragma once

// Blocking lock acquisitions counted by the program's own pthread_mutex_lock,
// pthread_rwlock_rdlock, pthread_rwlock_wrlock, pthread_cond_wait, pthread_cond_timedwait,
// pthread_cond_clockwait and sem_wait, which forward to the C library's: every lock of std::mutex, std::shared_mutex,
// std::condition_variable and the framework's lock wrappers reaches one of them, in the program
// and in a module it loads. Try-locks are not counted: they never wait.

namespace TestSupport {

// Counts from 0, on the threads whose heap calls are being counted (support/HeapCalls.h): start
// this count inside a heap count.
void StartCountingLocks();
long StopCountingLocks();
// False under a sanitizer, which keeps these functions to itself: the count stays 0.
bool AreLockCallsCounted();

} // namespace TestSupport
