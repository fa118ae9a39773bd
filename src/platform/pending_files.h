// SPDX-License-Identifier: MIT
// The files a batch writes: each written whole under a temporary name in
// its own folder, then renamed to its name when its series' row is decided
// (or, for the page, when the batch ends), so that a results file or a
// picture is there only with its row, and a reader never finds half a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A file written under a temporary name, waiting to be kept or discarded.
struct PendingFile {
  std::string temporary;  // where it stands now
  std::string path;       // its name once kept
};

// Writes `bytes` into a new file under a temporary name beside `path` (a
// short name of the program's own, so that a long `path` does not make it
// too long): `pending` tells where. 0, or the errno value of the step that
// failed; nothing of the file is then left.
int write_pending(const std::string& path, std::string_view bytes, PendingFile& pending);

// Gives each file its name, in order: over an existing file when
// `replace`, else only where the name is free (EEXIST). 0; or the errno
// value of the first rename that failed, its index in `failed`, the files
// renamed before it removed again and the rest discarded: none of them is
// left. Allocates nothing.
int keep_all(const std::vector<PendingFile>& files, bool replace, std::size_t& failed);

// Removes the files' temporary names. Allocates nothing.
void discard_all(const std::vector<PendingFile>& files);

// Removes the kept names of the files (their rows could not be written).
// Allocates nothing.
void remove_kept(const std::vector<PendingFile>& files);
