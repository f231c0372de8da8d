/* The numbers by which Quorvex.exe's code finds its resources and controls,
   shared by the resource script (app/win32/Quorvex.rc.in) and the Win32
   window. Plain C defines, since the resource compiler reads this file too.
   No control id is IDOK (1) or IDCANCEL (2): the dialog manager turns Enter
   and Esc into those, and they must reach no handler. */
#ifndef QVX_WINDOW_WIN32_RESOURCEIDS_H
#define QVX_WINDOW_WIN32_RESOURCEIDS_H

/* The application icon; the lowest icon id is the one the Shell shows for the program. */
#define IDI_Quorvex 1

/* frmMain's controls, each named for its control. */
#define IDC_cmdRead 101
#define IDC_lstSymbol 102
#define IDC_cmdWrite 103
#define IDC_lblBid 104
#define IDC_txtSpred 105
#define IDC_lblAsk 106
#define IDC_lblBroker 107
#define IDC_cmdDir 108

#endif
