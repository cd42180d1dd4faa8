// How a caller says that a file is saved on its own.
//
// Every function that writes a file of the program's saves takes the group of the save the file
// belongs to (platform/services/fileio.h, SaveGroup): the files of a system's save, of one generation
// of code. A file saved on its own (a setting, an export, a file a command writes at once, a tool's or
// a test's file) is handed SaveAlone: said at the call, never left to a default argument, so that a
// file of a group cannot leave it through an argument forgotten.
#pragma once

namespace zt {

class SaveGroup;

inline constexpr SaveGroup* SaveAlone = nullptr;

}  // namespace zt
