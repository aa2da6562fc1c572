/*
 * Answers whether a path names at least one counted file. When the last component has no wildcard,
 * the path itself is checked with stat. Otherwise the folder part is listed and each name is tried
 * against the pattern until one names a counted file. MatchesSearchPattern adds the rule that a
 * trailing ".*" also accepts a name without a dot. A counted file is an ordinary file (stat
 * follows links) that file_attributes reports as neither hidden nor system.
 */
#include "platform/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "platform/file_attributes.h"

namespace varnolt::platform {
namespace {

constexpr std::string_view kWildcards = "*?";
constexpr std::string_view kAnyExtension = ".*";

// Classic wildcard matching with one remembered "*" to fall back to: linear in practice
// and never recursive, whatever the pattern.
bool MatchWildcards(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remember the star and the name position it starts absorbing from; at first it absorbs
      // nothing.
      star = p++;
      starName = n;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, that star absorbs one more name character and the pattern
      // resumes just after it. For "a*c" against "abbc", n moves from 1 to 2 to 3 until the "c"
      // matches.
      p = star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  // Stars left at the end match the empty rest of the name, so "abc*" matches "abc".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

bool IsCountedFile(const std::string& path) {
  struct stat status {};
  // A dangling link fails stat and counts as nothing; "." and ".." are folders, so they never
  // count.
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && !IsHiddenEntry(path) &&
         !IsSystemEntry(path);
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

bool FolderHoldsMatch(const std::string& folder, const std::string& pattern) {
  // The folder is "" or ends in "/", so folder + name is the entry's path; "" lists the current
  // folder.
  const std::unique_ptr<DIR, DirectoryCloser> directory(
      opendir(folder.empty() ? "." : folder.c_str()));
  if (!directory) {
    return false;
  }
  // The first counted match ends the search; a folder that cannot be opened or read counts as no
  // match.
  while (const dirent* entry = readdir(directory.get())) {
    const std::string name = entry->d_name;
    if (MatchesSearchPattern(pattern, name) && IsCountedFile(folder + name)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool MatchesSearchPattern(const std::string& pattern, const std::string& name) {
  if (MatchWildcards(pattern, name)) {
    return true;
  }
  const std::string_view view = pattern;
  // "*.*" against "README" fails the first match for want of a dot; the retry with "*" matches.
  return view.ends_with(kAnyExtension) && name.find('.') == std::string::npos &&
         MatchWildcards(view.substr(0, view.size() - kAnyExtension.size()), name);
}

bool MatchesOrdinaryFile(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string pattern = path.substr(folder.size());
  if (pattern.empty()) {
    pattern = "*";
  }
  if (pattern.find_first_of(kWildcards) == std::string::npos) {
    return IsCountedFile(path);
  }
  return FolderHoldsMatch(folder, pattern);
}

}  // namespace varnolt::platform
