// The program's name and version, for the code and for app.rc alike (so only
// preprocessor definitions the resource compiler reads).
#pragma once

#define QD_TITLE "ZEL QD FTP"
#define QD_VERSION_MAJOR 1
#define QD_VERSION_MINOR 5

#define QD_QUOTE_(x) #x
#define QD_QUOTE(x) QD_QUOTE_(x)
#define QD_VERSION_TEXT QD_QUOTE(QD_VERSION_MAJOR) "." QD_QUOTE(QD_VERSION_MINOR)
