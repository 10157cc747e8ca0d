/*
 * Keeps the quiet and progress settings in one static object, so that flags given on the app and
 * on a command change the same state, which Quiet and ShowProgress read later.
 */
#include "cli/chatter.h"

#include <unistd.h>

namespace ka::cli {

namespace {

struct Chatter {
  bool quiet = false;
  int progress = -1;  // -1: as standard error is; 0: never; 1: always
};

Chatter& TheChatter() {
  static Chatter chatter;
  return chatter;
}

}  // namespace

void AddChatterOptions(CLI::App& command) {
  command.add_flag_callback(
      "-q,--quiet", [] { TheChatter().quiet = true; }, "Say nothing on standard error but errors and warnings");
  command.add_flag_callback(
      "--progress", [] { TheChatter().progress = 1; }, "Show progress on standard error even when it is no terminal");
  command.add_flag_callback(
      "--no-progress", [] { TheChatter().progress = 0; }, "Show no progress (default: shown on a terminal)");
}

bool Quiet() { return TheChatter().quiet; }

bool ShowProgress() {
  const Chatter& c = TheChatter();
  // An explicit choice comes before --quiet: with -q --progress the value is 1 and progress is
  // shown.
  if (c.progress >= 0) return c.progress == 1;
  return !c.quiet && isatty(STDERR_FILENO) != 0;
}

}  // namespace ka::cli
