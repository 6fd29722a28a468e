#pragma once
// The IDE's two files, composed and parsed without windows: the layout file
// (the user's workplace: recent lists, main window bounds, docked views,
// editor colours, dump widths, a copy of the settings record) and the
// per-project desktop file (settings record, project options, breakpoints,
// bookmarks, source windows). Both end in a 16-bit byte sum.
//
// The layout file keeps the platform's dock tree slots per panel (written
// empty). Qt's QMainWindow::saveState() takes their place: its bytes are
// stored in the file's last integer slot, which becomes the length of that
// state followed by the state itself (0 and nothing: no state).
//
// Readers check every count, length and index against the data. A file
// that is too short, too long, truncated inside a record or whose sum is
// wrong is refused whole (Error says why, nothing is returned). A record
// whose values are unusable (a bad window tag, a bad line or state, an
// empty file name) is dropped and named in Dropped; the rest is read.
// Every record the file holds is read: there is no limit of 10 breakpoints
// or 20 windows.
#include "common/Bytes.h"
#include "common/DesktopSettings.h"
#include "toolchain/project/ProjectSettings.h"

#include <array>
#include <string>
#include <vector>

namespace orlo {

inline constexpr size_t IdeFileLimit = 131071;

uint16_t ByteSum(const uint8_t *data, size_t size);

// ---- layout file ----

struct TDockClientEntry {
    static constexpr size_t Size = 112;
    std::string Name;        // at most 80 bytes
    int32_t ViewIndex = 0;   // window tag 1..14, FFFFh for a tab host
    int32_t UndockWidth = 0;
    int32_t UndockHeight = 0;
    bool Visible = false;
    std::vector<TDockClientEntry> Pages; // pages of a tab host
};

struct TDockPanelState {
    std::vector<TDockClientEntry> Clients;
    Bytes DockTree;
};

enum TDockPanelIndex { PanelLeft = 0, PanelBottom = 1, PanelRight = 2 };

struct TLayoutData {
    std::vector<std::string> MRUFiles;    // the reader keeps the first 10
    std::vector<std::string> MRUProjects; // the reader keeps the first 5
    int32_t Left = 0, Top = 0, Width = 1024, Height = 720;
    std::array<TDockPanelState, 3> Panels;        // left, bottom, right
    std::array<int32_t, 6> PanelSizes{};          // width, height of each panel
    int32_t ColorScheme = 0, EditorFont = 0;
    std::array<std::array<uint32_t, 16>, 3> Colours{}; // editor, working copy, backup
    std::array<int32_t, 5> BytesPerRow{16, 16, 16, 16, 16}; // DATA, XDATA, PDATA, CODE, BIT
    TDesktopSettings Settings;
    Bytes QtState; // QMainWindow::saveState()
};

// False (Error set) when the content would pass IdeFileLimit.
bool ComposeLayoutFile(const TLayoutData &data, Bytes &out, std::string &Error);
bool ParseLayoutFile(const Bytes &file, TLayoutData &data, std::string &Error, std::vector<std::string> &Dropped);

// ---- desktop file ----

struct TBreakRec {
    static constexpr size_t Size = 272;
    std::string FileName; // empty for an address breakpoint
    int32_t Line = 0;
    uint32_t Unused260 = 0;
    int32_t Address = -1;
    uint8_t State = 1;
};

struct TBookRec {
    static constexpr size_t Size = 264;
    std::string FileName;
    int32_t Line = 0;
    uint8_t Mark = 0; // 0..9
};

struct TEditorWindowEntry {
    static constexpr size_t Size = 288;
    int32_t Tag = 17;
    int32_t Top = 0, Left = 0, Height = 0, Width = 0;
    uint8_t WindowState = 0; // 0 normal, 1 minimised, 2 maximised
    std::string FileName;
};

struct TDesktopData {
    TDesktopSettings Settings;
    TProjectSettings Project;
    std::vector<TBreakRec> Breaks;
    std::vector<TBookRec> Books;
    std::vector<TEditorWindowEntry> Windows; // back to front
};

// "Untitled.DSK" for an empty project name.
std::string DesktopFileName(const std::string &projectDir, const std::string &projectFileName);
bool ComposeDesktopFile(const TDesktopData &data, Bytes &out, std::string &Error);
// HeaderOk is false when the settings record's header is not the desktop
// file's: then only Settings was read (the caller resets to defaults).
bool ParseDesktopFile(const Bytes &file, TDesktopData &data, bool &HeaderOk, std::string &Error,
                      std::vector<std::string> &Dropped);

} // namespace orlo
