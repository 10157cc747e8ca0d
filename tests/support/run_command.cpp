/*
 * Starts programs for the tests and gathers their standard output, standard error and exit code.
 * The RunKalmeno variants and RunProgram all go through Run, which wires up the descriptors,
 * spawns the child, writes its input, drains both outputs to their end and only then reaps it.
 * That order matters: the parent has to drop its copies of the child's ends before it can see the
 * outputs close. SpawnSelf and WaitExitCode work apart from this, as a pair that restarts the test
 * program itself and leaves the waiting to the caller.
 */
#include "support/run_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>

extern char** environ;

namespace ka::test {

namespace {

// Copies this process's environment with the changes applied. An empty value removes the variable:
// {"LANG", ""} starts the child without LANG.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    // Changed names are left out here and added below, so the old value cannot stand beside the
    // new one.
    if (!changes.count(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (!value.empty()) env.push_back(name + "=" + value);
  return env;
}

// The pointers lead into the given strings, which must outlive them and stay unchanged. The
// closing null is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Reads both outputs until both close, so that neither can fill and stall
// the child. A terminal ends with EIO once the child has gone; `timeoutMs`
// (-1: none) bounds a wait for either.
void Drain(int outFd, int errFd, std::string* out, std::string* err, int timeoutMs) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    int ready = poll(fds, 2, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // 0 means the time ran out, a negative value a failed poll; what was read so far is kept.
    if (ready <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up is also a reason to read, since output may still be waiting; the stream counts
      // as closed only when read says so.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Still open only when the loop was left early.
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
}

void CloseBoth(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

// Runs kalmeno with standard output on a pipe and standard error on a pipe
// or, with `errOnTerminal`, on a pseudo-terminal.
CommandResult Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                  bool errOnTerminal, const std::string* input = nullptr, const char* program = kKalmenoProgram) {
  CommandResult result;
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = ChildEnvironment(env);
  auto argvP = Pointers(argv);
  auto envP = Pointers(envStrings);

  int outPipe[2], errEnds[2];  // [0] the parent reads, [1] the child writes
  int inPipe[2] = {-1, -1};    // [0] the child reads, [1] the parent writes
  if (input && pipe(inPipe) != 0) return result;
  if (pipe(outPipe) != 0) return result;
  // openpty fills in the controlling end first and the terminal second, which matches a pipe's
  // read and write ends, so the code below serves both.
  if ((errOnTerminal ? openpty(&errEnds[0], &errEnds[1], nullptr, nullptr, nullptr) : pipe(errEnds)) != 0) {
    CloseBoth(outPipe);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errEnds[0]);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errEnds[1], STDERR_FILENO);
  if (input) {
    // If the child kept this copy of the write end, its standard input would never reach its end.
    posix_spawn_file_actions_addclose(&actions, inPipe[1]);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  } else {
    // Without input the child reads an immediate end of file and does not share the test's own
    // standard input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  pid_t pid = -1;
  // posix_spawn returns the error number itself, which is why strerror gets rc below and not
  // errno.
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvP.data(), envP.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held these write ends open, Drain would never see the end of the outputs.
  close(outPipe[1]);
  close(errEnds[1]);
  if (input) {
    // Inputs of tests are small: written whole before the outputs are read.
    close(inPipe[0]);
    for (std::size_t at = 0; rc == 0 && at < input->size();) {
      ssize_t n = write(inPipe[1], input->data() + at, input->size() - at);
      if (n < 0 && errno == EINTR) continue;
      // A child that no longer reads gives EPIPE here; the rest of the input is dropped, and its
      // output and exit code are still collected.
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // Closing is what tells the child that its input is complete.
    close(inPipe[1]);
  }
  if (rc != 0) {
    close(outPipe[0]);
    close(errEnds[0]);
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  Drain(outPipe[0], errEnds[0], &result.out, &result.err, errOnTerminal ? 10000 : -1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code, so the result keeps its initial value.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace

CommandResult RunKalmenoWithInput(const std::vector<std::string>& args, const std::string& input,
                                  const std::map<std::string, std::string>& env) {
  // A program that stops reading early must not end the test with SIGPIPE.
  static const bool ignored = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignored;
  // Run tests the pointer, not the text, so an empty input still gets a pipe, closed at once.
  return Run(args, env, false, &input);
}

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return Run(args, {}, false, nullptr, program.c_str());
}

std::vector<std::string> CommandResult::OutLines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  // "a\n\nb\n" gives three lines, the middle one empty; the final newline adds no fourth.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string CommandResult::FirstLine() const {
  auto lines = OutLines();
  return lines.empty() ? std::string() : lines.front();
}

CommandResult RunKalmeno(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  return Run(args, env, false);
}

CommandResult RunKalmenoOnTerminal(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env) {
  return Run(args, env, true);
}

std::string CommandLine(const std::vector<std::string>& args) {
  std::string line = "kalmeno";
  for (const auto& a : args) line += " '" + a + "'";
  return line;
}

std::string Describe(const CommandResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Starts the running test program again without arguments, so only extraEnv can tell the child its
// role. Returns the pid, which the caller has to reap, or -1.
int SpawnSelf(const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid = 0;
  return ::posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

int WaitExitCode(int pid) {
  int status = 0;
  // A pid of -1 from a failed SpawnSelf may be passed straight in; waitpid would take it as "any
  // child", so it is stopped first.
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void ExpectValueCommands(const std::vector<ValueCommandCase>& cases) {
  for (const ValueCommandCase& c : cases) {
    SCOPED_TRACE(c.type + " " + c.text);
    CommandResult r = RunKalmeno({"value", c.type, c.text});
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_EQ(r.out, c.out);
    // Only a part of the error text has to match, and an empty c.err matches whatever was written.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace ka::test
