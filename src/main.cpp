/*
 * Passes the process's arguments to run_app and returns its result.
 */
#include "app/startup/startup.h"
#include "platform/process/process.h"

int main(int argc, char** argv) {
  return kestrom::app::run_app(kestrom::platform::command_line_arguments(argc, argv));
}
