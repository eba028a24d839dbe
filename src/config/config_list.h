#pragma once
// The configuration list: the files Config\*.ini beside the program, the
// current configuration named in System.ini [INITIAL] IniName, the copy of a
// configuration kept in another folder, Save As into Config and the command
// line of an unattended run.
#include <QString>
#include <QStringList>
#include <cstdint>


// Start flags of the command line: start a run as soon as the window is
// shown and close after it; hold the end of that run while a debug marker
// file exists.
extern uint8_t AutoStartFlag;
extern uint8_t NoCloseFlag;

// Messages of this module.
extern const char kConfigFileNotFound[];        // "config file not found"
extern const char kLightSwitchFileNotFound[];   // "Light switch file not found"
extern const char kLoadConfigFromFail[];        // "Load Config From Fail"

// A configuration name that stays inside the Config folder (one rule for the list, the
// command line and the path): not empty, no '/', '\\' or ':', not "." or ".." (trimmed).
bool IsPlainConfigName(const QString& name);

// [INITIAL] IniName := the file name of path without folder and extension;
// System.ini is created empty first when missing. SystemIni.IniName follows.
// False when System.ini could not be written (the INI layer said so).
bool WriteIniNameToSystemIni(const QString& path);

// The names of Config\*.ini that can be opened for reading, in name order
// (letter case ignored).
QStringList ListConfigNames();

struct ConfigListSelection {
    QStringList names;
    int selected = -1;      // the entry to show and load; -1 when the list is empty
    bool matched = false;   // IniName named an entry (or was empty and the first became current)
};

// Steps 1 to 4 of the list rebuild without a window: reads IniName (empty
// when System.ini is missing), chooses the entry (IniName without regard to
// case; the first entry when IniName is empty, and then writes its name to
// System.ini; the first entry without writing when IniName names none).
ConfigListSelection SelectConfigFromList();


// Copies SystemIni.ConfigFromPath onto Config\<LoadConfigName>.ini and, when
// System.ini exists, makes LoadConfigName the current configuration. On a
// failure shows "Load Config From Fail" and the copy error (or, for a name
// that would leave the Config folder, "config file not found") and returns
// false.
bool CopyConfigFromPath();

// Step 2 and 3 of the "..." button: the chosen outside file becomes
// ConfigFromPath, its name LoadConfigName, IsLoadConfigFrom the box's state;
// written to System.ini when that file exists.
void RememberLoadConfigFrom(const QString& chosenPath, bool checked);

// The path Save As writes: <program folder>config\<file name of chosenPath>,
// the extension ".ini" added when the chosen name has another; empty, after
// "config file not found", when the name would leave the folder or is empty.
QString ConfigSaveAsPath(const QString& chosenPath);

enum class CommandLineResult {
    Ignored,    // no parameters, or a first parameter other than "/s"
    AutoStart,  // "/s" with a file of Config: AutoStartFlag set
    Quit,       // "/s" with a name that is not in Config: the message was shown
};

// Reads "/s" <name with extension> ["/noClose"] (args without the program's
// own name). On Quit the caller closes the main window and ends the program.
CommandLineResult GetCommandLineParameter(const QStringList& args);
// The arguments GetCommandLineParameter does not take (each is ignored): every
// argument when the first is not "/s" (so "/S", "-s" and "--help" too), and
// after "/s" <name> whatever is not "/noClose" in third place.
QStringList UnknownCommandLineArguments(const QStringList& args);
