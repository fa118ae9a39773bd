// SPDX-License-Identifier: MIT
// The batch's files written under temporary names, then kept under their own
// names or discarded.
#include "platform/pending_files.h"

#include <atomic>
#include <cerrno>

#include "platform/platform.h"

namespace {

// Numbers the temporary files of this process.
std::atomic<unsigned long> next_temporary{0};

// The folder part of `path`, with its slash; empty for a name alone.
std::string_view folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Writes the bytes into `fd` and closes it; 0 or the errno value of the
// write that failed. (Not flushed to the disk one by one: a batch writes
// thousands of them, and what it guards against is a reader finding half a
// file, not the machine stopping.)
int write_and_close(int fd, std::string_view bytes) {
  const int error = platform::write_all(fd, bytes).os_error;
  platform::close_file(fd);
  return error;
}

}  // namespace

int write_pending(const std::string& path, std::string_view bytes, PendingFile& pending) {
  const std::string folder(folder_of(path));
  const std::string process = std::to_string(platform::process_id());
  pending.path = path;  // before the file is made: nothing after it may fail
  for (int attempt = 0;; ++attempt) {
    pending.temporary = folder;
    pending.temporary += ".hydrorand-";
    pending.temporary += process;
    pending.temporary += '-';
    pending.temporary += std::to_string(next_temporary++);
    pending.temporary += ".tmp";
    const platform::Opened created = platform::create_exclusively(pending.temporary);
    if (created.fd < 0) {
      // A name left by another process is passed over.
      if (created.os_error == EEXIST && attempt < 100) continue;
      pending.temporary.clear();
      return created.os_error;
    }
    const int error = write_and_close(created.fd, bytes);
    if (error != 0) {
      (void)platform::remove_name(pending.temporary);
      pending.temporary.clear();
      return error;
    }
    return 0;
  }
}

int keep_all(const std::vector<PendingFile>& files, bool replace, std::size_t& failed) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const int error = replace ? platform::rename_replacing(files[i].temporary, files[i].path)
                              : platform::rename_unless_taken(files[i].temporary, files[i].path);
    if (error == 0) continue;
    failed = i;
    for (std::size_t k = 0; k < i; ++k) (void)platform::remove_name(files[k].path);
    for (std::size_t k = i; k < files.size(); ++k) (void)platform::remove_name(files[k].temporary);
    return error;
  }
  return 0;
}

void discard_all(const std::vector<PendingFile>& files) {
  for (const PendingFile& file : files) (void)platform::remove_name(file.temporary);
}

void remove_kept(const std::vector<PendingFile>& files) {
  for (const PendingFile& file : files) (void)platform::remove_name(file.path);
}
