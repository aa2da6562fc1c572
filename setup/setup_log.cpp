#include "setup/setup_log.h"

#include <array>
#include <ctime>

namespace varnolt::setup {
namespace {

std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text.data(), length);
}

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      c = '?';
    }
  }
  return shown;
}

}  // namespace

SetupLog::SetupLog(const std::string& path) : file_(std::fopen(path.c_str(), "ae")) {}

SetupLog::~SetupLog() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void SetupLog::Write(std::string_view text) {
  const std::string line = LocalTimeStamp() + " " + Printable(text) + "\n";
  std::fputs(line.c_str(), stderr);
  if (file_ != nullptr) {
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
  }
}

}  // namespace varnolt::setup
