#ifndef VARNEL_RESOURCES_RESOURCE_IDS_H_
#define VARNEL_RESOURCES_RESOURCE_IDS_H_

// Numbers of the menu, the dialog templates, their controls and the
// bitmaps. The menu command numbers are also the dispatch keys of the
// main window's command table.
namespace varnel {

// Menu IDM_MAIN and its commands.
inline constexpr int IDM_MAIN = 100;
inline constexpr int CM_CONVERTLAYOUT = 110;
inline constexpr int CM_CONVERTFORMAT = 555;
inline constexpr int CM_FILEEXIT = 105;
inline constexpr int CM_LAYOUTOPTIONS = 201;
inline constexpr int CM_FORMATOPTIONS = 450;
inline constexpr int CM_HELPINDEX = 300;
inline constexpr int CM_ABOUT = 320;

// About.
inline constexpr int IDD_ABOUT = 310;
inline constexpr int IDC_ABOUTPICTURE = 3000;
inline constexpr int IDB_ABOUTPICTURE = 4000;

// Layout Conversion Options.
inline constexpr int IDD_LAYOUTOPTIONS = 201;
inline constexpr int IDC_MAINTAINLAYOUT = 202;
inline constexpr int IDC_CUTBLANKS = 203;
inline constexpr int IDC_KEEPTABS = 204;

// Format Conversion Options.
inline constexpr int IDD_FORMATOPTIONS = 400;
inline constexpr int IDC_DOSUNIX = 303;
inline constexpr int IDC_DOSMAC = 304;
inline constexpr int IDC_FORMATGROUP = 305;

// The two file dialogs: the templates and their controls.
inline constexpr int IDD_SOURCEFILE = 32512;
inline constexpr int IDD_DESTFILE = 32513;
inline constexpr int IDC_FILENAME = 4095;
inline constexpr int IDC_DIRECTORY = 4094;
inline constexpr int IDC_FILELIST = 4093;
inline constexpr int IDC_DIRLIST = 4092;

// Controls that nobody addresses.
inline constexpr int IDC_STATIC = -1;

}  // namespace varnel

#endif  // VARNEL_RESOURCES_RESOURCE_IDS_H_
