// Pinning the threads of a step to CPUs, so that a step that moves cache lines between cores
// moves them between the same cores each run.

#pragma once

#include <pthread.h>
#include <sched.h>

namespace lcc::chain::floors {

// Keeps the calling thread on one CPU while it lives, then gives it back its CPUs.
class PinnedTo {
 public:
  explicit PinnedTo(int cpu) {
    pinned_ = cpu >= 0 && pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) == 0;
    if (!pinned_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  ~PinnedTo() {
    if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
  }
  PinnedTo(const PinnedTo&) = delete;
  PinnedTo& operator=(const PinnedTo&) = delete;

 private:
  cpu_set_t saved_;
  bool pinned_ = false;
};

// The k-th CPU this thread may run on, or -1.
inline int AllowedCPU(int k) {
  cpu_set_t set;
  if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set) && k-- == 0) return cpu;
  }
  return -1;
}

}  // namespace lcc::chain::floors
