#pragma once

namespace velmora::app {

// Configures the shell, builds the context on its own thread and runs the event loop. Returns
// only the exit code of a regular end; fatal failures end the process with status 101.
int run();

}  // namespace velmora::app
