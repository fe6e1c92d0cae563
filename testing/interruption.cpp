#include "testing/interruption.h"

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace lcc::testkit {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t Taken() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int sig : kSignals) {
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    // nohup and a shell's background jobs ignore some of them on purpose.
    if (now.sa_handler != SIG_IGN) ::sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

std::string_view InterruptionName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "a signal";
}

void HandleInterruption(std::function<void(int sig)> finish) {
  const sigset_t set = Taken();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, finish = std::move(finish)] {
    int sig = 0;
    while (::sigwait(&set, &sig) != 0) {
    }
    // From here a second signal finds this thread open to it, with the default action.
    for (int s : kSignals) {
      if (::sigismember(&set, s)) ::signal(s, SIG_DFL);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    finish(sig);
    ::raise(sig);
  }).detach();
}

}  // namespace lcc::testkit
