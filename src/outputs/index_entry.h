// SPDX-License-Identifier: MIT
// The index page's entry for one series' result.
#pragma once

#include "analysis/series_result.h"
#include "index/index_page.h"

// What the index page shows of the result: all that was read and found, the
// picture's name (beside the page), the failure's status and text and the
// warnings, in the page's language.
IndexEntry index_entry(const SeriesResult& result, Language language);
