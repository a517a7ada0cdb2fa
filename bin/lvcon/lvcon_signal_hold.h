// Holds off the fault signals while the calling thread is in a stretch of
// the window's code that holds a lock the other calls share. The program
// may leave a fault signal's handler by a jump (the console program starts
// its top level again after one sent to it): a jump out of such a stretch
// would leave the lock held, and every later write or read of the window
// would wait for it forever. A fault signal sent meanwhile is taken once
// the stretch has ended and the lock is free again.
#pragma once

#include <pthread.h>
#include <signal.h>

class lvcon_signal_hold {
 public:
  lvcon_signal_hold() {
    sigset_t faults;
    sigemptyset(&faults);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaddset(&faults, sig);
    pthread_sigmask(SIG_BLOCK, &faults, &before_);
  }
  ~lvcon_signal_hold() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  lvcon_signal_hold(const lvcon_signal_hold&) = delete;
  lvcon_signal_hold& operator=(const lvcon_signal_hold&) = delete;

 private:
  sigset_t before_;
};
