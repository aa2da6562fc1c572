#include "cli/names_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "cli/options.h"

namespace varnolt::cli {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kReadChunk = 64 * 1024;

// Reads to the end, but never more than the limit and one byte: enough to tell that the
// list is too long.
bool ReadAtMost(int descriptor, std::size_t limit, std::string& contents) {
  contents.clear();
  char buffer[kReadChunk];
  while (contents.size() <= limit) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

std::string Quoted(const std::string& path) {
  return path == "-" ? "the names list on standard input" : "the names file '" + path + "'";
}

NamesList Refuse(std::string error) {
  return {std::nullopt, std::move(error)};
}

NamesList Read(int descriptor, const std::string& path) {
  std::string contents;
  if (!ReadAtMost(descriptor, kMaxNamesFileBytes, contents)) {
    return Refuse("cannot read " + Quoted(path));
  }
  if (contents.size() > kMaxNamesFileBytes) {
    return Refuse(Quoted(path) + " is larger than 1 MiB");
  }
  return {NamesTextFromFile(WithoutByteOrderMark(std::move(contents))), {}};
}

}  // namespace

std::string WithoutByteOrderMark(std::string contents) {
  if (contents.starts_with(kUtf8ByteOrderMark)) {
    contents.erase(0, kUtf8ByteOrderMark.size());
  }
  return contents;
}

NamesList ReadNamesList(const std::string& path, int standardInput) {
  if (path == "-") {
    return Read(standardInput, path);
  }
  // Non-blocking, so that a FIFO given by mistake cannot hang the open; it is refused next.
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) {
    return Refuse("cannot read " + Quoted(path));
  }
  struct stat status {};
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(file);
    return Refuse(Quoted(path) + " is not a regular file");
  }
  NamesList list = Read(file, path);
  close(file);
  return list;
}

}  // namespace varnolt::cli
