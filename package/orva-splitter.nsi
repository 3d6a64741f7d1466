; The orva source filter's installer, built on Linux by scripts/package.sh:
;   makensis -DVERSION=X.Y.Z -DFILES=files.nsh -DOUTFILE=setup.exe orva-splitter.nsi
; One folder, "orva source filter" under Program Files (the 64-bit one on
; 64-bit Windows), holds x64\ and x86\, each registered with the regsvr32 of
; its width (x86\ alone on 32-bit Windows), and an entry under Apps and
; features. FILES, written by package.sh, holds the ORVA_INSTALL_* and
; ORVA_REMOVE_* macros: one File or Delete line per file, so that the
; uninstaller removes what the installer wrote and nothing else.
; /S installs silently; a failure sets the exit code.
Unicode true
SetCompressor /SOLID lzma
; No file times in the installer: the same files give the same bytes.
SetDateSave off
RequestExecutionLevel admin
ManifestSupportedOS all

!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include "${FILES}"

!define PRODUCT "orva source filter"
!define PUBLISHER "orva project"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\orva-splitter"
!define UNINSTALLER "uninstall.exe"
; regsvr32's exit code when the installer could not start it.
!define EXEC_FAILED 1

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=0 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 FileVersion "${VERSION}"
VIAddVersionKey /LANG=0 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=0 FileDescription "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 LegalCopyright "LGPL-2.1-or-later"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; REGSVR32 (full path) ARGS DLL: runs it, the exit code in $0.
!macro ORVA_REGSVR32 REGSVR32 ARGS DLL
  ClearErrors
  ExecWait '"${REGSVR32}" ${ARGS} "${DLL}"' $0
  ${If} ${Errors}
    StrCpy $0 ${EXEC_FAILED}
  ${EndIf}
!macroend

; The 64-bit regsvr32 needs the real System32, which a 32-bit process like
; this one sees only with the redirection off; the 32-bit one is in SysWOW64.
!macro ORVA_REGISTER ARGS
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    !insertmacro ORVA_REGSVR32 "$WINDIR\System32\regsvr32.exe" "${ARGS}" "$INSTDIR\x64\ORVASplitter.ax"
    ${EnableX64FSRedirection}
    ${If} $0 == 0
      !insertmacro ORVA_REGSVR32 "$WINDIR\SysWOW64\regsvr32.exe" "${ARGS}" "$INSTDIR\x86\ORVASplitter.ax"
    ${EndIf}
  ${Else}
    !insertmacro ORVA_REGSVR32 "$WINDIR\System32\regsvr32.exe" "${ARGS}" "$INSTDIR\x86\ORVASplitter.ax"
  ${EndIf}
!macroend

; Everything the installer writes, removed: registrations, files, folders
; left empty, the uninstall entry.
!macro ORVA_REMOVE_ALL
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    ExecWait '"$WINDIR\System32\regsvr32.exe" /s /u "$INSTDIR\x64\ORVASplitter.ax"'
    ${EnableX64FSRedirection}
    ExecWait '"$WINDIR\SysWOW64\regsvr32.exe" /s /u "$INSTDIR\x86\ORVASplitter.ax"'
  ${Else}
    ExecWait '"$WINDIR\System32\regsvr32.exe" /s /u "$INSTDIR\x86\ORVASplitter.ax"'
  ${EndIf}
  !insertmacro ORVA_REMOVE_COMMON
  !insertmacro ORVA_REMOVE_X64
  !insertmacro ORVA_REMOVE_X86
  Delete "$INSTDIR\${UNINSTALLER}"
  ; A process's current folder cannot be removed: leave it first.
  SetOutPath "$TEMP"
  RMDir "$INSTDIR\licenses"
  RMDir "$INSTDIR\x64"
  RMDir "$INSTDIR\x86"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
!macroend

!macro ORVA_INIT
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
!macroend

Function .onInit
  !insertmacro ORVA_INIT
  ; /D=FOLDER on the command line comes first.
  ${If} $INSTDIR == ""
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  !insertmacro ORVA_INSTALL_COMMON
  ${If} ${RunningX64}
    !insertmacro ORVA_INSTALL_X64
  ${EndIf}
  !insertmacro ORVA_INSTALL_X86
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  !insertmacro ORVA_REGISTER "/s"
  ${If} $0 != 0
    ; Nothing half-installed is left behind.
    StrCpy $1 $0
    !insertmacro ORVA_REMOVE_ALL
    SetErrorLevel $1
    Abort "regsvr32 could not register the filter (exit code $1)"
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  !insertmacro ORVA_INIT
FunctionEnd

Section "Uninstall"
  !insertmacro ORVA_REMOVE_ALL
SectionEnd
