// Writing the index page into the pictures' folder.
#pragma once

#include <span>
#include <string>

#include "index/index_page.h"

// The page's file name inside the folder.
inline constexpr const char* kIndexFileName = "index.html";

// Writes the page of the entries, in the language, as dir/index.html. The page is written
// whole to a new file beside it and then renamed to its name, so a reader
// never finds half a page: over an earlier page when `replace`, else only
// when the name is free. Returns 0, or the errno value of the step that
// failed (EEXIST: a page is there); nothing of the new page is then left.
int write_index_file(const std::string& dir, std::span<const IndexEntry> entries, bool replace,
                     Language language = Language::portuguese, double alpha = 0.05);
