// The links the layout library installs between its classes and the code around them: what module
// variables ask of the system and their instance, presets, and inspector hosting.
#pragma once

// What module variables ask (processor family, change recording, address evaluation, range changes).
void ZtInstallModuleVariableEnv();
// The variable environment, the preset link and the inspector host together, as the program starts.
void ZtInstallModelLinks();
