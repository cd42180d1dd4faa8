// The link between the layout classes and the preset code, which knows the layout only through the
// small interfaces of presetmgr.h.
#pragma once

class CZtBaseSymbol;
class CZtModel;
class IPresetLayout;

// The model as presets see it (one per model, for as long as the model lives).
IPresetLayout* ZtPresetLayoutOf(CZtModel* model);
// What the preset link kept of an instance that left its model, and of a model that goes: a layout of
// 10,000 instances would otherwise leave as many entries behind at every close.
void ZtForgetPresetInstance(CZtModel* model, const CZtBaseSymbol* instance);
void ZtForgetPresetLayout(CZtModel* model);
// Installs the model's preset link (load, save, capture, delete, rename of instances in presets).
void ZtInstallPresetLink();
