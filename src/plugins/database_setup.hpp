#pragma once
// The database part of the set-up step, shared by the program and the test host.
#include "support/app_handle.hpp"

namespace velmora::plugins {

// Runs the database initialisation; a failure is printed on standard error and start-up goes on.
void run_database_setup(const AppHandle& app);

}  // namespace velmora::plugins
