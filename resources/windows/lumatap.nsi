; Lumatap's setup program: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Lumatap, a Start menu entry and an uninstaller registered for
; the user. /S installs and uninstalls silently. The user's settings (%APPDATA%\Lumatap)
; are never touched. Built by the windows_package target:
;   makensis -DVERSION=1.1.1 -DFOLDER=<installed folder> -DFILES=<files.nsh>
;            -DOUTFILE=<setup.exe> -DICON=<lumatap.ico> lumatap.nsi
; A 64-bit setup program for a 64-bit program: 32-bit Windows does not start either.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumatap"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Lumatap"
Caption "Lumatap ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Lumatap"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Lumatap ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Lumatap"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Lumatap setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "Lumatap developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\lumatap.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the fallback; the user's own is picked when it is one of these.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString MenuName ${LANG_SIMPCHINESE} "Lumatap 打字光效"
LangString MenuName ${LANG_ENGLISH} "Lumatap"

; Files in use cannot be replaced or removed, and a running Lumatap has saved every
; setting as it changed: it is ended rather than asking the user to quit it.
!macro EndRunningLumatap
  nsExec::Exec 'taskkill /F /IM lumatap.exe'
  Pop $0
  Sleep 300
!macroend

Section "Lumatap"
  !insertmacro EndRunningLumatap
  ; An earlier install is removed first, so no file of it that this version lacks stays.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${FOLDER}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\$(MenuName).lnk" "$INSTDIR\lumatap.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Lumatap"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Lumatap"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumatap.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  !insertmacro EndRunningLumatap
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Lumatap 打字光效.lnk"
  Delete "$SMPROGRAMS\Lumatap.lnk"
  ; Start at login, if the user had ticked it: the entry would point at nothing.
  DeleteRegValue HKCU "${RUN_KEY}" "Lumatap"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
