#include "setup/zsetup.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "setup/setup_constants.h"
#include "setup/setup_log.h"
#include "setup/setup_paths.h"
#include "setup/setup_runner.h"

namespace varnolt::setup {

namespace fs = std::filesystem;

TrailerReading ReadAttachedScript(const std::string& path) {
  TrailerReading reading;
  platform::File file;
  std::uint64_t length = 0;
  if (const int error = file.OpenForReading(path); error != 0 || file.Length(length) != 0) {
    reading.Error = FailureText("read", path, error);
    return reading;
  }
  if (length < kTrailerCountDigits) {
    return DecodeTrailer({});
  }
  std::array<std::uint8_t, kTrailerCountDigits> count{};
  std::size_t got = 0;
  if (file.ReadAt(length - count.size(), count, got) != 0 || got != count.size()) {
    reading.Error = "cannot read the end of \"" + path + "\"";
    return reading;
  }
  // The count is untrusted: only a count that fits a script and the file is followed.
  std::size_t trailerSize = TrailerSizeFromCount(count);
  if (trailerSize == 0 || trailerSize > length) {
    return DecodeTrailer(count);
  }
  std::vector<std::uint8_t> trailer(trailerSize);
  if (file.ReadAt(length - trailerSize, trailer, got) != 0 || got != trailer.size()) {
    reading.Error = "cannot read the end of \"" + path + "\"";
    return reading;
  }
  return DecodeTrailer(trailer);
}

int RunZsetup(const std::string& selfPath) {
  std::error_code error;
  const fs::path applicationFolder = fs::canonical(fs::path(selfPath).parent_path(), error);
  SetupLog log((applicationFolder / kLogFileName).string());
  if (error) {
    log.Write("zsetup cannot find its own folder: " + error.message());
    return kExitNoScript;
  }
  const TrailerReading attached = ReadAttachedScript(selfPath);
  if (!attached.Error.empty()) {
    log.Write("zsetup has no update to apply: " + attached.Error + ". Nothing was changed.");
    log.Write(
        "zsetup is started by Varnolt after it downloaded an update; it does nothing "
        "on its own.");
    return kExitNoScript;
  }
  const SetupEnvironment environment{applicationFolder, fs::path(selfPath), {}};
  return RunSetupScript(ParseScript(attached.Script), environment, log);
}

}  // namespace varnolt::setup
