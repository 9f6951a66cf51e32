#pragma once

// Makes the scripts' ShowMessage open a message box with an OK button and the application title.
void InstallScriptMessageBox();
