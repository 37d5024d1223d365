; Per-user installer: no administrator rights, a Start-menu entry, "Open
; with" entries for .ai and .pdf that leave their default program alone, and
; an uninstaller. makensis -DVERSION=... -DEXE=... -DREADME=... -DOUTFILE=...
; A 64-bit installer for a 64-bit program (and Wine here runs 64-bit code only).
Target amd64-unicode
!include "MUI2.nsh"

Name "Lumaproof 打印预览"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Lumaproof"
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumaproof"
!define APP_KEY "Software\Classes\Applications\lumaproof.exe"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Section "Lumaproof"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=lumaproof.exe" "${EXE}"
  File "/oname=说明.txt" "${README}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Lumaproof 打印预览.lnk" "$INSTDIR\lumaproof.exe"

  ; The program as a choice under "Open with", for .ai and .pdf only.
  WriteRegStr HKCU "${APP_KEY}" "FriendlyAppName" "Lumaproof 打印预览"
  WriteRegStr HKCU "${APP_KEY}\shell\open\command" "" '"$INSTDIR\lumaproof.exe" --file "%1"'
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" ".ai" ""
  WriteRegStr HKCU "${APP_KEY}\SupportedTypes" ".pdf" ""
  WriteRegStr HKCU "Software\Classes\.ai\OpenWithList\lumaproof.exe" "" ""
  WriteRegStr HKCU "Software\Classes\.pdf\OpenWithList\lumaproof.exe" "" ""

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Lumaproof 打印预览"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Norvale"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumaproof.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The user's settings (Software\Norvale\AI\Lumaproof) stay for a later install.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Lumaproof 打印预览.lnk"
  DeleteRegKey HKCU "${APP_KEY}"
  DeleteRegKey HKCU "Software\Classes\.ai\OpenWithList\lumaproof.exe"
  DeleteRegKey HKCU "Software\Classes\.pdf\OpenWithList\lumaproof.exe"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\lumaproof.exe"
  Delete "$INSTDIR\说明.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
