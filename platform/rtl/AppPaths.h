#pragma once

#include <QString>

// Where the program keeps its files. Every folder is absolute and has no trailing slash.

// The program folder (Data/, Kilnar.ini, Flash.bin): KILNAR_HOME when set; else the executable's
// folder when it is writable; else $XDG_DATA_HOME/kilnar (~/.local/share/kilnar by default).
// Created when missing. KILNAR_HOME's bytes are used as they are: a name that is no text in the
// locale's encoding is answered as /proc/self/fd/<n>, a descriptor of that folder kept open.
QString AppDir();
// Fixes AppDir() to a folder (tests); an empty text goes back to the rule above.
void SetAppDirForTesting(const QString &dir);

// The executable's folder.
QString ExecutableDir();
// Pretends the executable lives in another folder (tests); an empty text undoes it.
void SetExecutableDirForTesting(const QString &dir);

// A read-only file shipped with the program ("Language/English.frc"; "\" counts as "/"), looked up
// beside the executable, then in the installation's share/kilnar folder (<prefix>/share/kilnar for
// an executable in <prefix>/bin). Empty when neither has it.
QString FindDataFile(const QString &relativePath);

// The folder of the report library's settings store: $XDG_CONFIG_HOME/kilnar (~/.config/kilnar by
// default). Created when missing.
QString SettingsStoreDir();
