@echo off
rem Unregisters both builds of the orva source filter in the folder this script
rem is in (x64\ with the 64-bit regsvr32, x86\ with the 32-bit one; on 32-bit
rem Windows x86\ alone). Run it as administrator; the first failing regsvr32's
rem exit code is passed on, after both have been tried.
setlocal
set "HERE=%~dp0"
rem Both ask for something only an administrator may have; one of them
rem answers where the other's service is off.
net session >nul 2>&1
if not errorlevel 1 goto :admin
fltmc >nul 2>&1
if not errorlevel 1 goto :admin
goto :not_admin

:admin
call :paths
set "FIRST=0"
if defined REGSVR32_X64 call :unregister "%REGSVR32_X64%" x64
call :unregister "%REGSVR32_X86%" x86
if not "%FIRST%"=="0" exit /b %FIRST%
echo orva source filter unregistered; the folder %HERE% may now be deleted
exit /b 0

:unregister
"%~1" /s /u "%HERE%%~2\ORVASplitter.ax"
set "RC=%ERRORLEVEL%"
if "%RC%"=="0" exit /b 0
echo uninstall: regsvr32 could not unregister "%HERE%%~2\ORVASplitter.ax" (exit code %RC%) 1>&2
if "%FIRST%"=="0" set "FIRST=%RC%"
exit /b 0

rem REGSVR32_X64 (empty on 32-bit Windows) and REGSVR32_X86: the regsvr32 of
rem each width as this cmd.exe sees them. A 32-bit cmd.exe on 64-bit Windows
rem sees the 32-bit System32 in place of the real one, which it reaches as
rem Sysnative.
:paths
set "REGSVR32_X64="
set "REGSVR32_X86=%SystemRoot%\System32\regsvr32.exe"
if /i "%PROCESSOR_ARCHITEW6432%"=="AMD64" set "REGSVR32_X64=%SystemRoot%\Sysnative\regsvr32.exe"
if defined PROCESSOR_ARCHITEW6432 exit /b 0
if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set "REGSVR32_X64=%SystemRoot%\System32\regsvr32.exe"
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" set "REGSVR32_X86=%SystemRoot%\SysWOW64\regsvr32.exe"
exit /b 0

:not_admin
echo uninstall: unregistering a filter needs an administrator: right-click uninstall.cmd and choose "Run as administrator" 1>&2
rem ERROR_ELEVATION_REQUIRED
exit /b 740
