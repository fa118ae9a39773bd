// SPDX-License-Identifier: MIT
// Writing the index page: a new file beside it, linked under the page's name
// only if that name is free.
#include "index/index_file.h"

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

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

// A new file beside the page for one of its parts; sets `path`.
platform::Opened create_part_file(const std::string& dir, std::size_t part, std::string& path) {
  for (int attempt = 0;; ++attempt) {
    path = dir + "/." + kIndexFileName + "." + std::to_string(platform::process_id()) + ".part" +
           std::to_string(part) + "." + std::to_string(attempt) + ".tmp";
    const platform::Opened created = platform::create_exclusively(path);
    if (created.fd >= 0 || created.os_error != EEXIST || attempt == 99) return created;
  }
}

// Copies the whole file `path` to the end of `fd`: 0 or the errno value.
int copy_file(const std::string& path, int fd) {
  const platform::Opened source = platform::open_for_reading(path);
  if (source.fd < 0) return source.os_error;
  char buffer[1 << 16];
  int error = 0;
  for (;;) {
    const platform::ReadOutcome read = platform::read_some(source.fd, buffer, sizeof buffer);
    if (read.os_error == EINTR) continue;
    if (read.os_error != 0) {
      error = read.os_error;
      break;
    }
    if (read.count == 0) break;
    error = platform::write_all(fd, std::string_view(buffer, read.count)).os_error;
    if (error != 0) break;
  }
  platform::close_file(source.fd);
  return error;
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

IndexFileWriter::IndexFileWriter(std::string dir, Language language, double alpha)
    : dir_(std::move(dir)), language_(language), alpha_(alpha) {
  try {
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      const platform::Opened created = create_part_file(dir_, k, parts_[k].path);
      if (created.fd < 0) {
        if (error_ == 0) error_ = created.os_error;
        parts_[k].path.clear();
      }
      parts_[k].fd = created.fd;
    }
  } catch (...) {
    remove_parts();  // no destructor runs for an object never made
    throw;
  }
}

IndexFileWriter::~IndexFileWriter() {
  remove_parts();
}

void IndexFileWriter::add(const IndexEntry& entry) {
  if (error_ != 0) return;
  constexpr std::array<IndexPart, 3> kParts = {IndexPart::rows, IndexPart::warnings,
                                               IndexPart::failures};
  static_assert(kParts.size() == std::tuple_size_v<decltype(parts_)>);
  // Items are held back up to this many bytes a part, so that the parts'
  // memory stays bounded whatever the number of series.
  constexpr std::size_t kHeldBack = std::size_t{64} << 10;
  for (std::size_t k = 0; k < kParts.size() && error_ == 0; ++k) {
    Part& part = parts_[k];
    part.pending += index_page_item(kParts[k], entry, summary_.series, language_, alpha_);
    if (part.pending.size() >= kHeldBack) error_ = write_pending(part);
  }
  summary_.add(entry);
}

int IndexFileWriter::write_pending(Part& part) {
  if (part.pending.empty()) return 0;
  const int error = platform::write_all(part.fd, part.pending).os_error;
  part.pending.clear();
  return error;
}

void IndexFileWriter::remove_parts() {
  for (Part& part : parts_) {
    if (part.fd >= 0) platform::close_file(part.fd);
    if (!part.path.empty()) (void)platform::remove_name(part.path);
    part.fd = -1;
    part.path.clear();
    part.pending.clear();
  }
}

int IndexFileWriter::finish(bool replace, const methods::NetworkSummary& network) {
  summary_.network = network;
  for (Part& part : parts_) {
    if (error_ == 0) error_ = write_pending(part);
  }
  if (error_ != 0) {
    remove_parts();
    return error_;
  }
  const std::string path = dir_ + "/" + kIndexFileName;
  std::string new_path;
  const platform::Opened created = create_new_file(dir_, new_path);
  int error = created.os_error;
  if (created.fd >= 0) {
    std::string end;
    try {
      end = index_page_frame(parts_.size(), summary_, language_, alpha_);
      for (std::size_t k = 0; k < parts_.size() && error == 0; ++k) {
        error = platform::write_all(created.fd, index_page_frame(k, summary_, language_, alpha_))
                    .os_error;
        if (error == 0) error = copy_file(parts_[k].path, created.fd);
      }
    } catch (...) {
      // Out of memory: nothing of the page is left.
      platform::close_file(created.fd);
      (void)platform::remove_name(new_path);
      remove_parts();
      throw;
    }
    if (error == 0) {
      error = write_and_close(created.fd, end);
    } else {
      platform::close_file(created.fd);
    }
    if (error == 0) {
      error = replace ? platform::rename_replacing(new_path, path)
                      : platform::rename_unless_taken(new_path, path);
    }
    if (error != 0) (void)platform::remove_name(new_path);
  }
  remove_parts();
  return error;
}
