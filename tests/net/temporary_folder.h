/*
 * TemporaryFolder creates a folder under the system temporary directory, named per process and per
 * instance, and removes it recursively on destruction. WriteFile and ReadFile move whole files in
 * binary mode for fixtures.
 */
#pragma once

// A fresh folder under the system's temporary folder, removed with its contents at the end.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace varnolt::net::testing {

class TemporaryFolder {
 public:
  TemporaryFolder() {
    // The static counter, shared by all instances and atomic for use from several threads,
    // combines with the pid so that neither two folders in one run nor two concurrent runs share a
    // name.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("varnolt-net-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // Clears a leftover from an earlier run that had the same pid and count.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // The names of the entries in the folder, sorted.
  std::vector<std::string> EntryNames() const {
    std::vector<std::string> names;
    // Sorted because directory iteration order is unspecified.
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  // The temporary stream is flushed and closed at the end of the statement.
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace varnolt::net::testing
