#pragma once

namespace twk::test {

// An update stops every "TWK.Launcher" process of the user. Test programs that run one take turns
// through an exclusive lock file in the system's temporary folder, held while the object lives,
// so that no test stops the launcher stand-ins of another test running at the same time.
class LauncherProcessTurn {
public:
    LauncherProcessTurn();
    ~LauncherProcessTurn();
    LauncherProcessTurn(const LauncherProcessTurn&) = delete;
    LauncherProcessTurn& operator=(const LauncherProcessTurn&) = delete;

private:
    int fd_ = -1;
};

} // namespace twk::test
