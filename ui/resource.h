#pragma once

// Resource and command identifiers of the desktop program. The numbers are the program's own:
// dialogs, menu, string, icon and bitmap, and the ids of controls and commands.

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;  // "&About loader..." on the window's menu
inline constexpr int IDD_LOADER_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;  // application icon
inline constexpr int IDB_LOGO = 134;
inline constexpr int IDR_MENU = 136;
inline constexpr int IDD_SETUP = 137;

inline constexpr int IDC_FILELIST = 1000;
inline constexpr int IDC_DOWNLOAD = 1001;
inline constexpr int IDC_DESCRIPTION = 1003;
inline constexpr int IDC_PROGRESS = 1006;
inline constexpr int IDC_BAUD_1200 = 1007;
inline constexpr int IDC_BAUD_2400 = 1008;
inline constexpr int IDC_BAUD_4800 = 1009;
inline constexpr int IDC_BAUD_9600 = 1010;
inline constexpr int IDC_BAUD_19200 = 1011;
inline constexpr int IDC_COM1 = 1012;
inline constexpr int IDC_COM2 = 1013;
inline constexpr int IDC_SRAM = 1014;
inline constexpr int IDC_EEPROM = 1015;
inline constexpr int IDC_STATIC = -1;

// Commands of the menu bar, handled by the application object.
inline constexpr unsigned ID_SETUP = 32780;
inline constexpr unsigned ID_FILE_OPEN = 32781;
inline constexpr unsigned ID_FILE_EXIT = 32782;
inline constexpr unsigned ID_HELP_ABOUT = 32783;
inline constexpr unsigned ID_HELP = 57670;  // F1 in the main window

// Commands of the window's own menu (the system menu's place on this desktop).
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
inline constexpr unsigned kSysCommandMask = 0xFFF0;
inline constexpr unsigned SC_CLOSE = 0xF060;
