#include "tests/support/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace varnolt::testing {
namespace {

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
  WriteFileText(inPath_, standardInput);
  std::vector<std::string> argv = {program_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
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
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return child;
}

ProgramResult ProgramRunner::Finish(pid_t child) const {
  int status = 0;
  waitpid(child, &status, 0);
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

}  // namespace varnolt::testing
