#pragma once
// The program's entry: starts the core, shows the window and runs the GTK
// main loop until the user quits.

namespace ordanex {

// Options of the command line (anything beginning with "-"):
//   --automation   allow a WebDriver session to drive the window (tests).
// The first other argument naming a folder is the launch folder.
// Returns the exit code: 0 after a quit or a closed window, 1 when the start
// fails (the reason on stderr).
int run_application(int argc, char** argv);

}  // namespace ordanex
