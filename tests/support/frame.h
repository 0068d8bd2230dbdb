// What the programs of the test frame agree on, beyond their arguments
// (arguments.h): the status with which the launcher ends when it cannot
// start its program, and the GoogleTest property by which a test marks its
// skip as allowed where it runs (skip.h).  The Windows job's runner reads
// both.

#pragma once

constexpr int kLauncherCannotStart = 125;
constexpr char kAllowedSkip[] = "allowed_skip";
