#pragma once
// A process of another pid namespace, as a sandbox or a container sharing the data folder runs
// one: its ids mean nothing outside, and outside ids mean nothing inside.
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace velmora::testing {

// Runs `body` in the background as process 1 of a new pid namespace: a child of this process
// makes the namespace and forks `body` into it (as `unshare --pid --fork --kill-child` does). The
// body ends with `_exit` (status 0 after `body`, 1 when it throws) and dies with that child.
// Unless it was waited for, the body is killed (SIGKILL) and reaped when the object goes.
class PidNamespaceChild {
 public:
  // The error says why no pid namespace can be made here.
  static std::expected<std::unique_ptr<PidNamespaceChild>, std::string> start(
      const std::function<void()>& body);
  ~PidNamespaceChild();
  PidNamespaceChild(const PidNamespaceChild&) = delete;
  PidNamespaceChild& operator=(const PidNamespaceChild&) = delete;

  // How the body ended, as `run_in_child` tells it.
  int wait();
  // Kills the body (SIGKILL, from outside its namespace) and reaps it.
  void kill();

 private:
  PidNamespaceChild(int middle, int body) : middle_(middle), body_(body) {}
  int middle_;  // the child that made the namespace
  int body_;    // the body's id outside its namespace
};

}  // namespace velmora::testing
