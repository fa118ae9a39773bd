// Writing the index page: a new file beside the old page, renamed over it.
#include "index/index_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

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

// Creates a new file for the page in `dir`, readable as the umask allows
// (a file of mkstemp's would be private to its owner). Sets `path`.
int create_new_file(const std::string& dir, std::string& path) {
  for (int attempt = 0;; ++attempt) {
    path = dir + "/." + kIndexFileName + "." + std::to_string(::getpid()) + "." +
           std::to_string(attempt) + ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST || attempt == 99) return fd;
  }
}

}  // namespace

int write_index_file(const std::string& dir, std::span<const IndexEntry> entries) {
  const std::string page = render_index_html(entries);
  std::string new_path;
  const int fd = create_new_file(dir, new_path);
  if (fd < 0) return errno;
  int error = write_all(fd, page);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  const std::string path = dir + "/" + kIndexFileName;
  if (error == 0 && std::rename(new_path.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(new_path.c_str());
  return error;
}
