// Fuzzes the reading of update descriptions: any profile text in, LoadUpdateDescriptor,
// ReadUpdateLine and the display texts out. A description comes from a server, so none of
// it may crash, hang or read beyond its cuts.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "update/update_descriptor.h"

namespace {

// Update lines read per input: enough to walk past gaps, bounded so every run is short.
constexpr int kMostUpdateLines = 64;

const std::string& DescriptorPath() {
  static const std::string path = "/tmp/fuzz_update_descriptor." + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(DescriptorPath().c_str(), "wb");
  if (file == nullptr) {
    return 0;
  }
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  using namespace varnolt::update;
  const LoadedDescriptor loaded = LoadUpdateDescriptor(DescriptorPath(), "Varnolt");
  if (loaded.Outcome == DescriptorOutcome::Loaded) {
    const UpdateDescriptor& descriptor = loaded.Descriptor;
    if (descriptor.Stub.size() > 2047 || descriptor.Version.size() > 19 ||
        descriptor.Modified.size() > 9 || descriptor.Location.size() > 2047) {
      __builtin_trap();  // a value beyond its cut
    }
    (void)IsNewerRelease(descriptor.Version, "1.02");
    (void)FormatReleaseDate(descriptor.Modified);
    (void)FormatReleaseSize(descriptor.Size);
  }
  for (int number = 1; number <= kMostUpdateLines; ++number) {
    if (ReadUpdateLine(DescriptorPath(), "Varnolt", number).size() > 2047) {
      __builtin_trap();
    }
  }
  return 0;
}
