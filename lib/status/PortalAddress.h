#pragma once

#include <stop_token>
#include <string>
#include <string_view>

namespace twk {

// Where the community portal is: the launcher's folder may name it in "apiServer.txt", otherwise
// the built-in address stands. The file is read again on every call, so an edit takes effect
// without a restart.
class PortalAddress {
public:
    static constexpr const char* FileName = "apiServer.txt";

    // The address text in force: the whole content of "apiServer.txt" in the working folder,
    // trimmed of white space at both ends (editors end the file with a line feed), when the file
    // exists; otherwise builtInAddress. A failure to read the file (or a stop while it is read)
    // is raised. The text is not checked here.
    static std::string ReadText(std::string_view builtInAddress, std::stop_token stop = {});
};

} // namespace twk
