// Start-up and shut-down of the application: the fixed, logged order in which
// every subsystem is brought up, the main window, and the release at exit.
// Works on the one application record.
#pragma once

#include <string>

// The files the game itself reads and writes, as start-up opens them:
// nothing else may write over them (a recording is refused).
struct GameFiles {
    std::string settings;      // config.ini, read at start-up
    std::string log;           // log.txt, written afresh each run
    std::string shaderFolder;  // Shaders: every shader file is read from it
};
const GameFiles& GameFilePaths();

// Runs every start-up step in order; false when one failed (already
// reported with its message boxes). Ends in the Running state.
bool InitApplication(int showCommand);

// Creates the main window from the settings into app.mainWindow (null when
// the system refuses; the device step then reports it).
void CreateMainWindow();

// Logs the end of the loop, releases the device and the fonts, writes the
// end banner and closes the log.
void ShutDownApplication();
