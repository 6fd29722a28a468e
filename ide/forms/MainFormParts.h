// What the main window's source files share and no other file uses: the
// table of its tool windows and the check that a widget method runs on the
// user-interface thread.
#pragma once
#include "ide/forms/MainForm.h"

namespace orlo {

struct TViewDef {
    int tag;
    const char *name;
    Qt::DockWidgetArea area;
};
// The creation order of the tool windows.
const TViewDef ViewDefs[] = {
    {TagBreakpoints, "BRKForm", Qt::RightDockWidgetArea}, {TagBookmarks, "MRKForm", Qt::RightDockWidgetArea},
    {TagData, "DATAForm", Qt::BottomDockWidgetArea},      {TagCode, "CODEForm", Qt::BottomDockWidgetArea},
    {TagXData, "XDATAForm", Qt::BottomDockWidgetArea},    {TagPData, "PDATAForm", Qt::BottomDockWidgetArea},
    {TagBit, "BITForm", Qt::BottomDockWidgetArea},        {TagMessages, "MessageF", Qt::BottomDockWidgetArea},
    {TagProject, "ProjectF", Qt::LeftDockWidgetArea},     {TagWatch, "WatchForm", Qt::BottomDockWidgetArea},
    {TagSfr, "CPUForm", Qt::RightDockWidgetArea},         {TagRegisters, "REGForm", Qt::LeftDockWidgetArea},
    {TagTrace, "TracerF", Qt::RightDockWidgetArea},
};

void AssertGuiThread(const char *where);

} // namespace orlo
