#pragma once

// Runs a program as a user runs it from a terminal, but without a shell: the arguments
// reach it as they are, whatever quotes or spaces they hold. Its standard output and error
// go into files of a test's folder and come back as text with its exit status.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace varnolt::testing {

struct ProgramResult {
  int exitStatus = -1;  // 128 + the signal's number for a program a signal ended
  std::string out;
  std::string err;
};

class ProgramRunner {
 public:
  ProgramRunner(std::string program, const TemporaryFolder& folder);

  // Starts the program with standardInput as its standard input (none: an empty file).
  // `inChild` runs in the child right before the program starts: limits, other streams.
  pid_t Start(const std::vector<std::string>& arguments, const std::function<void()>& inChild = {},
              const std::string& standardInput = "") const;
  // Waits for the program Start started.
  ProgramResult Finish(pid_t child) const;

  ProgramResult Run(const std::vector<std::string>& arguments,
                    const std::function<void()>& inChild = {}) const;
  ProgramResult RunWithInput(const std::vector<std::string>& arguments,
                             const std::string& standardInput) const;

 private:
  std::string program_;
  std::string inPath_;
  std::string outPath_;
  std::string errPath_;
};

// True when a program of that name lies on the PATH, ready to run.
bool HaveTool(const std::string& name);

// What a program found on the PATH prints on its standard output, without its last line
// breaks; run without a shell, its standard error discarded. Empty when it cannot run.
std::string ToolOutput(const std::vector<std::string>& arguments);

}  // namespace varnolt::testing
