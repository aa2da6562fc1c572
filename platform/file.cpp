#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/file_attributes.h"
#include "platform/path.h"

namespace varnolt::platform {

File::~File() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

File::File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

namespace {

// Opens without waiting: a FIFO at the path would otherwise block the open until another
// program comes to its other end. The descriptor is made blocking again for the I/O.
int OpenWithoutWaiting(const std::string& path, int flags, int& descriptor) {
  descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return errno;
  }
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

}  // namespace

int File::OpenForReading(const std::string& path) {
  return OpenWithoutWaiting(path, O_RDONLY, descriptor_);
}

int File::CreateForWriting(const std::string& path) {
  return OpenWithoutWaiting(path, O_WRONLY | O_CREAT | O_TRUNC, descriptor_);
}

int File::CreateNew(const std::string& path) {
  return OpenWithoutWaiting(path, O_WRONLY | O_CREAT | O_EXCL, descriptor_);
}

int File::OpenForWriting(const std::string& path) {
  return OpenWithoutWaiting(path, O_WRONLY, descriptor_);
}

int File::Length(std::uint64_t& length) const {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) {
    return errno;
  }
  length = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

int File::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) const {
  got = 0;
  while (got < into.size()) {
    const ssize_t count = ::pread(descriptor_, into.data() + got, into.size() - got,
                                  static_cast<off_t>(offset + got));
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (count == 0) {
      break;  // end of file
    }
    got += static_cast<std::size_t>(count);
  }
  return 0;
}

int File::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::pwrite(descriptor_, bytes.data() + written, bytes.size() - written,
                                   static_cast<off_t>(offset + written));
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (count == 0) {
      return ENOSPC;
    }
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

int File::Resize(std::uint64_t length) {
  return ::ftruncate(descriptor_, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

void File::AdviseSequentialReading() const {
  ::posix_fadvise(descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void File::StartWriteBack(std::uint64_t offset, std::uint64_t length) {
  (void)::sync_file_range(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

int File::Sync() {
  return ::fsync(descriptor_) == 0 ? 0 : errno;
}

int File::Close() {
  if (descriptor_ < 0) {
    return 0;
  }
  const int result = ::close(std::exchange(descriptor_, -1));
  return result != 0 && errno != EINTR ? errno : 0;
}

int MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int MakeFolderWithParents(const std::string& path) {
  // Every "/" after the first character ends one folder above the last level; "a//b"
  // meets an empty level, which mkdir takes as the folder before it.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string above = path.substr(0, slash);
    if (::mkdir(above.c_str(), 0777) != 0 && errno != EEXIST) {
      return errno;
    }
    struct stat status {};
    if (::stat(above.c_str(), &status) != 0) {
      return errno;
    }
    if (!S_ISDIR(status.st_mode)) {
      return ENOTDIR;
    }
  }
  return MakeFolder(path);
}

int RemoveEmptyFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

int DeleteFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return errno;
  }
  if (::link(from.c_str(), to.c_str()) != 0) {
    return errno;
  }
  (void)::unlink(from.c_str());
  return 0;
}

std::vector<std::string> FolderEntryNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) {
    return names;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(folder);
  return names;
}

int CheckWritable(const std::string& path) {
  // O_NOCTTY: a terminal at the path must not become the controlling terminal.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    return errno == ENOENT ? 0 : errno;
  }
  ::close(descriptor);
  return 0;
}

bool IsSameFile(const std::string& first, const std::string& second) {
  struct stat firstStatus {};
  struct stat secondStatus {};
  return ::stat(first.c_str(), &firstStatus) == 0 && ::stat(second.c_str(), &secondStatus) == 0 &&
         firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

int IdentityOf(const std::string& path, FileIdentity& identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return errno;
  }
  identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  return 0;
}

int ResolvePath(const std::string& path, std::string& resolved) {
  char* full = ::realpath(path.c_str(), nullptr);
  if (full == nullptr) {
    return errno;
  }
  resolved = full;
  std::free(full);  // NOLINT(cppcoreguidelines-no-malloc): realpath allocates with malloc
  return 0;
}

int ResolveWriteTarget(const std::string& path, std::string& target) {
  constexpr int kMostLinks = 40;  // as the kernel follows at most 40 in one path
  std::string next = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    std::string folder;
    if (const int error = ResolvePath(FolderOf(next), folder)) {
      return error;
    }
    target = (folder == "/" ? "" : folder) + "/" + std::string(FileNameOf(next));
    std::vector<char> pointsTo(PATH_MAX);
    const ssize_t length = ::readlink(target.c_str(), pointsTo.data(), pointsTo.size());
    if (length < 0) {
      return errno == EINVAL || errno == ENOENT ? 0 : errno;  // no link: the name itself
    }
    const std::string link(pointsTo.data(), static_cast<std::size_t>(length));
    next = link.starts_with('/') ? link : folder + "/" + link;
  }
  return ELOOP;
}

bool VisibleEntryExists(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) {
    return false;
  }
  return !IsHiddenEntry(path) && !IsSystemEntry(path);
}

bool ParentFolderExists(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(FolderOf(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

EntryKind KindOfEntry(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) {
    return EntryKind::Missing;
  }
  if (S_ISREG(status.st_mode)) {
    return EntryKind::OrdinaryFile;
  }
  return S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

}  // namespace varnolt::platform
