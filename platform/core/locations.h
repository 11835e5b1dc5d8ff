// Where the programs keep their files. Each location is one function with one environment override, so that
// tests and scripts can run several isolated set-ups side by side.
#pragma once

#include <QString>

namespace tarvo::platform {

// Root of the registry files (HKLM/..., HKCU/...). Override: TARVO_REGISTRY_DIR.
QString RegistryRoot();
// Stands for the Windows system directory; run directories live below it. Override: TARVO_SYSTEM_DIR.
QString SystemDirectory();
// The program's directory for its data files (TARVO.ini, Link1.Dat, RunDat, RECIPE.bin, ...), with a trailing
// "/". Override: TARVO_PROGRAM_DIR.
QString ProgramDirectory();
// Stands for drive "C:\" (the designer's output Scenbox.qz6, received files), trailing "/". Override: TARVO_DRIVE_C.
QString DriveC();
// The user's documents. Override: TARVO_DOCUMENTS.
QString DocumentsDirectory();
// The page picture ("OPTemp.Bmp") on its way from TARVO to Tabrix, in the folder OPNVXr/Exchange of the system
// directory, which only the user may enter (made so when missing). Empty when the folder cannot be made.
QString PictureExchangeFile();
// The directory of the running executable, trailing "/". Programs are always found here, whatever the
// overrides say.
QString ExecutableDirectory();
// Absolute path of a companion program (e.g. "Meridan") beside the running executable.
QString CompanionProgram(const QString& name);

} // namespace tarvo::platform
