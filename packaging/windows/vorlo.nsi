; vorlo-setup.exe: installs traylink.exe (Vorlo Link), cfgpush.exe (Vorlo
; Settings Upload) and the sensor helper for the user who runs it, without
; administrator rights, into %LOCALAPPDATA%\Programs\Vorlo, with Start-menu
; entries that run both programs in the user's settings folder
; %APPDATA%\Vorlo, an optional sign-in entry for Vorlo Link, and an
; uninstaller that keeps that folder's settings. Everything it makes is in the
; profile of the account that runs it: no elevation prompt can put it into
; an administrator's profile instead.
;
; makensis -DVERSION=X.Y -DVERSION4=X.Y.0.0 -DBIN_DIR=... -DSOURCE_DIR=...
;          -DLICENSE_FILE=.../LICENSE.txt -DOUT_FILE=.../vorlo-setup.exe
;          [-DWITH_SENSOR_HELPER] vorlo.nsi
; (the version is the project's; LICENSE_FILE is LICENSE with CRLF line ends)
; (cmake/Windows.cmake runs it for the target vorlo_setup.)
;
; Command line: /S installs silently (every default component, the sign-in
; entry included); /D=FOLDER (last, unquoted) chooses the install folder.
; Uninstall.exe /S removes silently.

!ifndef VERSION | VERSION4 | BIN_DIR | SOURCE_DIR | LICENSE_FILE | OUT_FILE
  !error "VERSION, VERSION4, BIN_DIR, SOURCE_DIR, LICENSE_FILE and OUT_FILE must be defined"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestSupportedOS all
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"
RequestExecutionLevel user
; A file that cannot be written (a program still running from another
; session) stops the installation instead of being skipped.
AllowSkipFiles off

!define PRODUCT "Vorlo"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlo"
; Where the uninstall entry lives: the user's own (a per-user installation).
!define UNINST_ROOT HKCU
; traylink.exe holds this named mutex while it runs in the session.
!define AGENT_MUTEX "Local\vorlo-traylink"
!define USER_DIR "$APPDATA\Vorlo"
!define MENU_DIR "$SMPROGRAMS\Vorlo"
!define LINK_AGENT "Vorlo Link.lnk"
!define LINK_UPLOAD "Vorlo Settings Upload.lnk"
!define LINK_FOLDER "Vorlo Settings Folder.lnk"
!define LINK_REPORT "Vorlo Diagnostics.lnk"
!define PKG "${SOURCE_DIR}/packaging/windows"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
; Signing (cmake/windows/makensis-signed defines SIGN when a certificate is
; given): the uninstaller before it is packed, the installer once written.
!ifdef SIGN
  !uninstfinalize 'bash "${SIGN}" "%1"' = 0
  !finalize 'bash "${SIGN}" "%1"' = 0
!endif
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey ${UNINST_ROOT} "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 The Vorlo PC side authors"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${PKG}/cpuicon.ico"
!define MUI_UNICON "${PKG}/cpuicon.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_FINISHPAGE_TITLE "${PRODUCT} ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "Vorlo Link and Vorlo Settings Upload are in the Start menu. Both work in your settings folder ${USER_DIR} (Start menu: Vorlo Settings Folder): clientconfig.ini chooses the display model, and Vorlo Settings Upload needs wificonfig.ini there (an example is in the install folder).$\r$\n$\r$\nThe hardware sensor library is not part of ${PRODUCT}: put its DLLs (NvAPIWrapper.dll, the library's LibreHardwareMonitorLib.dll and every other DLL of its .NET Framework build) into your settings folder; README.md in the install folder says which release. Without them Vorlo Link does not run: a message box says $\"Mode 2 Fail .. Quitting.. Press enter to close$\" and it ends after OK. The library needs administrator rights for most sensors; nothing else in ${PRODUCT} does."
!define MUI_FINISHPAGE_NOAUTOCLOSE

; The MIT License asks for no consent: the page tells it, and Next goes on.
!define MUI_PAGE_HEADER_TEXT "License"
!define MUI_PAGE_HEADER_SUBTEXT "${PRODUCT} ${VERSION} is free software."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "${PRODUCT} is free software under the MIT License above. It is installed with the programs as LICENSE.txt."
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Jumps to `running` with MESSAGE in $1 when the install folder's FILE exists
; and cannot be opened for writing.
!macro IN_USE FILE MESSAGE
  ${If} ${FileExists} "$INSTDIR\${FILE}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${FILE}" a
    ${If} ${Errors}
      StrCpy $1 "${MESSAGE}"
      Goto running
    ${EndIf}
    FileClose $0
  ${EndIf}
!macroend
; Asks the user to quit a running Vorlo Link (its files cannot be replaced or
; removed while it runs); a silent run, or Cancel, stops with exit status 2.
; Found two ways, before any file is touched: the agent's session mutex (an
; "access denied" on it means an agent holds it too: one started with "Run
; as administrator" by an older version), and each program file of the
; install folder opened for writing, which fails while any process runs it
; or holds it open: elevated, another user's, in another session.
!macro AGENT_MUST_NOT_RUN UN
Function ${UN}AgentMustNotRun
  Push $0
  Push $1
  check:
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${AGENT_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  ${If} $0 P<> 0
  ${OrIf} $1 = 5
    StrCpy $1 "Vorlo Link (traylink.exe) is running."
    Goto running
  ${EndIf}
  !insertmacro IN_USE "traylink.exe" "Vorlo Link (traylink.exe) is running."
  !insertmacro IN_USE "traylinkw.exe" "Vorlo Link (traylinkw.exe) is running."
  !insertmacro IN_USE "sensor-helper.exe" "Vorlo Link (traylink.exe) is running."
  !insertmacro IN_USE "cfgpush.exe" "Vorlo Settings Upload (cfgpush.exe) is running."
  !insertmacro IN_USE "cfgpushw.exe" "Vorlo Settings Upload (cfgpushw.exe) is running."
  Pop $1
  Pop $0
  Return
  running:
  DetailPrint "$1"
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$1 Quit it (Vorlo Link: $\"Quit$\" in its tray menu; also where it was started with $\"Run as administrator$\" or by another user), then Retry." /SD IDCANCEL IDRETRY check
  Abort "$1 Nothing was changed."
FunctionEnd
!macroend
!insertmacro AGENT_MUST_NOT_RUN ""
!insertmacro AGENT_MUST_NOT_RUN "un."

Function .onInit
  SetRegView 64
  ; Started with "Run as administrator": everything would go to the profile
  ; of the account it runs as, which need not be the one that uses Vorlo.
  System::Call 'shell32::IsUserAnAdmin() i .r0'
  ${If} $0 <> 0
    ReadEnvStr $1 USERNAME
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "Setup runs with administrator rights, as the user $1. Vorlo is installed for that user alone, into their profile, and needs no administrator rights to install.$\r$\n$\r$\nIf Vorlo is for another account, choose Cancel and start setup from that account without $\"Run as administrator$\"." /SD IDOK IDOK admin_ok
    Abort
    admin_ok:
  ${EndIf}
  ; An earlier version installed for all users, into Program Files.
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
    ; Its uninstaller removes the Start-menu and sign-in entries of the user
    ; who runs it, which are this version's from now on: it goes first.
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "An earlier Vorlo is installed for all users in $0. This version installs for your account alone. Remove the earlier one first in Settings > Apps (it asks for administrator rights; your settings folder stays), then run this setup again.$\r$\n$\r$\nOK installs anyway; the earlier one's uninstaller would then remove this version's Start-menu entries too." /SD IDOK IDOK old_ok
    Abort
    old_ok:
  ${EndIf}
FunctionEnd

Section "Vorlo Link and Vorlo Settings Upload" SecPrograms
  SectionIn RO
  Call AgentMustNotRun

  SetOutPath "$INSTDIR"
  File "${BIN_DIR}/traylink.exe"
  File "${BIN_DIR}/cfgpush.exe"
  ; The entries start the GUI-subsystem twins: no console window.
  File "${BIN_DIR}/traylinkw.exe"
  File "${BIN_DIR}/cfgpushw.exe"
!ifdef WITH_SENSOR_HELPER
  File "${BIN_DIR}/sensor-helper.exe"
  File "${BIN_DIR}/sensor-helper.exe.config"
!endif
  File "${PKG}/cpuicon.ico"
  File "/oname=vorlo.png" "${SOURCE_DIR}/packaging/icons/vorlo-128.png"
  File "${PKG}/wificonfig.example.ini"
  File "${SOURCE_DIR}/README.md"
  File "/oname=LICENSE.txt" "${LICENSE_FILE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The settings folder is the programs' working folder. The tray image and
  ; the logo are read from there, so it gets copies of them; a settings file
  ; that is already there is never replaced.
  SetOutPath "${USER_DIR}"
  File "${PKG}/cpuicon.ico"
  File "/oname=vorlo.png" "${SOURCE_DIR}/packaging/icons/vorlo-128.png"
  SetOverwrite off
  File "${PKG}/clientconfig.ini"
  SetOverwrite on

  ; A shortcut's "Start in" is the output folder when it is made.
  CreateDirectory "${MENU_DIR}"
  CreateShortCut "${MENU_DIR}\${LINK_AGENT}" "$INSTDIR\traylinkw.exe" "" \
    "$INSTDIR\cpuicon.ico" 0 SW_SHOWNORMAL "" "Sends the PC's status to the Vorlo display"
  CreateShortCut "${MENU_DIR}\${LINK_UPLOAD}" "$INSTDIR\cfgpushw.exe" "" \
    "$INSTDIR\cpuicon.ico" 0 SW_SHOWNORMAL "" "Uploads wificonfig.ini to the Vorlo display"
  CreateShortCut "${MENU_DIR}\${LINK_FOLDER}" "${USER_DIR}" "" "" 0 SW_SHOWNORMAL "" \
    "Vorlo's settings, and the place for the sensor library's DLLs"
  ; The report goes to vorlo-report.txt in the settings folder and opens with
  ; the program Windows has for text files; when it cannot be written, the
  ; console window stays until a key is pressed.
  CreateShortCut "${MENU_DIR}\${LINK_REPORT}" "$SYSDIR\cmd.exe" \
    `/c ""$INSTDIR\traylink.exe" --report && start "" vorlo-report.txt || pause"` \
    "$INSTDIR\cpuicon.ico" 0 SW_SHOWNORMAL "" "Writes a report for a bug report and shows it"

  WriteRegStr ${UNINST_ROOT} "${UNINST_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr ${UNINST_ROOT} "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr ${UNINST_ROOT} "${UNINST_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr ${UNINST_ROOT} "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\cpuicon.ico"
  WriteRegStr ${UNINST_ROOT} "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr ${UNINST_ROOT} "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr ${UNINST_ROOT} "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD ${UNINST_ROOT} "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD ${UNINST_ROOT} "${UNINST_KEY}" "NoRepair" 1
  ; Settings > Apps shows the size of the install folder (in KiB).
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD ${UNINST_ROOT} "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "Start Vorlo Link at sign-in" SecStartup
  SetOutPath "${USER_DIR}"
  CreateShortCut "$SMSTARTUP\${LINK_AGENT}" "$INSTDIR\traylinkw.exe" "" \
    "$INSTDIR\cpuicon.ico" 0 SW_SHOWNORMAL "" "Sends the PC's status to the Vorlo display"
SectionEnd

Function .onInstSuccess
  ; Installed again without the sign-in entry: the old one goes.
  ${IfNot} ${SectionIsSelected} ${SecStartup}
    Delete "$SMSTARTUP\${LINK_AGENT}"
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

!macro REFUSE_IF_IN_USE FILE
  ${If} ${FileExists} "$INSTDIR\${FILE}"
    ClearErrors
    FileOpen $1 "$INSTDIR\${FILE}" a
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "$INSTDIR\${FILE} is in use. Quit it and run the uninstaller again." /SD IDOK
      Abort "${FILE} is in use: nothing was removed."
    ${EndIf}
    FileClose $1
  ${EndIf}
!macroend

Section "Uninstall"
  Call un.AgentMustNotRun

  ; A program still running (in another session) cannot be opened for
  ; writing: the removal stops before anything is gone, and the uninstaller
  ; stays for another try.
  !insertmacro REFUSE_IF_IN_USE "traylink.exe"
  !insertmacro REFUSE_IF_IN_USE "cfgpush.exe"
  !insertmacro REFUSE_IF_IN_USE "traylinkw.exe"
  !insertmacro REFUSE_IF_IN_USE "cfgpushw.exe"
  !insertmacro REFUSE_IF_IN_USE "sensor-helper.exe"
  ClearErrors
  Delete "$INSTDIR\traylink.exe"
  Delete "$INSTDIR\cfgpush.exe"
  Delete "$INSTDIR\traylinkw.exe"
  Delete "$INSTDIR\cfgpushw.exe"
  Delete "$INSTDIR\sensor-helper.exe"
  Delete "$INSTDIR\sensor-helper.exe.config"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "A Vorlo program in $INSTDIR could not be removed. Quit it and run the uninstaller again." /SD IDOK
    Abort "Files in use: the removal stopped."
  ${EndIf}

  Delete "$INSTDIR\cpuicon.ico"
  Delete "$INSTDIR\vorlo.png"
  Delete "$INSTDIR\wificonfig.example.ini"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"

  Delete "${MENU_DIR}\${LINK_AGENT}"
  Delete "${MENU_DIR}\${LINK_UPLOAD}"
  Delete "${MENU_DIR}\${LINK_FOLDER}"
  Delete "${MENU_DIR}\${LINK_REPORT}"
  RMDir "${MENU_DIR}"
  Delete "$SMSTARTUP\${LINK_AGENT}"

  ; The settings folder keeps the user's files (settings, the sensor
  ; library's DLLs); only the installer's copies of the images go.
  Delete "${USER_DIR}\cpuicon.ico"
  Delete "${USER_DIR}\vorlo.png"
  RMDir "${USER_DIR}"

  ClearErrors
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  ${If} ${Errors}
    DetailPrint "$INSTDIR stays: it holds files that Vorlo did not install."
  ${EndIf}
  DeleteRegKey ${UNINST_ROOT} "${UNINST_KEY}"
SectionEnd
