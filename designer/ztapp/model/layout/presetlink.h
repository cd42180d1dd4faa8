// The link between the layout classes and the preset code, which knows the layout only through the
// small interfaces of presetmgr.h.
#pragma once

class CZtModel;
class IPresetLayout;

// The model as presets see it (one per model, kept for the process's life).
IPresetLayout* ZtPresetLayoutOf(CZtModel* model);
// Installs the model's preset link (load, save, capture, delete, rename of instances in presets).
void ZtInstallPresetLink();
