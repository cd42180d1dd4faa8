// Filling Qt's list and combo boxes from the program's string lists (ListData: ArgcArgv, or the names
// of a DualArgv): the box is emptied, then gets the texts from `start` on, in order.
#pragma once

class ListData;
class QComboBox;
class QListWidget;

// Both return the list's entry count (argc), as the lists' own fill operations do.
int ZtFillComboBox(const ListData& list, QComboBox* box, int start = 0);
int ZtFillListBox(const ListData& list, QListWidget* box, int start = 0);
