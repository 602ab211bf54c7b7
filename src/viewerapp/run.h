// The viewer program's entry: start-up, then the main thread goes to the GUI main loop.
#pragma once

namespace viewerapp {

// Runs the program with the process's arguments; returns the exit status.
int Run(int argc, char** argv);

}  // namespace viewerapp
