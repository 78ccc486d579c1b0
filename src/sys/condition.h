// A condition variable to wait on with a std::mutex held. On POSIX it is
// the system's own: the C++ library's lives in its runtime, together with
// the unwinding that the library's code carries, and the program links
// none of that runtime. Windows' program has the library's.
#pragma once

#include <mutex>

#if defined(_WIN32)
#include <condition_variable>
#else
#include <pthread.h>
#endif

namespace velnm::sys {

#if defined(_WIN32)
using condition = std::condition_variable;
#else
class condition {
public:
    condition() = default;
    condition(const condition&) = delete;
    condition& operator=(const condition&) = delete;
    ~condition() { pthread_cond_destroy(&cond_); }

    /// Waits, `hold` held, until `ready()`.
    template <class Ready>
    void wait(std::unique_lock<std::mutex>& hold, Ready ready) {
        while (!ready()) pthread_cond_wait(&cond_, hold.mutex()->native_handle());
    }
    void notify_one() { pthread_cond_signal(&cond_); }
    void notify_all() { pthread_cond_broadcast(&cond_); }

private:
    pthread_cond_t cond_ = PTHREAD_COND_INITIALIZER;
};
#endif

}  // namespace velnm::sys
