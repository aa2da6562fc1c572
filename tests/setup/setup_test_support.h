#pragma once

// What the setup tests share: a picture of a folder tree to compare before and after an
// update, and a stand-in program that records how it was started.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace varnolt::testing {

// Every entry below a folder by its relative path: "folder", "file 0644:<bytes>",
// "link:<target>" or "other". Entries whose path is or lies below one of ignored are left
// out.
using FolderSnapshot = std::map<std::string, std::string>;
FolderSnapshot Snapshot(const std::filesystem::path& folder,
                        const std::vector<std::string>& ignored = {});

// Bytes that compress poorly (a linear congruential sequence), so that an archive holding
// them is about as large as they are.
std::string NoisyBytes(std::size_t size, unsigned seed = 1);

// Writes an executable shell script at program that, when started, writes its /proc stat
// line to marker (through a rename, so marker appears whole).
void WriteStandIn(const std::filesystem::path& program, const std::filesystem::path& marker);

// How the stand-in was started, read from its marker.
struct StandInStart {
  bool Started = false;
  long ProcessId = 0;
  long SessionId = 0;
  long Terminal = 0;  // 0: no controlling terminal
};

// Waits (up to limit) for the stand-in's marker to appear.
StandInStart WaitForStandIn(const std::filesystem::path& marker,
                            std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace varnolt::testing
