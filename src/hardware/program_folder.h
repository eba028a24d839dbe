#pragma once
#include <QString>

// The executable's folder with a trailing separator. Set once by the main
// window's constructor before any station or configuration file is read.
extern QString ProgramFolderPath;

// Joins a Windows-style relative path ("Config\\Default.ini") to the program
// folder and maps it onto this machine.
QString ProgramPath(const QString& relative);
