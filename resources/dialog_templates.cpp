// The menu and the five dialog templates of the program.

#include <array>

#include "base/window_codes.h"
#include "resources/resource_ids.h"
#include "resources/resource_template.h"

namespace varnel {
namespace {

constexpr uint32_t kDialogStyle = WS_POPUP | WS_CAPTION;
// SS_LEFT is zero, so this equals WS_GROUP alone; only the bits under SS_TYPEMASK, 0 here and 1 in
// kCentred, tell the two apart.
constexpr uint32_t kLabel = WS_GROUP | SS_LEFT;
constexpr uint32_t kCentred = WS_GROUP | SS_CENTER;
constexpr uint32_t kListBox = WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_SORT;
constexpr uint32_t kNameField = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_OEMCONVERT;
// 0x2000 lies outside BS_TYPEMASK (0xF), so masking the style still gives 9, BS_AUTORADIOBUTTON.
constexpr uint32_t kRadio = WS_TABSTOP | 0x2000u | BS_AUTORADIOBUTTON;

// The array size must follow the list: an entry too many does not compile, but one too few leaves
// a zeroed control with a null class at the end. The picture button's number leads to its bitmap:
// 3000 + 1000 is 4000, IDB_ABOUTPICTURE. Frame 452 spans y 77 to 112 and so encloses the four text
// lines, which run from 79 to 111.
constexpr std::array<ControlTemplate, 10> kAboutControls{{
    {IDC_STATIC, kStaticClass, "(c) 2026 the Varnel developers", 9, 79, 119, 8, kCentred},
    {IDC_STATIC, kStaticClass, "", 9, 87, 119, 8, kLabel},
    {IDC_STATIC, kStaticClass, "Thanks to everyone who tried it", 9, 95, 119, 8, kCentred},
    {IDC_STATIC, kStaticClass, "and sent us their findings.", 9, 103, 119, 8, kCentred},
    {IDOK, kBorButtonClass, "Schalter", 53, 121, 32, 20, WS_TABSTOP | BS_DEFPUSHBUTTON},
    {451, kBorShadeClass, "", 18, 10, 101, 20, BSS_RAISED},
    {452, kBorShadeClass, "", 7, 77, 124, 35, BSS_RAISED},
    {IDC_ABOUTPICTURE, kBorButtonClass, "Schalter", 51, 38, 34, 28, BBS_BITMAP},
    {IDC_STATIC, kStaticClass, "Varnel for Windows", 21, 12, 95, 8, kCentred},
    {IDC_STATIC, kStaticClass, "Version 1.0", 21, 20, 95, 8, kCentred},
}};

// Frame 205 is placed around the check boxes by coordinates alone: it covers y 15 to 67, they
// cover 17 to 64. Moving or adding a box means resizing the frame too.
constexpr std::array<ControlTemplate, 5> kLayoutControls{{
    {IDC_MAINTAINLAYOUT, kButtonClass, "Maintain &Layout", 18, 17, 72, 12, WS_TABSTOP | BS_AUTOCHECKBOX},
    {IDC_CUTBLANKS, kButtonClass, "&Cut Multiple Blanks", 18, 34, 75, 12, WS_TABSTOP | BS_AUTOCHECKBOX},
    {IDC_KEEPTABS, kButtonClass, "Do Not Convert &Tabstops", 18, 52, 94, 12, WS_TABSTOP | BS_AUTOCHECKBOX},
    {IDOK, kBorButtonClass, "Schalter", 48, 76, 32, 20, BS_DEFPUSHBUTTON},
    {205, kBorShadeClass, "", 12, 15, 104, 52, BSS_RECESSED},
}};

// IDC_FORMATGROUP is a shade frame, not a control that holds the radio buttons; they merely lie
// inside its y range of 43 to 76.
constexpr std::array<ControlTemplate, 9> kFormatControls{{
    {IDOK, kBorButtonClass, "Schalter", 38, 87, 32, 20, BS_DEFPUSHBUTTON},
    {IDC_FORMATGROUP, kBorShadeClass, "", 12, 43, 85, 33, BSS_RECESSED},
    {IDC_DOSUNIX, kBorRadioClass, "DOS and &Unix", 31, 48, 59, 10, kRadio},
    {IDC_DOSMAC, kBorRadioClass, "DOS and &MAC", 31, 62, 57, 10, kRadio},
    {IDC_STATIC, kStaticClass, "Do you want to", 14, 9, 81, 8, kCentred},
    {IDC_STATIC, kStaticClass, "convert the file(s)", 14, 17, 81, 8, kCentred},
    {IDC_STATIC, kStaticClass, "between ...", 14, 25, 81, 8, kCentred},
    {IDC_STATIC, kStaticClass, "or", 18, 56, 16, 8, kLabel},
    {306, kBorShadeClass, "", 12, 8, 84, 28, BSS_RAISED},
}};

// In Windows dialogs the mnemonic of a static text moves the focus to the next control that can
// take it, so each label with an & must stay directly before its field or list. The directory
// itself is a static text and cannot be edited.
constexpr std::array<ControlTemplate, 12> kSourceFileControls{{
    {IDC_STATIC, kStaticClass, "File&name:", 9, 15, 36, 10, kLabel},
    {IDC_FILENAME, kEditClass, "", 45, 13, 98, 12, kNameField},
    {IDC_STATIC, kStaticClass, "Directory:", 9, 27, 36, 10, kLabel},
    {IDC_DIRECTORY, kStaticClass, "", 45, 27, 98, 10, kLabel},
    {IDC_STATIC, kStaticClass, "&Files :", 9, 45, 70, 10, kLabel},
    {IDC_FILELIST, kListBoxClass, "", 9, 57, 64, 82, kListBox},
    {IDC_STATIC, kStaticClass, "&Directories :", 79, 45, 64, 10, kLabel},
    {IDC_DIRLIST, kListBoxClass, "", 79, 57, 64, 82, kListBox},
    {IDOK, kBorButtonClass, "Schalter", 24, 152, 35, 24, BS_DEFPUSHBUTTON},
    {IDCANCEL, kBorButtonClass, "Schalter", 89, 152, 38, 26, BS_PUSHBUTTON},
    {4096, kBorShadeClass, "", 7, 9, 139, 31, BSS_RECESSED},
    {4097, kBorShadeClass, "", 7, 43, 139, 101, BSS_RECESSED},
}};

// There is no file list here: 4093, which is IDC_FILELIST in the source dialog, numbers a frame,
// and 4096 frames the directory list instead of the name fields. Code that serves both dialogs
// cannot tell the kind of control from these numbers alone.
constexpr std::array<ControlTemplate, 10> kDestFileControls{{
    {IDC_STATIC, kStaticClass, "File&name:", 6, 13, 36, 10, kLabel},
    {IDC_FILENAME, kEditClass, "", 42, 11, 98, 12, kNameField},
    {IDC_STATIC, kStaticClass, "Directory:", 6, 25, 36, 10, kLabel},
    {IDC_DIRECTORY, kStaticClass, "", 42, 25, 98, 10, kLabel},
    {IDC_STATIC, kStaticClass, "&Directories:", 6, 44, 64, 10, kLabel},
    {IDC_DIRLIST, kListBoxClass, "", 6, 58, 64, 82, kListBox},
    {IDOK, kBorButtonClass, "Schalter", 17, 150, 36, 24, BS_PUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, kBorButtonClass, "Schalter", 86, 150, 36, 24, BS_PUSHBUTTON | WS_TABSTOP},
    {4093, kBorShadeClass, "", 4, 8, 139, 30, BSS_RECESSED},
    {4096, kBorShadeClass, "", 4, 41, 70, 100, BSS_RECESSED},
}};

// The spans only point at the arrays above, which live as long as the program. DS_SETFONT goes
// together with a font face and size; the templates without it pass null and 0.
constexpr std::array<DialogTemplate, 5> kDialogs{{
    {IDD_ABOUT, kBorDialogClass, "About Varnel ...", kDialogStyle, 19, 19, 138, 148, nullptr, 0, kAboutControls},
    {IDD_LAYOUTOPTIONS, kBorDialogClass, "Layout Conversion Options ...", kDialogStyle, 21, 18, 128, 104, nullptr, 0,
     kLayoutControls},
    {IDD_FORMATOPTIONS, kBorDialogClass, "Format Conversion Options ...", kDialogStyle, 9, 15, 109, 115, nullptr, 0,
     kFormatControls},
    {IDD_SOURCEFILE, kBorDialogClass, "Select Source File ...", WS_CAPTION | DS_SETFONT, 9, 21, 151, 183, "Helv", 8,
     kSourceFileControls},
    {IDD_DESTFILE, kBorDialogClass, "Destination File ...", WS_CAPTION | DS_SETFONT, 13, 22, 143, 179, "Helv", 8,
     kDestFileControls},
}};

// A separator has number 0, so no command may use 0. The letters after & should differ within one
// popup, here L, F and E.
constexpr std::array<MenuItemTemplate, 5> kFileItems{{
    {"Convert &Layout...", CM_CONVERTLAYOUT},
    {nullptr, 0},
    {"Convert &Format ...", CM_CONVERTFORMAT},
    {nullptr, 0},
    {"&Exit", CM_FILEEXIT},
}};
constexpr std::array<MenuItemTemplate, 3> kOptionItems{{
    {"&Layout Conversion Options", CM_LAYOUTOPTIONS},
    {nullptr, 0},
    {"&Format Conversion Options", CM_FORMATOPTIONS},
}};
constexpr std::array<MenuItemTemplate, 3> kHelpItems{{
    {"&Help ...", CM_HELPINDEX},
    {nullptr, 0},
    {"&About ...", CM_ABOUT},
}};
// The order here is the order of the titles in the bar, and the keyboard test depends on it: from
// File, Right reaches Options and Left wraps round to Help. It also opens the menus by the letters
// F, O and H.
constexpr std::array<PopupTemplate, 3> kMainPopups{{
    {"&File", kFileItems},
    {"&Options", kOptionItems},
    {"&Help", kHelpItems},
}};
constexpr MenuTemplate kMainMenu{IDM_MAIN, kMainPopups};

}  // namespace

// Searches in table order, so of two templates with the same number the second would never be
// found. The result points into the constant table and must not be freed; 400, for example, gives
// the third entry.
const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& dialog : kDialogs) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

// With a single menu a comparison is enough: 100 gives the main menu, any other number null.
const MenuTemplate* FindMenuTemplate(int id) { return id == kMainMenu.id ? &kMainMenu : nullptr; }

}  // namespace varnel
