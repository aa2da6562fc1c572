#include "cli/names_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/options.h"

namespace varnolt::cli {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Reads to the end, but never more than the limit and one byte: enough to tell that the
// list is too long.
bool ReadAtMost(int descriptor, std::size_t limit, std::string& contents) {
  contents.clear();
  char buffer[64 * 1024];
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

NamesList Refuse(const std::string& path, const std::string& reason) {
  return {std::nullopt, "the names list '" + path + "' " + reason};
}

NamesList FromContents(const std::string& path, std::string contents) {
  if (contents.size() > kMaxNamesListBytes) {
    return Refuse(path, "is longer than 1 MiB");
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
  std::string contents;
  if (path == "-") {
    if (!ReadAtMost(standardInput, kMaxNamesListBytes, contents)) {
      return Refuse(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    return FromContents(path, std::move(contents));
  }
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) {
    return Refuse(path, std::string("cannot be read: ") + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(file);
    return Refuse(path, "is not a regular file");
  }
  const bool read = ReadAtMost(file, kMaxNamesListBytes, contents);
  const int error = errno;
  close(file);
  if (!read) {
    return Refuse(path, std::string("cannot be read: ") + std::strerror(error));
  }
  return FromContents(path, std::move(contents));
}

}  // namespace varnolt::cli
