#pragma once
// The resource id of the program's icon group: the Windows resource scripts put the icon under it, the
// plug-in asks its standalone window for it, and the test script looks for it in the built binaries.
// Preprocessor only: the resource compiler includes this header.
#define HERON_RES_ICON 40003
