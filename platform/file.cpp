/*
 * Implements File and the free path functions over raw POSIX calls. A File owns one descriptor and
 * the path it was opened by, and tags every failure with that path, including those relayed from
 * the descriptor_io helpers, which carry none. Descriptors are opened non-blocking and
 * close-on-exec, then set back to blocking for I/O. The free functions turn a failing system call
 * into a FileFailure naming the step and the path; the query functions answer false, Missing or an
 * empty list instead.
 */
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

#include "platform/descriptor_io.h"
#include "platform/file_attributes.h"
#include "platform/path.h"

namespace varnolt::platform {

// A File that was never opened or was moved from holds -1 and closes nothing; a close failure here
// is dropped, so Close is the way to see it.
File::~File() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

// The source is left at -1, so its destructor does not close the descriptor now owned here.
File::File(File&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check a self-move would close the descriptor it then keeps.
  if (this != &other) {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

namespace {

// Opens without waiting: a FIFO at the path would otherwise block the open until another
// program comes to its other end. The descriptor is made blocking again for the I/O.
// Returns 0 or the errno value.
int OpenWithoutWaiting(const std::string& path, int flags, int& descriptor) {
  // Created files get mode 0666, narrowed by the process umask.
  descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return errno;
  }
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

// The failure of a call that sets errno and returns 0 on success, as step on path.
FileFailure Checked(int result, FileStep step, const std::string& path) {
  // errno is read here, so nothing between the failing call and this function may change it.
  return result == 0 ? FileFailure{} : FileFailure{step, errno, path};
}

}  // namespace

FileFailure File::Open(const std::string& path, int flags, FileStep step) {
  // The path is stored before opening, so a failed open and anything tried on the File afterwards
  // name it.
  path_ = path;
  if (const int error = OpenWithoutWaiting(path, flags, descriptor_)) {
    return FailureAt(step, error);
  }
  return {};
}

FileFailure File::OpenForReading(const std::string& path) {
  return Open(path, O_RDONLY, FileStep::Open);
}

FileFailure File::CreateForWriting(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_TRUNC, FileStep::Create);
}

FileFailure File::CreateNew(const std::string& path) {
  // O_EXCL makes the test for an existing name and the creation one step, so two creators never
  // both get one name.
  return Open(path, O_WRONLY | O_CREAT | O_EXCL, FileStep::Create);
}

FileFailure File::OpenForWriting(const std::string& path) {
  return Open(path, O_WRONLY, FileStep::Open);
}

FileFailure File::Length(std::uint64_t& length) const {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) {
    return FailureAt(FileStep::Length, errno);
  }
  length = static_cast<std::uint64_t>(status.st_size);
  return {};
}

FileFailure File::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into,
                         std::size_t& got) const {
  // The helper's failure carries no path; it is rebuilt with path_. `got` is set by the helper
  // even when a read fails partway.
  const FileFailure failure = ReadFromDescriptor(
      descriptor_, {reinterpret_cast<char*>(into.data()), into.size()}, got, offset);
  return failure.Failed() ? FailureAt(failure.Kind, failure.SystemError) : failure;
}

FileFailure File::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                          std::size_t& written) {
  const FileFailure failure = WriteToDescriptor(
      descriptor_, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, written, offset);
  return failure.Failed() ? FailureAt(failure.Kind, failure.SystemError) : failure;
}

FileFailure File::Resize(std::uint64_t length) {
  // A length beyond the off_t range turns negative in the cast, and ftruncate refuses it with
  // EINVAL.
  return Checked(::ftruncate(descriptor_, static_cast<off_t>(length)), FileStep::Resize, path_);
}

void File::AdviseSequentialReading() const {
  ::posix_fadvise(descriptor_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void File::StartWriteBack(std::uint64_t offset, std::uint64_t length) {
  (void)::sync_file_range(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

FileFailure File::Sync() {
  return Checked(::fsync(descriptor_), FileStep::Sync, path_);
}

FileFailure File::Close() {
  // Closing a File that is not open, or is already closed, is no failure.
  if (descriptor_ < 0) {
    return {};
  }
  // The descriptor is set to -1 before close runs, so the destructor never closes it again,
  // whatever close reports.
  const int result = ::close(std::exchange(descriptor_, -1));
  // An interrupted close is not reported; any other error is reported with the path.
  return result != 0 && errno != EINTR ? FailureAt(FileStep::Close, errno) : FileFailure{};
}

FileFailure MakeFolder(const std::string& path) {
  return Checked(::mkdir(path.c_str(), 0777), FileStep::MakeFolder, path);
}

FileFailure MakeFolderWithParents(const std::string& path) {
  // Every "/" after the first character ends one folder above the last level; "a//b"
  // meets an empty level, which mkdir takes as the folder before it.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // For "/a/b/c" the search starts at index 1, so the leading "/" yields no empty level: "/a"
    // and "/a/b" are made here, "/a/b/c" by MakeFolder below.
    const std::string above = path.substr(0, slash);
    // EEXIST is let through because a level may already exist, possibly as a file, which the stat
    // below catches.
    if (::mkdir(above.c_str(), 0777) != 0 && errno != EEXIST) {
      return {FileStep::MakeFolder, errno, above};
    }
    struct stat status {};
    // stat follows links, so a link to a folder serves as a folder above.
    if (::stat(above.c_str(), &status) != 0) {
      return {FileStep::MakeFolder, errno, above};
    }
    if (!S_ISDIR(status.st_mode)) {
      return {FileStep::MakeFolder, ENOTDIR, above};
    }
  }
  return MakeFolder(path);
}

FileFailure RemoveEmptyFolder(const std::string& path) {
  return Checked(::rmdir(path.c_str()), FileStep::RemoveFolder, path);
}

FileFailure DeleteFile(const std::string& path) {
  return Checked(::unlink(path.c_str()), FileStep::Delete, path);
}

FileFailure RenameWithoutReplacing(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE has the kernel refuse with EEXIST in the same step as the rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  // EINVAL (flag unsupported by the file system) and ENOSYS (no renameat2) take the link route;
  // any other error, EEXIST included, is final.
  if (errno != EINVAL && errno != ENOSYS) {
    return {FileStep::Rename, errno, to};
  }
  // link refuses with EEXIST when to is taken, which keeps the no-replace rule; from and to must
  // lie on one file system.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return {FileStep::Rename, errno, to};
  }
  (void)::unlink(from.c_str());
  return {};
}

std::vector<std::string> FolderEntryNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) {
    return names;
  }
  // readdir returns null both at the end and on an error, so the list ends there either way, in
  // the order readdir gives.
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  ::closedir(folder);
  return names;
}

FileFailure CheckWritable(const std::string& path) {
  // O_NOCTTY: a terminal at the path must not become the controlling terminal.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // O_NONBLOCK keeps a FIFO from blocking: with no reader the open fails at once with ENXIO.
  // Without O_CREAT a missing file is not made.
  if (descriptor < 0) {
    return errno == ENOENT ? FileFailure{} : FileFailure{FileStep::Open, errno, path};
  }
  ::close(descriptor);
  return {};
}

bool IsSameFile(const std::string& first, const std::string& second) {
  struct stat firstStatus {};
  struct stat secondStatus {};
  // If either stat fails the answer is false. Device and inode are compared together because inode
  // numbers repeat across devices.
  return ::stat(first.c_str(), &firstStatus) == 0 && ::stat(second.c_str(), &secondStatus) == 0 &&
         firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

FileFailure IdentityOf(const std::string& path, FileIdentity& identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return {FileStep::Identify, errno, path};
  }
  identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  return {};
}

FileFailure ResolvePath(const std::string& path, std::string& resolved) {
  // With a null buffer realpath allocates the result itself; it fails with ENOENT when any part of
  // the path is missing.
  char* full = ::realpath(path.c_str(), nullptr);
  if (full == nullptr) {
    return {FileStep::Resolve, errno, path};
  }
  resolved = full;
  std::free(full);  // NOLINT(cppcoreguidelines-no-malloc): realpath allocates with malloc
  return {};
}

FileFailure ResolveWriteTarget(const std::string& path, std::string& target) {
  // The loop runs at most 41 times; a chain still unresolved after that is taken as a ring.
  constexpr int kMostLinks = 40;  // as the kernel follows at most 40 in one path
  std::string next = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    std::string folder;
    // Only the folder part must exist; the last name may be missing, a link, or a link to nothing.
    if (FileFailure failure = ResolvePath(FolderOf(next), folder); failure.Failed()) {
      return failure;
    }
    // For a name in the root the folder is "/", and the empty prefix gives "/x" rather than "//x".
    target = (folder == "/" ? "" : folder) + "/" + std::string(FileNameOf(next));
    std::vector<char> pointsTo(PATH_MAX);
    const ssize_t length = ::readlink(target.c_str(), pointsTo.data(), pointsTo.size());
    // EINVAL means the entry is no link, ENOENT that nothing stands there; either way target as
    // built is the answer.
    if (length < 0) {
      // No link: the name itself.
      return errno == EINVAL || errno == ENOENT ? FileFailure{}
                                                : FileFailure{FileStep::Resolve, errno, target};
    }
    // readlink adds no terminating NUL, so the text is built from the returned length.
    const std::string link(pointsTo.data(), static_cast<std::size_t>(length));
    // A relative link continues from the resolved folder that holds it: "/tmp/x" pointing to "y"
    // goes on as "/tmp/y", resolved again next round.
    next = link.starts_with('/') ? link : folder + "/" + link;
  }
  return {FileStep::Resolve, ELOOP, path};
}

bool VisibleEntryExists(const std::string& path) {
  struct stat status {};
  // stat follows links, so a link to nothing counts as not existing.
  if (path.empty() || ::stat(path.c_str(), &status) != 0) {
    return false;
  }
  return !IsHiddenEntry(path) && !IsSystemEntry(path);
}

bool ParentFolderExists(const std::string& path) {
  struct stat status {};
  // A file standing where the folder should be gives false.
  return !path.empty() && ::stat(FolderOf(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

EntryKind KindOfEntry(const std::string& path) {
  struct stat status {};
  // An empty path or any stat failure, a dangling link included, is Missing.
  if (path.empty() || ::stat(path.c_str(), &status) != 0) {
    return EntryKind::Missing;
  }
  if (S_ISREG(status.st_mode)) {
    return EntryKind::OrdinaryFile;
  }
  // Devices, FIFOs and sockets are all Other.
  return S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

}  // namespace varnolt::platform
