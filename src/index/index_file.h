// Writing the index page into the pictures' folder.
#pragma once

#include <span>
#include <string>

#include "index/index_page.h"

// The page's file name inside the folder.
inline constexpr const char* kIndexFileName = "index.html";

// Writes the page of the entries as dir/index.html, replacing an earlier page
// atomically: the page goes to a new file beside it, is flushed to the disk and
// renamed over index.html, so a reader sees the old page or the new one, whole.
// Returns 0, or the errno value of the step that failed (the new file is then
// removed and an earlier page left as it was).
int write_index_file(const std::string& dir, std::span<const IndexEntry> entries);
