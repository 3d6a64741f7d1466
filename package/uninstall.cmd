@echo off
rem Unregisters the orva source filter (ORVASplitter.ax) in the folder this
rem script is in. Run it as administrator; regsvr32's exit code is passed on.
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
regsvr32 /s /u "%HERE%ORVASplitter.ax"
set "RC=%ERRORLEVEL%"
if not "%RC%"=="0" goto :failed
echo orva source filter unregistered; the folder %HERE% may now be deleted
exit /b 0

:failed
echo uninstall: regsvr32 could not unregister "%HERE%ORVASplitter.ax" (exit code %RC%) 1>&2
exit /b %RC%

:not_admin
echo uninstall: unregistering a filter needs an administrator: right-click uninstall.cmd and choose "Run as administrator" 1>&2
rem ERROR_ELEVATION_REQUIRED
exit /b 740

