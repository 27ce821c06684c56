#ifndef VARNEL_RESOURCES_RESOURCE_TEMPLATE_H_
#define VARNEL_RESOURCES_RESOURCE_TEMPLATE_H_

// The shapes of the menu and dialog templates: plain data, read by the
// window layer when it builds a menu or a dialog.

#include <cstdint>
#include <span>

namespace varnel {

// Window and control style bits, with their classic values, so the
// templates read as they always have.
inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_CHILD = 0x40000000u;
inline constexpr uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr uint32_t WS_BORDER = 0x00800000u;
inline constexpr uint32_t WS_VSCROLL = 0x00200000u;
inline constexpr uint32_t WS_GROUP = 0x00020000u;
inline constexpr uint32_t WS_TABSTOP = 0x00010000u;
inline constexpr uint32_t DS_SETFONT = 0x40u;

inline constexpr uint32_t BS_PUSHBUTTON = 0x0u;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1u;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3u;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x9u;
inline constexpr uint32_t BS_TYPEMASK = 0xFu;

inline constexpr uint32_t SS_LEFT = 0x0u;
inline constexpr uint32_t SS_CENTER = 0x1u;
inline constexpr uint32_t SS_TYPEMASK = 0xFu;

inline constexpr uint32_t ES_AUTOHSCROLL = 0x80u;
inline constexpr uint32_t ES_OEMCONVERT = 0x400u;

inline constexpr uint32_t LBS_NOTIFY = 0x1u;
inline constexpr uint32_t LBS_SORT = 0x2u;

// Styles of the bordered controls: a button that shows the bitmap
// numbered id + 1000, a recessed and a raised shade frame.
inline constexpr uint32_t BBS_BITMAP = 0x8000u;
inline constexpr uint32_t BSS_RECESSED = 0x8001u;
inline constexpr uint32_t BSS_RAISED = 0x8006u;

// Control classes the templates name.
inline constexpr char kButtonClass[] = "BUTTON";
inline constexpr char kStaticClass[] = "STATIC";
inline constexpr char kEditClass[] = "EDIT";
inline constexpr char kListBoxClass[] = "LISTBOX";
inline constexpr char kBorButtonClass[] = "BorBtn";
inline constexpr char kBorShadeClass[] = "BorShade";
inline constexpr char kBorRadioClass[] = "BorRadio";
inline constexpr char kBorDialogClass[] = "bordlg";

// One control of a dialog template; position and size in dialog units.
struct ControlTemplate {
  int id;
  const char* cls;
  const char* text;  // "" for none
  int x, y, cx, cy;
  uint32_t style;  // WS_CHILD | WS_VISIBLE are implied
};

// A dialog template: controls in creation order, which is also the Tab
// order. A null font face means the dialog uses the standard dialog font.
struct DialogTemplate {
  int id;
  const char* cls;
  const char* caption;
  uint32_t style;
  int x, y, cx, cy;  // dialog units, relative to the owner's client area
  const char* font_face;
  int font_points;
  std::span<const ControlTemplate> controls;
};

// A menu item; a null text is a separator.
struct MenuItemTemplate {
  const char* text;
  int id;
};

struct PopupTemplate {
  const char* text;
  std::span<const MenuItemTemplate> items;
};

struct MenuTemplate {
  int id;
  std::span<const PopupTemplate> popups;
};

// The template with that number, or null when there is none.
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenuTemplate(int id);

}  // namespace varnel

#endif  // VARNEL_RESOURCES_RESOURCE_TEMPLATE_H_
