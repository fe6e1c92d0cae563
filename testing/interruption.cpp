#include "testing/interruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace lcc::testkit {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
// Longer than finishing the records takes, short enough that a stalled stream cannot hold the
// process.
constexpr unsigned kFinishSeconds = 20;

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
    case SIGQUIT: return "SIGQUIT";
    case SIGPIPE: return "SIGPIPE";
    case SIGXFSZ: return "SIGXFSZ";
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
    ::alarm(kFinishSeconds);
    finish(sig);
    // The signal's own action ends the process; one that came meanwhile may end it first.
    for (int s : kSignals) {
      if (::sigismember(&set, s)) ::signal(s, SIG_DFL);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
  }).detach();
}

void ReleaseInterruption() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int sig : kSignals) ::sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace lcc::testkit
