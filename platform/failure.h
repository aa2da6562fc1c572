#pragma once

// The one shape in which the libraries below the front ends return a failure: what failed
// (each library's own small enum, whose value-initialised member means "none"), the
// system's error number where the system said why, and the path or step it concerns. The
// front ends turn a record into their own texts; nothing here is shown to a user.

#include <string>

namespace varnolt::platform {

template <typename What>
struct Failure {
  Failure() = default;
  // Lets a library return its enum where a record is expected.
  Failure(What kind, int systemError = 0, std::string subject = {})  // NOLINT(*-explicit-*)
      : Kind(kind), SystemError(systemError), Subject(std::move(subject)) {}

  What Kind{};
  int SystemError = 0;  // errno, 0 when the system gave none
  std::string Subject;  // the path or the step that failed

  bool Failed() const { return Kind != What{}; }
  friend bool operator==(const Failure& failure, What kind) { return failure.Kind == kind; }
};

}  // namespace varnolt::platform
