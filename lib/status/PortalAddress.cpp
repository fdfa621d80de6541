/*
 * Gives the portal address: the trimmed content of "apiServer.txt" in the working folder, or the
 * built-in address when that file is absent.
 */
#include "status/PortalAddress.h"

#include <filesystem>

#include "support/Exceptions.h"
#include "support/Text.h"
#include "support/TextFile.h"

namespace twk {

std::string PortalAddress::ReadText(std::string_view builtInAddress, std::stop_token stop) {
    if (!std::filesystem::exists(FileName)) {
        return std::string(builtInAddress);
    }
    // The stop is checked only once the file is known to exist, so a missing file returns the
    // built-in address even after a stop.
    if (stop.stop_requested()) {
        throw OperationCanceledException();
    }
    return std::string(Text::Trim(TextFile::ReadAll(FileName)));
}

} // namespace twk
