@echo off
rem Registers the orva source filter from the folder this script is in: on
rem 64-bit Windows x64\ORVASplitter.ax with the 64-bit regsvr32 (for 64-bit
rem players) and x86\ORVASplitter.ax with the 32-bit one (for 32-bit players);
rem on 32-bit Windows x86\ alone. Each loads the FFmpeg DLLs beside it. Run it
rem as administrator; the first failing regsvr32's exit code is passed on.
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
if not defined REGSVR32_X64 goto :x86
call :register "%REGSVR32_X64%" x64
if errorlevel 1 exit /b %RC%
:x86
call :register "%REGSVR32_X86%" x86
if errorlevel 1 exit /b %RC%
echo orva source filter registered from %HERE%
exit /b 0

:register
"%~1" /s "%HERE%%~2\ORVASplitter.ax"
set "RC=%ERRORLEVEL%"
if "%RC%"=="0" exit /b 0
echo install: regsvr32 could not register "%HERE%%~2\ORVASplitter.ax" (exit code %RC%) 1>&2
exit /b 1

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
echo install: registering a filter needs an administrator: right-click install.cmd and choose "Run as administrator" 1>&2
rem ERROR_ELEVATION_REQUIRED
exit /b 740
