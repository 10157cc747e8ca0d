// How much the command says on standard error besides its errors and
// warnings: notes (a sample was counted, nothing is registered, an
// import's summary beside an output on standard output) and progress
// lines. -q/--quiet drops the notes and the progress; --progress shows
// progress even when standard error is no terminal, --no-progress never.
#pragma once

#include <CLI/CLI.hpp>

namespace ka::cli {

// -q/--quiet, --progress and --no-progress, on the app (before the command
// name) and on each command.
void AddChatterOptions(CLI::App& command);

// Notes are said unless -q/--quiet was given.
bool Quiet();

// Progress is shown with --progress; never with --no-progress or, without
// --progress, with --quiet; otherwise when standard error is a terminal.
bool ShowProgress();

}  // namespace ka::cli
