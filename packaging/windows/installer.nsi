; installer.nsi: kegkit's Windows installer (makensis, from
; cmake/windows_installer_make.cmake, which defines VERSION, VERSION4, ARCH
; (x86_64 or i686), PUBLISHER, COPYRIGHT, OUTFILE and LISTS, the folder of the
; generated file lists).
;
; By default for the current user alone, without administrator rights:
; into %LOCALAPPDATA%\Programs\kegkit, with the file type, the menus, the
; Start menu and the PATH entry in the user's own part of the registry.
; /ALLUSERS installs for everyone (into Program Files, HKLM), which needs an
; installer started as administrator; the uninstaller finds out by itself
; which of the two it removes. /S installs or removes silently, /D=FOLDER
; chooses the folder (last on the command line, unquoted).
;
; The installed pieces: the programs, the READMEs, the notices, the page in
; page\ (opened from the Start menu from file://); .cgf files open with
; "kegkit ARCHIVE", as when they are dropped on kegkit.exe (PNG into a folder
; beside the archive, the window waiting for a key); folders get "Extract
; pictures with kegkit", which runs "kegkit FOLDER"; the folder goes on PATH.
; The uninstaller deletes exactly what was installed, puts back a .cgf file
; type that was there before, and takes the folder off PATH again.

Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include nsDialogs.nsh
!include x64.nsh

!if "${ARCH}" == "x86_64"
  !define BITS "64-bit"
!else if "${ARCH}" == "i686"
  !define BITS "32-bit"
!else
  !error "ARCH must be x86_64 or i686"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kegkit"
!define PROGID "kegkit.cgf"
!define FOLDER_VERB "Software\Classes\Directory\shell\kegkit.extract"
!define USER_ENVIRONMENT "Environment"
!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define START_MENU "$SMPROGRAMS\kegkit"

Name "kegkit ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "kegkit ${VERSION} (${BITS})"
VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 ProductName "kegkit"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 LegalCopyright "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 FileDescription "kegkit ${VERSION} setup (${BITS})"

Var MachineWide     ; 1: for everyone (HKLM, Program Files); 0: for this user
Var FolderGiven     ; 1 when /D= chose the folder
Var ModeUser        ; the mode page's radio buttons
Var ModeMachine

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!define MUI_WELCOMEPAGE_TEXT "This installs kegkit ${VERSION} (${BITS}): the command-line programs, \
a double-click on .cgf archives that extracts their pictures beside them, the page that opens \
archives in your browser, and the programs on PATH for every console.$\r$\n$\r$\n\
No administrator rights are needed to install it for yourself."
!insertmacro MUI_PAGE_WELCOME
Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the README"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Open the page in the browser"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenPage
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---------------------------------------------------------------------------
; The PATH entry. NSIS's own strings hold 1024 characters, and a PATH may be
; longer: the value is read, searched and written through the registry and
; string functions of Windows itself, in buffers of its own size, so that
; a long PATH comes back whole. The folder is one entry, ";FOLDER" appended
; (";FOLDER;" where the value ended in ";"), and removing it takes out every
; entry that names the folder (in any case) and nothing else.

!macro PATH_FUNCTION UN
; $0: 1 to add the folder, 0 to remove it. Leaves a line in the details.
Function ${UN}EditPath
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  ${If} $MachineWide == 1
    StrCpy $1 0x80000002   ; HKEY_LOCAL_MACHINE
    StrCpy $2 "${MACHINE_ENVIRONMENT}"
  ${Else}
    StrCpy $1 0x80000001   ; HKEY_CURRENT_USER
    StrCpy $2 "${USER_ENVIRONMENT}"
  ${EndIf}
  ; KEY_READ | KEY_WRITE
  System::Call 'advapi32::RegCreateKeyExW(p r1, w r2, i 0, p 0, i 0, i 0x2001F, p 0, *p 0 r3, p 0) i .r4'
  ${If} $4 <> 0
    DetailPrint "PATH: cannot open the environment key (error $4)"
    Goto done
  ${EndIf}
  ; The value's type and size; 2 (ERROR_FILE_NOT_FOUND): no PATH yet.
  System::Call 'advapi32::RegQueryValueExW(p r3, w "Path", p 0, *i 0 r5, p 0, *i 0 r6) i .r4'
  ${If} $4 = 2
    StrCpy $5 2   ; REG_EXPAND_SZ
    StrCpy $6 0
  ${ElseIf} $4 <> 0
    DetailPrint "PATH: cannot read it (error $4): left as it is"
    Goto close
  ${ElseIf} $5 <> 1
  ${AndIf} $5 <> 2
    DetailPrint "PATH: not a string (type $5): left as it is"
    Goto close
  ${EndIf}
  ; $7: the value, with room for the folder; $8: ";" value ";".
  StrLen $9 $INSTDIR
  IntOp $9 $9 * 2
  IntOp $9 $9 + $6
  IntOp $9 $9 + 16
  System::Alloc $9
  Pop $7
  System::Alloc $9
  Pop $8
  ${If} $6 > 0
    System::Call 'advapi32::RegQueryValueExW(p r3, w "Path", p 0, p 0, p r7, *i r6) i .r4'
    ${If} $4 <> 0
      DetailPrint "PATH: cannot read it (error $4): left as it is"
      Goto free
    ${EndIf}
  ${EndIf}
  System::Call 'kernel32::lstrcpyW(p r8, w ";")'
  System::Call 'kernel32::lstrcatW(p r8, p r7)'
  System::Call 'kernel32::lstrcatW(p r8, w ";")'
  ${If} $0 == 1
    System::Call 'shlwapi::StrStrIW(p r8, w ";$INSTDIR;") p .r4'
    ${If} $4 <> 0
      DetailPrint "PATH: $INSTDIR is on it already"
      Goto free
    ${EndIf}
    System::Call 'kernel32::lstrlenW(p r7) i .r4'
    ${If} $4 = 0
      System::Call 'kernel32::lstrcpyW(p r7, w "$INSTDIR")'
    ${Else}
      IntOp $4 $4 - 1
      IntOp $4 $4 * 2
      IntOp $4 $4 + $7
      System::Call '*$4(&i2 .r4)'
      ${If} $4 = 59   ; ";"
        System::Call 'kernel32::lstrcatW(p r7, w "$INSTDIR;")'
      ${Else}
        System::Call 'kernel32::lstrcatW(p r7, w ";$INSTDIR")'
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::lstrlenW(p r7) i .r4'
    IntOp $4 $4 + 1
    IntOp $4 $4 * 2
    System::Call 'advapi32::RegSetValueExW(p r3, w "Path", i 0, i r5, p r7, i r4) i .r4'
    ${If} $4 <> 0
      DetailPrint "PATH: cannot write it (error $4)"
      Goto free
    ${EndIf}
    DetailPrint "PATH: $INSTDIR added"
  ${Else}
    ; Every ";FOLDER" followed by ";" goes; $6 counts them.
    StrCpy $6 0
    StrLen $9 ";$INSTDIR"
    IntOp $9 $9 * 2
    ${Do}
      System::Call 'shlwapi::StrStrIW(p r8, w ";$INSTDIR;") p .r4'
      ${If} $4 = 0
        ${Break}
      ${EndIf}
      IntOp $2 $4 + $9
      System::Call 'kernel32::lstrlenW(p r2) i .r1'
      IntOp $1 $1 + 1
      IntOp $1 $1 * 2
      System::Call 'kernel32::RtlMoveMemory(p r4, p r2, i r1)'
      IntOp $6 $6 + 1
    ${Loop}
    ${If} $6 = 0
      Goto free
    ${EndIf}
    ; Without the ";" before and after: the value as it was.
    System::Call 'kernel32::lstrlenW(p r8) i .r4'
    ${If} $4 <= 2
      System::Call 'advapi32::RegDeleteValueW(p r3, w "Path") i .r4'
    ${Else}
      IntOp $4 $4 - 1
      IntOp $1 $4 * 2
      IntOp $1 $1 + $8
      System::Call '*$1(&i2 0)'
      IntOp $1 $8 + 2
      IntOp $4 $4 * 2
      System::Call 'advapi32::RegSetValueExW(p r3, w "Path", i 0, i r5, p r1, i r4) i .r4'
    ${EndIf}
    ${If} $4 <> 0
      DetailPrint "PATH: cannot write it (error $4)"
      Goto free
    ${EndIf}
    DetailPrint "PATH: $INSTDIR removed"
  ${EndIf}
  ; Consoles opened from now on see the new PATH.
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
free:
  System::Free $7
  System::Free $8
close:
  System::Call 'advapi32::RegCloseKey(p r3)'
done:
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro PATH_FUNCTION ""
!insertmacro PATH_FUNCTION "un."

; ---------------------------------------------------------------------------
; For this user or for everyone.

!macro IS_ADMIN RESULT
  UserInfo::GetAccountType
  Pop ${RESULT}
!macroend

Function SetMode
  ${If} $MachineWide == 1
    SetShellVarContext all
    ${If} $FolderGiven != 1
      ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" InstallLocation
      ${If} $INSTDIR == ""
        !if "${ARCH}" == "x86_64"
          StrCpy $INSTDIR "$PROGRAMFILES64\kegkit"
        !else
          StrCpy $INSTDIR "$PROGRAMFILES32\kegkit"
        !endif
      ${EndIf}
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $FolderGiven != 1
      ReadRegStr $INSTDIR HKCU "${UNINSTALL_KEY}" InstallLocation
      ${If} $INSTDIR == ""
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs\kegkit"
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onInit
  !if "${ARCH}" == "x86_64"
    ${IfNot} ${RunningX64}
      MessageBox MB_ICONSTOP "This is kegkit for 64-bit Windows: this Windows is 32-bit. Use the 32-bit installer (i686)." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    SetRegView 64
  !endif
  StrCpy $FolderGiven 0
  ${If} $INSTDIR != ""
    StrCpy $FolderGiven 1
  ${EndIf}
  StrCpy $MachineWide 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    !insertmacro IS_ADMIN $R1
    ${If} $R1 != "Admin"
      MessageBox MB_ICONSTOP "Installing kegkit for everyone (/ALLUSERS) needs administrator rights: start the installer as administrator, or install it for yourself alone without /ALLUSERS." /SD IDOK
      SetErrorLevel 740   ; ERROR_ELEVATION_REQUIRED
      Quit
    ${EndIf}
    StrCpy $MachineWide 1
  ${EndIf}
  Call SetMode
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "Install for" "Install kegkit for yourself alone, or for everyone who uses this computer."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 12u "Only for me: no administrator rights needed"
  Pop $ModeUser
  ${NSD_CreateRadioButton} 0 16u 100% 12u "For everyone who uses this computer"
  Pop $ModeMachine
  !insertmacro IS_ADMIN $0
  ${If} $0 != "Admin"
    EnableWindow $ModeMachine 0
    ${NSD_CreateLabel} 12u 32u 100% 24u "To install kegkit for everyone, start this installer with $\"Run as administrator$\"."
    Pop $0
  ${EndIf}
  ${If} $MachineWide == 1
    ${NSD_Check} $ModeMachine
  ${Else}
    ${NSD_Check} $ModeUser
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeMachine $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $MachineWide 1
  ${Else}
    StrCpy $MachineWide 0
  ${EndIf}
  Call SetMode
FunctionEnd

Function OpenPage
  ExecShell "open" "$INSTDIR\page\index.html"
FunctionEnd

; ---------------------------------------------------------------------------

Section "kegkit"
  ; An installation of the same kind in another folder goes first, so that
  ; PATH and the menus never name two folders.
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" InstallLocation
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    DetailPrint "Removing kegkit from $0"
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    ${If} $1 <> 0
      MessageBox MB_ICONSTOP "kegkit in $0 could not be removed (status $1): nothing was installed." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  !include "${LISTS}\install_files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${START_MENU}"
  CreateShortCut "${START_MENU}\kegkit page.lnk" "$INSTDIR\page\index.html" "" "" "" SW_SHOWNORMAL "" \
    "Open .cgf archives in your browser; nothing is uploaded"
  CreateShortCut "${START_MENU}\kegkit README.lnk" "$INSTDIR\README.txt" "" "" "" SW_SHOWNORMAL "" \
    "How to use kegkit"

  ; The .cgf file type. Where another program had it, its name is kept in
  ; the uninstall key and put back on removal.
  ReadRegStr $0 SHCTX "Software\Classes\.cgf" ""
  ${If} $0 != ""
  ${AndIf} $0 != "${PROGID}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "PreviousCgfType" $0
  ${EndIf}
  WriteRegStr SHCTX "Software\Classes\.cgf" "" "${PROGID}"
  WriteRegStr SHCTX "Software\Classes\.cgf\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "Picture archive"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell" "" "open"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open" "" "Extract pictures here"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\kegkit.exe" "%1"'
  ; A folder: kegkit FOLDER, the whole game's pictures.
  WriteRegStr SHCTX "${FOLDER_VERB}" "" "Extract pictures with kegkit"
  WriteRegStr SHCTX "${FOLDER_VERB}\command" "" '"$INSTDIR\kegkit.exe" "%1"'

  StrCpy $0 1
  Call EditPath

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "kegkit ${VERSION} (${BITS})"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0

  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; SHCNE_ASSOCCHANGED
SectionEnd

; ---------------------------------------------------------------------------

Function un.onInit
  !if "${ARCH}" == "x86_64"
    SetRegView 64
  !endif
  ; The installation for everyone is the one whose entry names this folder.
  StrCpy $MachineWide 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" InstallLocation
  ${If} $0 == $INSTDIR
    !insertmacro IS_ADMIN $1
    ${If} $1 != "Admin"
      MessageBox MB_ICONSTOP "kegkit is installed for everyone here: removing it needs administrator rights." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    StrCpy $MachineWide 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; What was installed, file by file: the folder itself goes only when it is
  ; empty, so that nothing the user put there is lost.
  !include "${LISTS}\uninstall_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "${START_MENU}\kegkit page.lnk"
  Delete "${START_MENU}\kegkit README.lnk"
  RMDir "${START_MENU}"

  ReadRegStr $0 SHCTX "Software\Classes\.cgf" ""
  ${If} $0 == "${PROGID}"
    ReadRegStr $1 SHCTX "${UNINSTALL_KEY}" "PreviousCgfType"
    ${If} $1 != ""
      WriteRegStr SHCTX "Software\Classes\.cgf" "" $1
    ${Else}
      DeleteRegValue SHCTX "Software\Classes\.cgf" ""
    ${EndIf}
  ${EndIf}
  DeleteRegValue SHCTX "Software\Classes\.cgf\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.cgf\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.cgf"
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegKey SHCTX "${FOLDER_VERB}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\Directory\shell"
  DeleteRegKey /ifempty SHCTX "Software\Classes\Directory"

  StrCpy $0 0
  Call un.EditPath

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
