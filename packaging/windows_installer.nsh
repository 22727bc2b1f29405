; zelka's own parts of the Windows installer, put into CMake's NSIS script
; (cmake/packaging-windows.cmake).
!include "FileFunc.nsh"

; The Start Menu folder, beside the uninstaller: a console opened in the
; programs' folder, and the manual pages.
!macro zelka_create_icons
  SetOutPath "$INSTDIR\bin"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\zelka console.lnk" "$SYSDIR\cmd.exe" "/k title zelka"
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\zelka manual.lnk" "$INSTDIR\zelka.txt"
  IfFileExists "$INSTDIR\zelka-stats.txt" 0 +2
    CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\zelka-stats manual.lnk" "$INSTDIR\zelka-stats.txt"
!macroend

!macro zelka_delete_icons
  Delete "$SMPROGRAMS\$MUI_TEMP\zelka console.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\zelka manual.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\zelka-stats manual.lnk"
!macroend

; /PATH=user or /PATH=all on the installer's command line puts the programs'
; folder on the PATH of the user or of every user, /PATH=none (or any other
; value) on neither, in place of the options page's choice: a silent install
; (/S) shows no page, and this is its way to choose. The uninstaller reads the
; choice back, so it is written again.
!macro zelka_path_option
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PATH=" $R1
  IfErrors zelka_path_done
  StrCpy $DO_NOT_ADD_TO_PATH "1"
  StrCpy $ADD_TO_PATH_ALL_USERS "0"
  StrCpy $ADD_TO_PATH_CURRENT_USER "0"
  StrCmp $R1 "all" 0 +3
    StrCpy $ADD_TO_PATH_ALL_USERS "1"
    StrCpy $DO_NOT_ADD_TO_PATH "0"
  StrCmp $R1 "user" 0 +3
    StrCpy $ADD_TO_PATH_CURRENT_USER "1"
    StrCpy $DO_NOT_ADD_TO_PATH "0"
  Push "DoNotAddToPath"
  Push "$DO_NOT_ADD_TO_PATH"
  Call ConditionalAddToRegistry
  Push "AddToPathAllUsers"
  Push "$ADD_TO_PATH_ALL_USERS"
  Call ConditionalAddToRegistry
  Push "AddToPathCurrentUser"
  Push "$ADD_TO_PATH_CURRENT_USER"
  Call ConditionalAddToRegistry
  zelka_path_done:
!macroend
