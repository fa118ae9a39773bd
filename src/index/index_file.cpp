// Writing the index page: a new file beside it, linked under the page's name
// only if that name is free.
#include "index/index_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace {

constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

// Writes all of `bytes` to fd; 0 or the errno value.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Writes the bytes into the new file `fd`, flushed to the disk, and closes
// it; 0 or the errno value of the first step that failed.
int write_and_close(int fd, std::string_view bytes) {
  int error = write_all(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Creates `path` exclusively (readable as the umask allows) and writes the
// bytes; on a failure nothing of it is left.
int create_and_write(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), kCreate, 0666);
  if (fd < 0) return errno;
  const int error = write_and_close(fd, bytes);
  if (error != 0) ::unlink(path.c_str());
  return error;
}

// A new file beside the page, named after the process; sets `path`.
int create_new_file(const std::string& dir, std::string& path) {
  for (int attempt = 0;; ++attempt) {
    path = dir + "/." + kIndexFileName + "." + std::to_string(::getpid()) + "." +
           std::to_string(attempt) + ".tmp";
    const int fd = ::open(path.c_str(), kCreate, 0666);
    if (fd >= 0 || errno != EEXIST || attempt == 99) return fd;
  }
}

bool no_hard_links(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

int write_index_file(const std::string& dir, std::span<const IndexEntry> entries) {
  const std::string page = render_index_html(entries);
  const std::string path = dir + "/" + kIndexFileName;
  std::string new_path;
  const int fd = create_new_file(dir, new_path);
  if (fd < 0) return errno;
  int error = write_and_close(fd, page);
  // link() gives the page its name only if no file has it: never a
  // replacement, never half a page under the name.
  if (error == 0 && ::link(new_path.c_str(), path.c_str()) != 0) error = errno;
  ::unlink(new_path.c_str());
  if (no_hard_links(error)) error = create_and_write(path, page);
  return error;
}
