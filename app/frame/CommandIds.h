#pragma once
// The program's menu, toolbar and accelerator command ids, and the status bar's pane ids.
// The numbers are those stored in accelerator tables and used by the plug-in menus: they must
// not change.
namespace Tellurix::Cmd {

// File
constexpr int FileNew = 57600;
constexpr int FileOpen = 57601;
constexpr int FileClose = 57602;
constexpr int FileSave = 57603;
constexpr int FileSaveAs = 57604;
constexpr int RecentFileFirst = 57616;   // the recent-file entries, 16 at most
constexpr int RecentFileLast = 57631;
constexpr int AppAbout = 57664;
constexpr int AppExit = 57665;
constexpr int OpenExample = 32893;
constexpr int ImportDevices = 183;
constexpr int RunScript = 181;
constexpr int OutputManager = 32873;
constexpr int RecentSessionFirst = 34401;
constexpr int RecentSessionLast = 34408;

// Edit
constexpr int Undo = 57643;
constexpr int Redo = 57644;
constexpr int CopyHeightfield = 194;
constexpr int SaveToLibrary = 204;

// View
constexpr int ViewWorkview = 143;
constexpr int View2D = 144;
constexpr int View3D = 145;
constexpr int ViewExplorer = 160;
constexpr int ViewLayout = 161;
constexpr int ViewLayoutKey = 201;
constexpr int ViewExplorerAlt = 32774;
constexpr int ToggleLeftPane = 221;
constexpr int NewViewWindow = 32886;
constexpr int LockPreview = 176;
constexpr int SaveViewImage = 159;
constexpr int DisplayHintStandard = 198;
constexpr int DisplayHintMask = 199;
constexpr int DisplayHintTerrain = 200;
constexpr int TogglePreviewType = 32808;
constexpr int ColorTable = 32810;
constexpr int ToggleParamPorts = 32820;

// Project and build
constexpr int ProjectSettings = 32792;
constexpr int Preferences = 32795;
constexpr int Randomize = 32809;
constexpr int Build = 32786;
constexpr int BuildToDevice = 32800;
constexpr int TiledBuild = 219;

// Help
constexpr int UserGuide = 192;
constexpr int DeviceReference = 211;
constexpr int PluginsPage = 212;
constexpr int MacrosPage = 213;
constexpr int ForumPage = 214;
constexpr int WebSite = 215;
constexpr int SystemInfo = 284;
constexpr int CheckForUpdates = 32882;
constexpr int DownloadPage = 33901;

// Graph editor (the active view's own commands).
constexpr int EditorSelectAll = 180;
constexpr int EditorToggleEnabled = 173;
constexpr int EditorDisconnect = 205;
constexpr int EditorBypass = 206;
constexpr int EditorDelete = 32805;
constexpr int EditorDeleteNow = 32799;
constexpr int EditorCopy = 57634;
constexpr int EditorCut = 57635;
constexpr int EditorPaste = 57637;
constexpr int EditorMakeMacro = 193;
constexpr int EditorGroup = 32839;
constexpr int EditorGroupSelection = 831;

// Layout view (the active view's own commands).
constexpr int LayoutRotate = 249;
constexpr int LayoutScale = 250;
constexpr int LayoutTranslate = 251;

// Status bar panes, left to right.
constexpr int StatusMemoryPane = 1;
constexpr int StatusViewPane = 129;
constexpr int StatusTextPane = 2;

} // namespace Tellurix::Cmd
