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

// A new file beside the page, named after the process; sets `path`.
platform::Opened create_new_file(const std::string& dir, std::string& path) {
  for (int attempt = 0;; ++attempt) {
    path = dir + "/." + kIndexFileName + "." + std::to_string(platform::process_id()) + "." +
           std::to_string(attempt) + ".tmp";
    const platform::Opened created = platform::create_exclusively(path);
    if (created.fd >= 0 || created.os_error != EEXIST || attempt == 99) return created;
  }
}

}  // namespace

int write_index_file(const std::string& dir, std::span<const IndexEntry> entries, bool replace,
                     Language language, double alpha) {
  const std::string page = render_index_html(entries, language, alpha);
  const std::string path = dir + "/" + kIndexFileName;
  std::string new_path;
  const platform::Opened created = create_new_file(dir, new_path);
  if (created.fd < 0) return created.os_error;
  int error = write_and_close(created.fd, page);
  // Never half a page under the name; an earlier one replaced only when asked.
  if (error == 0) {
    error = replace ? platform::rename_replacing(new_path, path)
                    : platform::rename_unless_taken(new_path, path);
  }
  if (error != 0) (void)platform::remove_name(new_path);
  return error;
}
