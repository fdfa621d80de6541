#pragma once

#include <cstdint>
#include <locale>
#include <string>
#include <string_view>

#include "downloads/DownloadProgress.h"
#include "support/Text.h"

namespace twk {

// The one-line status the main window shows while a client patch downloads.
class DownloadStatusText {
public:
    // "Downloading v1.4.2 - 50.0% (5.0 of 10.0 MB)", "Downloading v1.4.2 - 5.0 MB", or, before a
    // pause, "Connection lost downloading v1.4.2 - resuming in 5s (attempt 3)".
    static std::string Describe(std::string_view label, const DownloadProgress& progress,
                                const std::locale& locale = Text::UserLocale());

    // The byte count in megabytes with one decimal and group separators: 1572864 gives "1.5".
    static std::string Megabytes(std::int64_t bytes, const std::locale& locale = Text::UserLocale());
};

} // namespace twk
