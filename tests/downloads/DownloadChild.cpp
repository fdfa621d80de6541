// A separate program that runs one download, for the tests that need a second process: one that
// holds a download's lock, or one that is killed in the middle of a download.
//   twk-download-child <url> <part folder> <destination>
// Exit status 0 when the file is in place, 3 when another download holds the lock, 1 otherwise.
#include <cstdio>

#include "downloads/ResumableDownload.h"
#include "support/Exceptions.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <url> <part folder> <destination>\n", argv[0]);
        return 2;
    }
    try {
        twk::HttpClient client;
        twk::ResumableDownload::DownloadResumableAsync(client, argv[1], argv[2], argv[3]);
        return 0;
    } catch (const twk::DownloadInProgressException& ex) {
        std::fprintf(stderr, "%s\n", ex.what());
        return 3;
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", twk::DescribeException(ex).c_str());
        return 1;
    }
}
