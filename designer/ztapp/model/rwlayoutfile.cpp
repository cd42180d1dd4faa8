// The layout file.
#include "ztapp/model/rwlayout.h"

// Passes serialization of the layout model to its base class; the three other operations return
// false and leave the error text untouched.
void CZtModel::Serialize(zt::archive::CArchive& ar) { Model::Serialize(ar); }
bool CZtModel::mLoadLayoutFile(const std::string&, std::string*) { return false; }
bool CZtModel::mStoreLayoutFile(const std::string&, std::string*) { return false; }
bool CZtModel::mSerializeDocument(zt::archive::CArchive&, std::string*) { return false; }
