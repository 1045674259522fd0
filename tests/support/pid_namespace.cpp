/*
 * Runs a callable as process 1 of a new pid namespace through a middle child: the caller forks,
 * the middle process calls unshare(CLONE_NEWPID), and its next fork lands in the new namespace.
 * One int comes back over a pipe, either the body's pid as the middle sees it (which is also the
 * caller's view) or minus errno, and start waits for it before building the object. The middle
 * exits with the body's ending, so reaping the middle tells how the body ended. kill signals the
 * body by that outside pid and then reaps through wait.
 */
#include "support/pid_namespace.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::testing {

namespace {

// How a waited-for child ended, as a shell tells it.
int ending_of(int pid) {
  // Retries across EINTR and gives -1 on any other waitpid failure.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A signal death maps to 128 plus the signal number, so SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

std::expected<std::unique_ptr<PidNamespaceChild>, std::string> PidNamespaceChild::start(
    const std::function<void()>& body) {
  int report[2];
  if (pipe(report) != 0) return std::unexpected(std::string("cannot make a pipe"));
  const pid_t middle = fork();
  if (middle < 0) return std::unexpected(std::string("cannot fork"));
  if (middle == 0) {
    close(report[0]);
    // The first answer is the body's id as seen from here, or minus the error number.
    int answer = 0;
    // On failure the caller gets minus errno and formats it with strerror.
    if (unshare(CLONE_NEWPID) != 0) {
      answer = -errno;
      (void)!write(report[1], &answer, sizeof answer);
      _exit(1);
    }
    // Once unshare has run, this child is pid 1 of the new namespace, while `inside` holds its id
    // in the middle's own namespace.
    const pid_t inside = fork();
    if (inside == 0) {
      close(report[1]);
      // Ties the body's life to the middle's: the body is killed when the middle dies.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      try {
        body();
      } catch (...) {
        // The body never returns into the middle's copy of the caller's code; a throw ends it with
        // status 1.
        _exit(1);
      }
      _exit(0);
    }
    answer = inside < 0 ? -errno : inside;
    (void)!write(report[1], &answer, sizeof answer);
    close(report[1]);
    // On a failed fork the answer written above is already negative, so the caller reports an
    // error.
    if (inside < 0) _exit(1);
    const int ended = ending_of(inside);
    // A failed wait becomes 1. Otherwise the body's code is passed on, for example 137 after a
    // SIGKILL.
    _exit(ended < 0 ? 1 : ended);
  }
  // With its own write end closed, the caller's read sees end of file if the middle dies without
  // writing, which gives the "no answer" error.
  close(report[1]);
  int answer = 0;
  const bool read = ::read(report[0], &answer, sizeof answer) == sizeof answer;
  close(report[0]);
  // The middle is reaped on every error path, so no zombie is left behind.
  if (!read || answer <= 0) {
    (void)ending_of(middle);
    return std::unexpected("unshare(CLONE_NEWPID): " +
                           std::string(read ? std::strerror(-answer) : "no answer"));
  }
  return std::unique_ptr<PidNamespaceChild>(new PidNamespaceChild(middle, answer));
}

PidNamespaceChild::~PidNamespaceChild() { kill(); }

int PidNamespaceChild::wait() {
  if (middle_ <= 0) return -1;
  const int ended = ending_of(middle_);
  // After the reset, a second wait returns -1 and kill does nothing.
  middle_ = body_ = -1;
  return ended;
}

void PidNamespaceChild::kill() {
  if (middle_ <= 0) return;
  ::kill(body_, SIGKILL);
  (void)wait();
}

}  // namespace velmora::testing
