#include "platform/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

namespace varnolt::platform {
namespace {

// Calls transfer(done) for the rest of size bytes until all are through, again after an
// interrupted call. A call that moves nothing ends the loop with whenNothing: 0 for a read
// (the end of the file), an errno value for a write. Returns 0 or the errno value.
template <typename Transfer>
int TransferAll(std::size_t size, std::size_t& done, int whenNothing, Transfer transfer) {
  done = 0;
  while (done < size) {
    const ssize_t count = transfer(done);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (count == 0) {
      return whenNothing;
    }
    done += static_cast<std::size_t>(count);
  }
  return 0;
}

FileFailure Outcome(FileStep step, int error) {
  return error == 0 ? FileFailure{} : FileFailure{step, error};
}

}  // namespace

FileFailure ReadFromDescriptor(int descriptor, std::span<char> into, std::size_t& got,
                               std::optional<std::uint64_t> offset) {
  return Outcome(FileStep::Read, TransferAll(into.size(), got, 0, [&](std::size_t done) {
                   return offset ? ::pread(descriptor, into.data() + done, into.size() - done,
                                           static_cast<off_t>(*offset + done))
                                 : ::read(descriptor, into.data() + done, into.size() - done);
                 }));
}

FileFailure WriteToDescriptor(int descriptor, std::string_view bytes, std::size_t& written,
                              std::optional<std::uint64_t> offset) {
  return Outcome(FileStep::Write, TransferAll(bytes.size(), written, ENOSPC, [&](std::size_t done) {
                   return offset ? ::pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                                            static_cast<off_t>(*offset + done))
                                 : ::write(descriptor, bytes.data() + done, bytes.size() - done);
                 }));
}

FileFailure WriteToDescriptor(int descriptor, std::string_view bytes) {
  std::size_t written = 0;
  return WriteToDescriptor(descriptor, bytes, written);
}

FileFailure WriteSyncAndClose(int descriptor, std::string_view bytes) {
  FileFailure failure = WriteToDescriptor(descriptor, bytes);
  if (!failure.Failed() && ::fsync(descriptor) != 0) {
    failure = {FileStep::Sync, errno};
  }
  if (::close(descriptor) != 0 && !failure.Failed()) {
    failure = {FileStep::Close, errno};
  }
  return failure;
}

}  // namespace varnolt::platform
