/*
 * Splits path text by searching for "/", without touching the file system. FolderOf and FileNameOf
 * first drop trailing slashes, so a path to a folder names the folder itself.
 */
#include "platform/path.h"

namespace varnolt::platform {
namespace {

constexpr char kPathSeparators[] = "/\\";

// The path without the "/"s at its end, except the one that names the root folder.
std::string_view WithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

}  // namespace

std::string FolderOf(std::string_view path) {
  path = WithoutTrailingSlashes(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  // Repeated slashes before the name go too: "/rec//out" gives "/rec". An empty rest means the
  // entry lies in the root, as "/out" does.
  const std::string_view folder = WithoutTrailingSlashes(path.substr(0, slash));
  return folder.empty() ? std::string("/") : std::string(folder);
}

std::string_view FileNameOf(std::string_view path) {
  path = WithoutTrailingSlashes(path);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string WithoutTrailingSeparators(std::string path) {
  const auto last = path.find_last_not_of(kPathSeparators);
  // When nothing but separators is found, the path was only separators, as "/" is, and all of it
  // is erased.
  path.erase(last == std::string::npos ? 0 : last + 1);
  return path;
}

}  // namespace varnolt::platform
