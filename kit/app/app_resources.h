#pragma once
// The identifiers of the Windows program's resources (its .rc file includes this header, so keep it to
// preprocessor definitions): the main window's menu bar and accelerator table and their commands. The
// program's icon group is the plug-in's (plugin/program_icon.h).
#define HERON_RES_MENU 101
#define HERON_RES_ACCELERATORS 102

#define HERON_CMD_PREFERENCES 1001
#define HERON_CMD_QUIT 1002
#define HERON_CMD_ABOUT 1003
