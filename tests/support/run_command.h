// Runs the built kalmeno program as a user would and captures what it says.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ka::test {

inline constexpr char kKalmenoProgram[] = KA_BIN_DIR "/kalmeno";

struct CommandResult {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;

  std::vector<std::string> OutLines() const;
  std::string FirstLine() const;
};

// Runs kalmeno with the arguments. `env` entries are added to (or replace)
// the inherited environment; an empty value removes the variable.
CommandResult RunKalmeno(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
// The same with `input` on standard input (small inputs: written whole
// before anything is read).
CommandResult RunKalmenoWithInput(const std::vector<std::string>& args, const std::string& input,
                                  const std::map<std::string, std::string>& env = {});
// Another program, run the same way (for the command run through a
// wrapper).
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args);
// The same with standard error on a pseudo-terminal (standard output stays
// on a pipe): `err` is what the terminal showed.
CommandResult RunKalmenoOnTerminal(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env = {});

// This test program started again as a child process, with `extraEnv`
// ("NAME=value") added to the inherited environment (a child role is chosen
// by such a variable before main). The process id, or -1.
int SpawnSelf(const std::vector<std::string>& extraEnv);
// Waits for a child: its exit code, -1 when it did not exit normally.
int WaitExitCode(int pid);

// One `kalmeno value TYPE TEXT` run and what it must answer: the exit code,
// standard output whole, a part of standard error.
struct ValueCommandCase {
  std::string type;
  std::string text;
  int exit = 0;
  std::string out;
  std::string err;
};

// Runs every case and checks its answers (a GoogleTest expectation each).
void ExpectValueCommands(const std::vector<ValueCommandCase>& cases);

// "kalmeno value X ..." for failure messages.
std::string CommandLine(const std::vector<std::string>& args);

// The exit code and both outputs of a run, for failure messages.
std::string Describe(const CommandResult& r);

}  // namespace ka::test
