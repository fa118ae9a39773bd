// Writing the index page: a new file beside it, linked under the page's name
// only if that name is free.
#include "index/index_file.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace {

// Writes the bytes into the new file `fd`, flushed to the disk, and closes
// it; 0 or the errno value of the first step that failed.
int write_and_close(int fd, std::string_view bytes) {
  const int error = platform::write_all(fd, bytes).os_error;
  if (error != 0) {
    platform::close_file(fd);
    return error;
  }
  return platform::flush_and_close(fd);
}

// Creates `path` exclusively (readable as the umask allows) and writes the
// bytes; on a failure nothing of it is left.
int create_and_write(const std::string& path, std::string_view bytes) {
  const platform::Opened created = platform::create_exclusively(path);
  if (created.fd < 0) return created.os_error;
  const int error = write_and_close(created.fd, bytes);
  if (error != 0) (void)platform::remove_name(path);
  return error;
}

// A new file beside the page, named after the process; sets `path`.
platform::Opened create_new_file(const std::string& dir, std::string& path) {
  for (int attempt = 0;; ++attempt) {
    path = dir + "/." + kIndexFileName + "." + std::to_string(platform::process_id()) + "." +
           std::to_string(attempt) + ".tmp";
    const platform::Opened created = platform::create_exclusively(path);
    if (created.fd >= 0 || created.os_error != EEXIST || attempt == 99) return created;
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
  const platform::Opened created = create_new_file(dir, new_path);
  if (created.fd < 0) return created.os_error;
  int error = write_and_close(created.fd, page);
  // The further name is given only if no file has it: never a replacement,
  // never half a page under the name.
  if (error == 0) error = platform::add_name(new_path, path);
  (void)platform::remove_name(new_path);
  if (no_hard_links(error)) error = create_and_write(path, page);
  return error;
}
