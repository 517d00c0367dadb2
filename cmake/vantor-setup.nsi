; vantor-<version>-setup.exe: Vantor for everyone on the machine, in Program Files, built by makensis
; from the same folder as the zip (cmake/VantorWindows.cmake passes the defines below).
;   VERSION  the version ("1.1.0")
;   STAGE    the unpacked zip: bin\ include\ lib\ share\ python\ docs\ README.md
;   OUTFILE  the installer to write
;   GUI      optional: the window's program in bin\ ("vantor-gui.exe"), given a Start-menu entry
; Silent (/S), as IT deploys it: everything is installed, the PATH entry included; /D=folder (last on
; the line) chooses the folder. The uninstaller is silent with /S as well.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "StrFunc.nsh"
!include "WinMessages.nsh"
${StrStr}
${UnStrRep}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantor"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define MENU_FOLDER "$SMPROGRAMS\Vantor"

Name "Vantor ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vantor"
BrandingText "Vantor ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Vantor"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Vantor ${VERSION} setup: firmware updates for barcode scanners"
VIAddVersionKey "CompanyName" "Vantor"
VIAddVersionKey "LegalCopyright" "Vantor developers"

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Vantor (command, DLL, ActiveX controls, headers, Python package)" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The ActiveX controls, registered for every user of the machine (the module's own DllRegisterServer).
  ClearErrors
  RegDLL "$INSTDIR\bin\vantor.ocx"
  ${If} ${Errors}
    DetailPrint "The ActiveX controls could not be registered: run regsvr32 on $INSTDIR\bin\vantor.ocx."
  ${EndIf}

  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\Vantor README.lnk" "$INSTDIR\README.md"
!ifdef GUI
  CreateShortcut "${MENU_FOLDER}\Vantor.lnk" "$INSTDIR\bin\${GUI}"
!endif
  CreateShortcut "${MENU_FOLDER}\Uninstall Vantor.lnk" "$INSTDIR\uninstall.exe"

  ; Apps & Features.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vantor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vantor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\vantor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The machine's PATH is one registry value that every program shares; a value longer than this
; installer's strings would come back cut short and be written back so, so it is left alone then.
Section "Add Vantor to the PATH (vantor in any console)" SecPath
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  ${If} ${Errors}
    DetailPrint "PATH not changed: the machine's PATH cannot be read whole (longer than ${NSIS_MAX_STRLEN} characters?). Add $INSTDIR\bin to it by hand."
    Return
  ${EndIf}
  ${StrStr} $1 ";$0;" ";$INSTDIR\bin;"
  ${If} $1 != ""
    DetailPrint "PATH already holds $INSTDIR\bin"
    Return
  ${EndIf}
  StrCpy $1 "$0;$INSTDIR\bin"
  StrLen $2 $1
  ${If} $2 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH not changed: it would be longer than ${NSIS_MAX_STRLEN} characters. Add $INSTDIR\bin to it by hand."
    Return
  ${EndIf}
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathEntry" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  DetailPrint "PATH: added $INSTDIR\bin"
SectionEnd

Section "Uninstall"
  ReadRegDWORD $3 HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${If} $3 == 1
    ClearErrors
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${If} ${Errors}
      DetailPrint "PATH not changed: the machine's PATH cannot be read whole. Remove $INSTDIR\bin from it by hand."
    ${Else}
      ; Exactly the entry the installer added, however often it is there, and nothing else.
      ${UnStrRep} $1 "$0;" ";$INSTDIR\bin;" ";"
      StrCpy $1 $1 -1
      ${If} $1 != $0
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$1"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
        DetailPrint "PATH: removed $INSTDIR\bin"
      ${EndIf}
    ${EndIf}
  ${EndIf}

  Delete "${MENU_FOLDER}\Vantor README.lnk"
  Delete "${MENU_FOLDER}\Vantor.lnk"
  Delete "${MENU_FOLDER}\Uninstall Vantor.lnk"
  RMDir "${MENU_FOLDER}"

  ; The controls' registration goes before their module does (DllUnregisterServer removes every key
  ; that registering wrote).
  UnRegDLL "$INSTDIR\bin\vantor.ocx"

  ; Only what the installer put there: a folder chosen by hand may hold other things.
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\include"
  RMDir /r "$INSTDIR\lib"
  RMDir /r "$INSTDIR\share"
  RMDir /r "$INSTDIR\python"
  RMDir /r "$INSTDIR\docs"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
