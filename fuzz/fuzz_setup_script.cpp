// Fuzzes zsetup's reading of its trailer and its script: bytes in, commands out, no file
// touched.
//
// The input stands for the end of zsetup's file. A trailer that is accepted must encode
// exactly the script it yields and agree with the size read from its count alone. Every
// command read from the script (the decoded one, and the input itself as a script) must
// have the shape its command word asks for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "update_script/update_script.h"

namespace {

using varnolt::update_script::CommandKind;

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool IsCleanArgument(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || (byte < 0x20 && c != '\t') || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

void CheckScript(std::string_view text) {
  const auto script = varnolt::update_script::ParseScript(text);
  int lastLine = 0;
  for (const auto& command : script.Commands) {
    Check(command.LineNumber > lastLine);
    lastLine = command.LineNumber;
    Check(!command.Line.empty() && command.Line.find("\r\n") == std::string::npos);
    Check(IsCleanArgument(command.First) && IsCleanArgument(command.Second));
    switch (command.Kind) {
      case CommandKind::Sleep:
        Check(command.Seconds <= varnolt::update_script::kMaxSleepSeconds);
        Check(command.First.empty() && command.Second.empty());
        break;
      case CommandKind::Extract:
      case CommandKind::Copy:
        Check(!command.First.empty() && !command.Second.empty());
        break;
      case CommandKind::Delete:
      case CommandKind::Run:
        Check(!command.First.empty() && command.Second.empty());
        break;
      case CommandKind::RemoveSetup:
        Check(command.First.empty() && command.Second.empty());
        break;
    }
  }
  for (const auto& error : script.Errors) {
    Check(error.LineNumber > 0 && error.Failure.Failed());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto reading = varnolt::update_script::DecodeTrailer(file);
  if (!reading.Failure.Failed()) {
    const std::string trailer = varnolt::update_script::EncodeTrailer(reading.Script);
    Check(trailer.size() <= size);
    Check(std::string_view(reinterpret_cast<const char*>(data) + size - trailer.size(),
                           trailer.size()) == trailer);
    Check(varnolt::update_script::TrailerSizeFromCount(file.last(8)) == trailer.size());
    CheckScript(reading.Script);
  } else {
    Check(reading.Script.empty());
  }
  CheckScript(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
