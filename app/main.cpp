// varnolt: the desktop program. Its command line names at most one file, which the window
// opens as its input; --help and --version answer without a display.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/main_window.h"
#include "cli/options.h"
#include "platform/process_info.h"
#include "platform/qt/window_system.h"
#include "setup/update_recovery.h"
#include "varnolt/product.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitNoDisplay = 1;
constexpr int kExitUsage = 2;

// The file as a browse would give it: a full path, whatever folder varnolt started in.
std::optional<std::string> AbsoluteInput(const std::optional<std::string>& input) {
  if (!input) {
    return std::nullopt;
  }
  std::error_code error;
  const auto absolute = std::filesystem::absolute(*input, error);
  return error ? *input : absolute.lexically_normal().string();
}

// A portable copy keeps its files, and is updated, in its own folder: an update that was
// cut short there (zsetup killed, the machine switched off) is finished or taken back
// before the program does anything else. An installed copy is updated by the package
// manager and has nothing to recover.
void RecoverInterruptedUpdate() {
  const std::string executable = varnolt::platform::ExecutablePath();
  const std::string folder = varnolt::platform::ApplicationFolder();
  if (executable.empty() || std::filesystem::path(executable).parent_path() != folder) {
    return;
  }
  if (varnolt::setup::RecoverInterruptedUpdate(folder) == varnolt::setup::RecoveryOutcome::Failed) {
    std::fprintf(stderr,
                 "varnolt: an update that was cut short could not be taken back; see zsetup.log "
                 "in %s.\n",
                 folder.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto result = varnolt::cli::ParseDesktopOptions({argv + 1, argv + argc});
  if (!result.Parsed) {
    std::fprintf(stderr, "varnolt: %s. Try 'varnolt --help'.\n", result.Error.c_str());
    return kExitUsage;
  }
  switch (result.Parsed->Action) {
    case varnolt::cli::DesktopCommand::Help:
      std::fputs(varnolt::cli::kDesktopUsage, stdout);
      return kExitCompleted;
    case varnolt::cli::DesktopCommand::Version:
      std::printf("varnolt %s\n", varnolt::kVersionText);
      return kExitCompleted;
    case varnolt::cli::DesktopCommand::Run:
      break;
  }
  RecoverInterruptedUpdate();
  if (!varnolt::platform::DesktopAvailable()) {
    std::fputs("varnolt: no display found (DISPLAY and WAYLAND_DISPLAY are unset).\n", stderr);
    return kExitNoDisplay;
  }
  // Qt sees only the program's name: the arguments were read above, and a file named
  // like one of Qt's own options must not change the window system.
  int qtArgc = 1;
  const varnolt::platform::WindowSystem windowSystem(qtArgc, argv);
  varnolt::app::RunApplication(AbsoluteInput(result.Parsed->InitialInput));
  return kExitCompleted;
}
