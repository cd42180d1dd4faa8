// A module variable's layout record must store and load again to the same bytes: the check shared
// by the fuzz targets that make module variables (traps on a difference).
#pragma once

#include <memory>

#include "ztapp/model/variables/modulevariable.h"

inline void CheckRecordRoundTrip(CModuleVariable* v)
{
    using zt::archive::CArchive;
    CArchive out(CArchive::store);
    out.WriteObject(v);
    if (out.IsFailed())
        return;
    CArchive back(CArchive::load, out.Buffer());
    std::unique_ptr<CModuleVariable> again(back.ReadObjectAs<CModuleVariable>());
    if (!again || back.IsFailed())
        __builtin_trap();
    CArchive out2(CArchive::store);
    out2.WriteObject(again.get());
    if (out2.Buffer() != out.Buffer())
        __builtin_trap();
}
