// Ctrl-C (SIGINT), SIGTERM and SIGHUP while a command works. By default
// they end the process at once: nothing is written before a command's
// outputs are committed, and files being written have no name until then
// (see platform/stream.h). Where stopping takes more than that (counting
// cells, writing outputs beside their targets) a scope makes the signal
// only note itself; the work looks at the note and stops cleanly, removing
// what it had begun. Outputs are renamed into place with the signals held
// back, so that a stop never leaves some outputs new and others old.
#pragma once

namespace ka::cli {

inline constexpr int kExitInterrupted = 130;  // as a shell reports SIGINT

// While alive, the signals are noted instead of ending the process.
class NoteInterrupts {
 public:
  NoteInterrupts();
  ~NoteInterrupts();
  NoteInterrupts(const NoteInterrupts&) = delete;
  NoteInterrupts& operator=(const NoteInterrupts&) = delete;
};

// Whether a signal was noted.
bool Interrupted();
// Throws CliError ("interrupted", kExitInterrupted) when one was.
void StopIfInterrupted();

// While alive, the signals wait (they are delivered when it ends).
class HoldInterrupts {
 public:
  HoldInterrupts();
  ~HoldInterrupts();
  HoldInterrupts(const HoldInterrupts&) = delete;
  HoldInterrupts& operator=(const HoldInterrupts&) = delete;

 private:
  bool held_ = false;
  unsigned char old_[128];  // the thread's signal mask before
};

}  // namespace ka::cli
