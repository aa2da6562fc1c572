/*
 * Lets the setup tests compare folder trees and check how a program was started. Snapshot walks a
 * tree without following links and describes each entry as text, skipping ignored prefixes.
 * WriteStandIn writes a shell script that saves its own /proc stat line, and WaitForStandIn polls
 * for that file and parses it.
 */
#include "tests/setup/setup_test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <thread>

#include "tests/support/temporary_folder.h"

namespace varnolt::testing {

namespace fs = std::filesystem;

namespace {

// A path is ignored when it equals a prefix or lies below it, so "app/STP1A2B" hides
// "app/STP1A2B/x" but not "app/STP1A2Bx".
bool IsIgnored(const std::string& path, const std::vector<std::string>& ignored) {
  return std::any_of(ignored.begin(), ignored.end(), [&](const std::string& prefix) {
    return path == prefix || path.starts_with(prefix + "/");
  });
}

std::string Describe(const fs::directory_entry& entry) {
  // symlink_status describes a link by its target text, never by what it leads to.
  const fs::file_status status = entry.symlink_status();
  if (fs::is_symlink(status)) {
    return "link:" + fs::read_symlink(entry.path()).string();
  }
  if (fs::is_directory(status)) {
    return "folder";
  }
  if (fs::is_regular_file(status)) {
    std::ostringstream mode;
    // Octal without a leading zero, so rw-r--r-- prints "644". Keeping 07777 shows set-id bits, so
    // 04755 would print "4755".
    mode << std::oct << (static_cast<unsigned>(status.permissions()) & 07777);
    return "file " + mode.str() + ":" + ReadFileText(entry.path());
  }
  return "other";
}

}  // namespace

FolderSnapshot Snapshot(const fs::path& folder, const std::vector<std::string>& ignored) {
  FolderSnapshot snapshot;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(folder).string();
    if (IsIgnored(relative, ignored)) {
      // Only real folders are pruned, since the iterator does not enter links to folders by
      // default.
      if (it->is_directory() && !it->is_symlink()) {
        it.disable_recursion_pending();
      }
      continue;
    }
    snapshot[relative] = Describe(*it);
  }
  return snapshot;
}

std::string NoisyBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& byte : bytes) {
    // The 32-bit state wraps modulo 2^32. The top 8 bits are taken because the low bits of such a
    // sequence repeat with short periods.
    state = state * 1664525U + 1013904223U;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

void WriteStandIn(const fs::path& program, const fs::path& marker) {
  // $$ is the shell's own process id, so the stat line describes the started program.
  WriteFileText(program, "#!/bin/sh\ncat /proc/$$/stat > '" + marker.string() + ".part' && mv '" +
                             marker.string() + ".part' '" + marker.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

StandInStart WaitForStandIn(const fs::path& marker, std::chrono::seconds limit) {
  StandInStart start;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Polls every 20 ms. On timeout it returns Started false with every other field zero.
  while (!fs::exists(marker)) {
    if (std::chrono::steady_clock::now() > deadline) {
      return start;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string text = ReadFileText(marker);
  // "pid (name) state ppid pgrp session tty_nr ..."
  std::istringstream stat(text.substr(text.rfind(')') + 1));
  std::string state;
  long parent = 0;
  long group = 0;
  stat >> state >> parent >> group >> start.SessionId >> start.Terminal;
  // stol reads the leading process id and stops at the first space.
  start.ProcessId = std::stol(text);
  start.Started = true;
  return start;
}

}  // namespace varnolt::testing
