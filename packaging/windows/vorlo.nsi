; vorlo-setup.exe: installs traylink.exe (Vorlo Link), cfgpush.exe (Vorlo
; Settings Upload) and the sensor helper into Program Files, with Start-menu
; entries that run both programs in the user's settings folder
; %APPDATA%\Vorlo, an optional sign-in entry for Vorlo Link, and an
; uninstaller that keeps that folder's settings.
;
; makensis -DVERSION=2.0 -DVERSION4=2.0.0.0 -DBIN_DIR=... -DSOURCE_DIR=...
;          -DOUT_FILE=.../vorlo-setup.exe [-DWITH_SENSOR_HELPER] vorlo.nsi
; (cmake/Windows.cmake runs it for the target vorlo_setup.)
;
; Command line: /S installs silently (every default component, the sign-in
; entry included); /D=FOLDER (last, unquoted) chooses the install folder.
; Uninstall.exe /S removes silently.

!ifndef VERSION | VERSION4 | BIN_DIR | SOURCE_DIR | OUT_FILE
  !error "VERSION, VERSION4, BIN_DIR, SOURCE_DIR and OUT_FILE must be defined"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestSupportedOS all
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"
RequestExecutionLevel admin
; A file that cannot be written (a program still running from another
; session) stops the installation instead of being skipped.
AllowSkipFiles off

!define PRODUCT "Vorlo"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlo"
; traylink.exe holds this named mutex while it runs in the session.
!define AGENT_MUTEX "Local\vorlo-traylink"
!define USER_DIR "$APPDATA\Vorlo"
!define MENU_DIR "$SMPROGRAMS\Vorlo"
!define LINK_AGENT "Vorlo Link.lnk"
!define LINK_UPLOAD "Vorlo Settings Upload.lnk"
!define LINK_FOLDER "Vorlo Settings Folder.lnk"
!define PKG "${SOURCE_DIR}/packaging/windows"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
; Signing (cmake/windows/makensis-signed defines SIGN when a certificate is
; given): the uninstaller before it is packed, the installer once written.
!ifdef SIGN
  !uninstfinalize 'bash "${SIGN}" "%1"' = 0
  !finalize 'bash "${SIGN}" "%1"' = 0
!endif
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" ""

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${PKG}/cpuicon.ico"
!define MUI_UNICON "${PKG}/cpuicon.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_FINISHPAGE_TITLE "${PRODUCT} ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "Vorlo Link and Vorlo Settings Upload are in the Start menu. Both work in your settings folder ${USER_DIR} (Start menu: Vorlo Settings Folder): clientconfig.ini chooses the display model, and Vorlo Settings Upload needs wificonfig.ini there (an example is in the install folder).$\r$\n$\r$\nThe hardware sensor library is not part of ${PRODUCT}: put its two files NvAPIWrapper.dll and HW_Quillv12.dll into your settings folder. Without them Vorlo Link does not run: a message box says $\"Mode 2 Fail .. Quitting.. Press enter to close$\" and it ends after OK. The library needs administrator rights for most sensors; nothing else in ${PRODUCT} does."
!define MUI_FINISHPAGE_NOAUTOCLOSE

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Asks the user to quit a running Vorlo Link (its files cannot be replaced or
; removed while it runs); a silent run, or Cancel, stops with exit status 2.
!macro AGENT_MUST_NOT_RUN UN
Function ${UN}AgentMustNotRun
  Push $0
  check:
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${AGENT_MUTEX}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    DetailPrint "Vorlo Link (traylink.exe) is running."
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Vorlo Link (traylink.exe) is running. Choose $\"Quit$\" in its tray menu, then Retry." /SD IDCANCEL IDRETRY check
    Abort "Vorlo Link is running: nothing was changed."
  ${EndIf}
  Pop $0
FunctionEnd
!macroend
!insertmacro AGENT_MUST_NOT_RUN ""
!insertmacro AGENT_MUST_NOT_RUN "un."

Function .onInit
  SetRegView 64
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
!endif
  File "${PKG}/cpuicon.ico"
  File "/oname=vorlo.png" "${SOURCE_DIR}/packaging/icons/vorlo-128.png"
  File "${PKG}/wificonfig.example.ini"
  File "${SOURCE_DIR}/README.md"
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

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\cpuicon.ico"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ; Settings > Apps shows the size of the install folder (in KiB).
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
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
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "A Vorlo program in $INSTDIR could not be removed. Quit it and run the uninstaller again." /SD IDOK
    Abort "Files in use: the removal stopped."
  ${EndIf}

  Delete "$INSTDIR\cpuicon.ico"
  Delete "$INSTDIR\vorlo.png"
  Delete "$INSTDIR\wificonfig.example.ini"
  Delete "$INSTDIR\README.md"

  Delete "${MENU_DIR}\${LINK_AGENT}"
  Delete "${MENU_DIR}\${LINK_UPLOAD}"
  Delete "${MENU_DIR}\${LINK_FOLDER}"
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
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
