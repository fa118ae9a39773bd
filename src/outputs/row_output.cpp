// SPDX-License-Identifier: MIT
// Standard output's rows written in order, cut back to the last whole row
// when a write fails part way.
#include "outputs/row_output.h"

#include <cstdint>

#include "platform/platform.h"

bool RowOutput::flush() {
  if (failed_ || pending_.empty()) return !failed_;
  // A standard output that nobody reads holds the run only until a stop.
  const platform::WriteOutcome outcome =
      platform::write_until_stop(platform::kStandardOutput, pending_);
  if (outcome.os_error != 0) {
    failed_ = true;
    error_ = outcome.os_error;
    take_back_after(outcome.written);
  }
  pending_.clear();
  row_ends_.clear();
  files_.clear();
  return !failed_;
}

void RowOutput::take_back_after(std::size_t written) {
  std::size_t whole = 0;
  for (const std::size_t end : row_ends_) {
    if (end > written) break;
    whole = end;
  }
  const std::int64_t position = platform::file_position(platform::kStandardOutput);
  if (written > whole && position >= 0) {
    platform::truncate_file(platform::kStandardOutput,
                            position - static_cast<std::int64_t>(written - whole));
  }
  for (const RowFiles& row : files_) {
    if (row.end > whole) remove_kept(row.files);
  }
}
