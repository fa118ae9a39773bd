// Reading back the CSV table the command line writes: its rows and fields.
#pragma once

#include <string>
#include <vector>

// The lines of `text`, each ended by a line feed (a missing last line end
// fails the calling test).
std::vector<std::string> lines_of(const std::string& text);

// The fields of one CSV row (RFC 4180).
std::vector<std::string> fields_of(const std::string& row);
