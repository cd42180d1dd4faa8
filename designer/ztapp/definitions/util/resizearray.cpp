// ResizeArray is a template; this unit keeps the file pair of the string-list storage.
#include "ztapp/definitions/util/resizearray.h"

template class ResizeArray<void*>;
