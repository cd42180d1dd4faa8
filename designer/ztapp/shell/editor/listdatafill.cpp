/*
 * Empties a Qt list or combo box and refills it from a string list through one shared template,
 * giving back argc whatever was skipped.
 */
#include "ztapp/shell/editor/listdatafill.h"

#include <QComboBox>
#include <QListWidget>

#include "ztapp/definitions/util/argcargv.h"

namespace {

// Both kinds of box take their texts one by one.
template <class Box>
int Fill(const ListData& list, Box* box, int start)
{
    if (box) {
        box->clear();
        // A negative start reads as 0, and one at or past argc leaves the box empty.
        for (int i = start < 0 ? 0 : start; i < list.argc(); ++i)
            box->addItem(QString::fromUtf8(list.argv(i)));
    }
    return list.argc();
}

}  // namespace

int ZtFillComboBox(const ListData& list, QComboBox* box, int start) { return Fill(list, box, start); }

int ZtFillListBox(const ListData& list, QListWidget* box, int start) { return Fill(list, box, start); }
