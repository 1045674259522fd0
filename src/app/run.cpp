/*
 * Starts the program: the shell builder gets its plugins, the set-up step, the menu handler and
 * the command dispatcher, then runs with the context. The context is built on its own thread with
 * an 8 MiB stack, and the builder waits for that thread. Every fatal path goes through fail, which
 * prints and ends the process.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "app/menu.hpp"
#include "app/setup.hpp"
#include "commands/dispatcher.hpp"
#include "support/console.hpp"

namespace velmora::app {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fail(const std::string& message) {
  console::err(message);
  // Status 101 marks a fatal start-up failure, as opposed to the event loop's own exit code.
  std::exit(101);
}

struct ContextJob {
  // Left empty if the thread never assigns it, which the check after the join tells apart from a
  // built context that failed.
  std::optional<std::expected<shell::Context, std::string>> result;
};

void* context_thread(void* data) {
  static_cast<ContextJob*>(data)->result = generated_context_thread_body();
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
shell::Context build_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job;
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns the error number instead of setting errno, so rc is what strerror gets.
  if (rc != 0) fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "gen-context");
  // The job lives on this stack frame, so the join must come before the result is read or the
  // frame is left.
  pthread_join(thread, nullptr);
  // The context's own error text is added only when the thread produced a result.
  if (!job.result || !*job.result)
    fail("the generated application context failed during its creation" +
         (job.result ? ": " + job.result->error() : std::string()));
  return std::move(**job.result);
}

}  // namespace

int run() {
  shell::Builder builder;
  builder.plugin(shell::Plugin::PreventDefault)
      .plugin(shell::Plugin::Opener)
      .plugin(shell::Plugin::Fs)
      .plugin(shell::Plugin::Dialog)
      .setup(setup_app)
      .on_menu_event(handle_menu_event_shim)
      .invoke_handler(commands::command_dispatcher);
  // build_context runs before builder.run, so a context failure ends the process before any window
  // or event loop exists.
  auto code = builder.run(build_context());
  if (!code) fail(code.error());
  return *code;
}

}  // namespace velmora::app
