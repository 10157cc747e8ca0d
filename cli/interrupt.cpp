/*
 * Keeps one process-wide note and a count of live scopes: the handler sets the note,
 * StopIfInterrupted turns it into a CliError, and HoldInterrupts blocks the same signals for its
 * own thread.
 */
#include "cli/interrupt.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>

#include "cli/cli_error.h"

namespace ka::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Nothing clears it, so a noted signal stays noted after its scope ends.
volatile sig_atomic_t g_noted = 0;
std::atomic<int> g_scopes{0};

extern "C" void Note(int) { g_noted = 1; }

void Install(void (*handler)(int)) {
  for (int s : kSignals) {
    struct sigaction a {};
    a.sa_handler = handler;
    sigemptyset(&a.sa_mask);
    ::sigaction(s, &a, nullptr);
  }
}

}  // namespace

NoteInterrupts::NoteInterrupts() {
  // Scopes may nest: only the one that raises the count from 0 installs the handler.
  if (g_scopes.fetch_add(1) == 0) Install(&Note);
}

NoteInterrupts::~NoteInterrupts() {
  if (g_scopes.fetch_sub(1) == 1) Install(SIG_DFL);
}

bool Interrupted() { return g_noted != 0; }

void StopIfInterrupted() {
  if (Interrupted())
    throw CliError("interrupted: stopped before the work was done; nothing of it was written", kExitInterrupted);
}

HoldInterrupts::HoldInterrupts() {
  // The header stores the mask as raw bytes, which must have room for a sigset_t.
  static_assert(sizeof(sigset_t) <= sizeof old_);
  sigset_t block;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  sigset_t old;
  held_ = ::pthread_sigmask(SIG_BLOCK, &block, &old) == 0;
  std::memcpy(old_, &old, sizeof old);
}

HoldInterrupts::~HoldInterrupts() {
  if (!held_) return;
  sigset_t old;
  std::memcpy(&old, old_, sizeof old);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace ka::cli
