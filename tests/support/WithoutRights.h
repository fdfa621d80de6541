#pragma once

namespace twk::test {

// For tests of refusals that root is exempt from, such as a file whose permission bits deny its
// user a write.

// True when this process writes past a file's permission bits (root, or a process holding the
// capability to override them).
bool WritesPastPermissions();

// With such rights, runs the current test again in a child process that lacks them: in a user
// namespace of its own, as user 1000 without capabilities, to whom the files the child makes
// still belong. The child's outcome becomes this test's (a child that skips fails it), and the
// result is true: the caller returns. Without such rights the result is false and the caller runs
// the test itself. Where no user namespace can be made, the test is skipped and the result is true.
bool RerunWithoutRights();

} // namespace twk::test
