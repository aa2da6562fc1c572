/*
 * Runs programs in child processes without a shell. ProgramRunner keeps three fixed files in the
 * test's folder. Start writes the standard input file, forks, and points the child's three
 * standard streams at those files before execv. Finish waits for that child and reads the output
 * files back. Every run of one runner reuses and truncates the same files, so its runs must not
 * overlap. HaveTool and ToolOutput work from the PATH instead, and ToolOutput collects output
 * through a pipe rather than a file.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace varnolt::testing {
namespace {

// The open descriptor is copied onto the standard one and then closed, so only the standard number
// stays open in the child.
void Redirect(int descriptor, const std::string& path, int flags) {
  const int file = open(path.c_str(), flags, 0644);
  dup2(file, descriptor);
  close(file);
}

}  // namespace

ProgramRunner::ProgramRunner(std::string program, const TemporaryFolder& folder)
    : program_(std::move(program)),
      inPath_(folder / "stdin.txt"),
      outPath_(folder / "stdout.txt"),
      errPath_(folder / "stderr.txt") {}

pid_t ProgramRunner::Start(const std::vector<std::string>& arguments,
                           const std::function<void()>& inChild,
                           const std::string& standardInput) const {
  // The input file is written before the fork so the child can open it. An empty string gives an
  // empty file, and the program sees end of input at once.
  WriteFileText(inPath_, standardInput);
  std::vector<std::string> argv = {program_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The pointers point into argv's strings, which stay alive in the child's copy of this frame
  // until execv replaces the process.
  std::vector<char*> pointers;
  for (auto& argument : argv) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    Redirect(STDIN_FILENO, inPath_, O_RDONLY);
    Redirect(STDOUT_FILENO, outPath_, O_WRONLY | O_CREAT | O_TRUNC);
    Redirect(STDERR_FILENO, errPath_, O_WRONLY | O_CREAT | O_TRUNC);
    if (inChild) {
      inChild();
    }
    // execv does not search the PATH, so program_ must be a path to the file.
    execv(pointers[0], pointers.data());
    // 127 reports a failed exec, the same code shells use.
    _exit(127);
  }
  return child;
}

ProgramResult ProgramRunner::Finish(pid_t child) const {
  int status = 0;
  waitpid(child, &status, 0);
  // A program ended by a signal gives 128 plus its number; SIGKILL (9) gives 137.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFileText(outPath_),
          ReadFileText(errPath_)};
}

ProgramResult ProgramRunner::Run(const std::vector<std::string>& arguments,
                                 const std::function<void()>& inChild) const {
  return Finish(Start(arguments, inChild));
}

ProgramResult ProgramRunner::RunWithInput(const std::vector<std::string>& arguments,
                                          const std::string& standardInput) const {
  return Finish(Start(arguments, {}, standardInput));
}

// PATH is split on ':' and empty entries are skipped. An unset PATH gives false.
bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

std::string ToolOutput(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = arguments;
  std::vector<char*> pointers;
  for (auto& argument : argv) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  int ends[2];
  // One pointer means only the terminating null, so there is no program to run. O_CLOEXEC keeps
  // both pipe ends out of the tool; the dup2 copy on standard output does not carry that flag.
  if (pointers.size() < 2 || pipe2(ends, O_CLOEXEC) != 0) {
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    Redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  // The write end is closed here so read returns 0 once the tool's copy closes.
  close(ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(ends[0]);
  // A failed fork gives -1: there is no child to wait for, and the read above already ended
  // because both write ends were closed.
  if (child > 0) {
    waitpid(child, nullptr, 0);
  }
  // Every trailing newline is dropped, e.g. "1.2\n\n" becomes "1.2".
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

}  // namespace varnolt::testing
