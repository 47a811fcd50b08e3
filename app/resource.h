// Resource identifiers of qdftp.exe (shared by app.rc and the code).
#pragma once

// The program icon is a named resource so that it sorts first: the shell's
// icon index 0 of the exe (the ".ftp" file type's "Defaulticon") is this one.
#define IDI_MAINICON "MAINICON"
#define IDI_FOLDER 101
#define IDI_DOCUMENT 102
#define IDB_BANNER "BANNER"
#define IDB_LOGO "LOGO"
