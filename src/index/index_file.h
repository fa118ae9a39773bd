// SPDX-License-Identifier: MIT
// Writing the index page into the pictures' folder.
#pragma once

#include <array>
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

// The page of a batch written while the batch runs, holding one entry at a
// time however many there are: each entry's row, warnings and failure go
// into files beside the page as it comes, and `finish` joins them behind
// the head into the page, written whole under a temporary name and renamed
// as write_index_file does.
class IndexFileWriter {
 public:
  IndexFileWriter(std::string dir, Language language, double alpha);
  ~IndexFileWriter();  // what is left of the parts is removed
  IndexFileWriter(const IndexFileWriter&) = delete;
  IndexFileWriter& operator=(const IndexFileWriter&) = delete;

  // The next entry, in the page's order.
  void add(const IndexEntry& entry);
  // Marks the page as that of a batch stopped before its end (of `asked`
  // series, the entries added being those written).
  void mark_stopped(std::size_t asked) { summary_.stopped_of = asked; }
  // Writes the page with the network's summary of its entries: 0, or the
  // errno value of the first step that failed (an add's included); nothing of
  // the page is then left.
  int finish(bool replace, const methods::NetworkSummary& network);

 private:
  struct Part {
    std::string path;
    int fd = -1;
    std::string pending;  // items not yet written: a write for many series
  };
  void remove_parts();
  // Writes what a part holds back; 0 or the errno value.
  static int write_pending(Part& part);

  std::string dir_;
  Language language_;
  double alpha_;
  std::array<Part, 3> parts_;  // by IndexPart: rows, warnings, failures
  IndexSummary summary_;
  int error_ = 0;
};
