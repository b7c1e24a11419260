#pragma once
// The start-up sequence: configuration, first-run setup, database, main window.

// Runs the application and returns the process's exit status.
int app_main(int& argc, char** argv);
