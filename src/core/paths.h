#pragma once
// Where the program lives: the executable folder (home of the configuration
// file and the default data folder) and the resource folder beside it.

#include <QString>

namespace paths {

// The folder that holds the running executable, from the operating system
// (no QCoreApplication needed), unless a test has pointed it elsewhere.
QString executable_dir();

// The folder of the program's own installed files; the executable folder.
QString resource_dir();

// The resource folder joined with a relative path.
QString _resource_path(const QString& relative);

// Test hook: make executable_dir() answer `dir` (an empty text undoes it).
void set_executable_dir_for_tests(const QString& dir);

}  // namespace paths
