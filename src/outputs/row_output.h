// SPDX-License-Identifier: MIT
// Standard output of the command line: whole rows (the CSV's, the reports)
// written in order in large pieces, each with the files kept with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pending_files.h"

// Whole rows gathered and written in large pieces; a write that fails ends
// the run with the failure reported. When it fails part way, a standard
// output that is a regular file is cut back to the last whole row, and the
// files of the rows that did not go out are removed: a file is left only
// with its row.
class RowOutput {
 public:
  // Adds one whole row (or the header, or one series' report) and the files
  // kept with it.
  // Out of memory, nothing is added (the row and its files are the
  // caller's still).
  void add(std::string_view text, std::vector<PendingFile>&& files = {}) {
    make_room(row_ends_);
    if (!files.empty()) make_room(files_);
    pending_ += text;  // all or nothing
    row_ends_.push_back(pending_.size());
    if (!files.empty()) files_.push_back({pending_.size(), std::move(files)});
    if (pending_.size() >= kFlushSize) flush();
  }
  // False once a write has failed; what failed is in `error()`.
  bool flush();
  bool failed() const { return failed_; }
  int error() const { return error_; }

 private:
  // Room for one more, so that adding it cannot fail.
  template <typename T>
  static void make_room(std::vector<T>& v) {
    if (v.size() == v.capacity()) v.reserve(2 * v.capacity() + 16);
  }

  struct RowFiles {
    std::size_t end;  // where its row ends in pending_
    std::vector<PendingFile> files;
  };

  // Of the pending rows only `written` bytes went out: the last row begun
  // is cut from a regular file, and the files of the rows not whole are
  // removed.
  void take_back_after(std::size_t written);

  static constexpr std::size_t kFlushSize = std::size_t{64} << 10;
  std::string pending_;
  std::vector<std::size_t> row_ends_;
  std::vector<RowFiles> files_;
  bool failed_ = false;
  int error_ = 0;
};
