# shellcheck shell=bash disable=SC2154  # the variables come from wine-tests.sh
# The installer's stages of scripts/wine-tests.sh, sourced by it after its own
# checks of the zip (it provides ok, fail, check, winpath, wine_run,
# reg_values, expect_values, compare, by_pin and the variables named below):
#   installer_stage_win64   the installer in silent mode in the 64-bit prefix:
#                           both builds' files and registrations, the uninstall
#                           entry, a fixture through each build, the DLL-name
#                           test, and the uninstaller, after which nothing of
#                           ours is left and nothing else is gone;
#   installer_stage_win32   the same installer in a 32-bit prefix, kept lean:
#                           the x86 build alone, its registration, the
#                           uninstall entry, the fixture corpus against the
#                           Linux traces, the conformance program, and the
#                           uninstaller.
# Each reads $setup (the installer), $pkg (the unpacked zip's folder), $clsid, $splitter_clsid,
# $subtype, $version, $fixtures, $out (where the Linux traces of the corpus
# are), $work, $root and $win32 (the x86 build tree with orva-conformance.exe).

# Where the installer puts everything, as Windows and as this machine name it.
readonly INSTALL_FOLDER='orva source filter'
readonly UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\orva-splitter'
readonly UNINSTALLER=uninstall.exe
# The parts of the registry that registration and the installer write to, as
# the prefix's files name them (machine keys relative to HKLM).
readonly WRITTEN_KEYS='^Software\\\\(Wow6432Node\\\\)?Classes\\\\|^Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\'
readonly PUBLISHER='orva project' PRODUCT_NAME='orva source filter'
# In the zip only: the installer registers by itself.
readonly ZIP_ONLY_FILES=(install.cmd uninstall.cmd)
# The one fixture that each build plays from its installed folder in the 64-bit
# prefix, and that the DLL-name test plays.
readonly INSTALLED_PLAY_FILE=h264_aac.mkv
# The DLL that occupies FFmpeg's default avformat name in the DLL-name test.
readonly OTHER_AVFORMAT=avformat-59.dll
# The uninstaller copies itself away and returns at once; the copy then works
# on. Its work is done when the prefix's server has no process left (and the
# server has written the registry's files).
readonly UNINSTALL_WAIT_S=120

# The files of the zip's folder that the installer must have written, sorted;
# WITH_X64 empty for a 32-bit Windows.
installed_files_expected() {  # WITH_X64
  { (cd "$pkg" && find . -type f -printf '%P\n') |
      while IFS= read -r f; do
        [[ " ${ZIP_ONLY_FILES[*]} " == *" $f "* ]] && continue
        [ -z "$1" ] && [[ $f == x64/* ]] && continue
        echo "$f"
      done
    echo "$UNINSTALLER"
  } | LC_ALL=C sort
}

# The folder that the installer chose, on this machine.
installed_dir() { echo "$WINEPREFIX/drive_c/Program Files/$INSTALL_FOLDER"; }

# Every registry key of the prefix, one per line, from its files as the server
# writes them on exit.
registry_keys() {
  timeout "$UNINSTALL_WAIT_S" "$WINESERVER" -w || true
  cat "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" | sed -n 's/^\[\(.*\)\] [0-9]*$/\1/p' | LC_ALL=C sort -u
}

# Runs the installer silently; ok when it exits 0 with every file in place,
# each byte as in the zip.
run_installer() {  # LABEL WITH_X64
  local rc=0 dir got want
  timeout "$TOOL_TIMEOUT_S" "$WINE" "$setup" /S >"$out/setup-$1.out" 2>"$out/setup-$1.err" || rc=$?
  if [ "$rc" != 0 ]; then fail "$1: the installer in silent mode exits $rc"; return 1; fi
  dir=$(installed_dir)
  got=$( (cd "$dir" 2>/dev/null && find . -type f -printf '%P\n') | LC_ALL=C sort)
  want=$(installed_files_expected "$2")
  if [ "$got" != "$want" ]; then
    fail "$1: the installed files are not the package's (< package, > installed)"
    diff <(echo "$want") <(echo "$got") | head -n 20 | sed 's/^/       /' || true
    return 1
  fi
  while IFS= read -r f; do
    [ "$f" = "$UNINSTALLER" ] || cmp -s "$pkg/$f" "$dir/$f" || { fail "$1: $f differs from the zip's"; return 1; }
  done <<<"$want"
  ok "$1: setup.exe /S installs $(wc -l <<<"$want") files into C:\\Program Files\\$INSTALL_FOLDER, as in the zip"
}

# The class's server and the filter mapper's entry in one registry view:
# "" for the native one, Wow6432Node\ for the 32-bit one on 64-bit Windows.
check_registration() {  # LABEL VIEW ARCH
  local ax_path="C:\\Program Files\\$INSTALL_FOLDER\\$3\\ORVASplitter.ax"
  expect_values "$1: $3 class server" "HKLM\\Software\\Classes\\$2CLSID\\$clsid\\InprocServer32" \
    "$(printf '(Default)\tREG_SZ\t%s\nThreadingModel\tREG_SZ\tBoth' "$ax_path" | sort)"
  expect_mapper_entry "$1: $3 filter mapper entry, merit normal" \
    "HKLM\\Software\\Classes\\$2CLSID\\$FILTER_CATEGORY\\Instance\\$clsid" "$FILTER_NAME" "" "$MERIT_BYTES"
}

# The uninstall entry, value by value; the size as the installed files add up.
check_uninstall_entry() {  # LABEL
  local dir bytes kib values size expected
  dir=$(installed_dir)
  bytes=$(find "$dir" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
  kib=$((bytes / 1024))
  values=$(reg_values "$UNINSTALL_KEY" || true)
  size=$(awk -F'\t' '$1 == "EstimatedSize" && $2 == "REG_DWORD" { print $3 }' <<<"$values")
  local win_dir="C:\\Program Files\\$INSTALL_FOLDER"
  expected=$(sort <<EOF
DisplayName	REG_SZ	$PRODUCT_NAME $version
DisplayVersion	REG_SZ	$version
EstimatedSize	REG_DWORD	$size
InstallLocation	REG_SZ	$win_dir
NoModify	REG_DWORD	0x1
NoRepair	REG_DWORD	0x1
Publisher	REG_SZ	$PUBLISHER
QuietUninstallString	REG_SZ	"$win_dir\\$UNINSTALLER" /S
UninstallString	REG_SZ	"$win_dir\\$UNINSTALLER"
EOF
)
  if [ "$values" != "$expected" ]; then
    fail "$1: the uninstall entry (< expected, > found)"
    diff <(echo "$expected") <(echo "$values") | sed 's/^/       /' || true
  elif [ -z "$size" ] || [ $((size)) -lt $((kib - 1)) ] || [ $((size)) -gt $((kib + 1)) ]; then
    fail "$1: EstimatedSize $size KiB, the installed files hold $kib KiB"
  else
    ok "$1: uninstall entry (name, version, publisher, $((size)) KiB as installed, uninstaller, quiet uninstaller)"
  fi
}

# Runs the uninstaller silently; ok when no file or key of ours is left and
# every other key is still there.
run_uninstaller() {  # LABEL KEYS_BEFORE_INSTALL
  local rc=0 after ours gone left
  timeout "$TOOL_TIMEOUT_S" "$WINE" "$(installed_dir)/$UNINSTALLER" /S >/dev/null 2>>"$out/wine-tools.err" || rc=$?
  timeout "$UNINSTALL_WAIT_S" "$WINESERVER" -w || true
  after=$(registry_keys)
  ours=$(grep -iF -e "$clsid" -e "$splitter_clsid" -e "$subtype" -e 'Uninstall\\orva-splitter' <<<"$after" || true)
  # Where the installer writes; Wine itself rewrites other keys (network
  # cards, for one) as it starts.
  gone=$(comm -23 <(echo "$2") <(echo "$after") | grep -iE "$WRITTEN_KEYS" || true)
  left=$(find "$WINEPREFIX/drive_c" -iname '*orva*' -print)
  if [ "$rc" != 0 ]; then
    fail "$1: the uninstaller exits $rc"
  elif [ -n "$ours" ] || [ -n "$left" ]; then
    fail "$1: the uninstaller leaves keys or files of ours"; printf '%s\n' "$ours" "$left" | sed 's/^/       /'
  elif [ -n "$gone" ]; then
    fail "$1: the uninstaller removed keys that were there before"; head -n 10 <<<"$gone" | sed 's/^/       /'
  else
    ok "$1: uninstall.exe /S removes every file and key of ours, and no other key"
  fi
}

# A fixture through an installed build, its trace against the Linux build's.
play_installed() {  # LABEL ARCH NAME
  local rc=0 name=$3
  timeout "$WINE_TIMEOUT_S" "$WINE" "$(installed_dir)/$2/orva-play.exe" --json \
    "$(winpath "$fixtures/$INSTALLED_PLAY_FILE")" >"$out/$name.wine" 2>"$out/$name.wine-err" || rc=$?
  echo "$rc" >"$out/$name.wrc"
  cp "$out/play-$INSTALLED_PLAY_FILE.linux" "$out/$name.linux"
  cp "$out/play-$INSTALLED_PLAY_FILE.lrc" "$out/$name.lrc"
  compare "$name" all
}

# The DLL-name test: a host of ours that has loaded another DLL under FFmpeg's
# default avformat name plays a fixture through our filter, which loads its
# own avformat beside it. HOST is the mingw-w64 target of the host's width.
dll_name_test() {  # LABEL MINGW_HOST
  local dir=$work/ffmpeg-name-host-$2 rc=0 linux_samples got
  mkdir -p "$dir"
  # Exports nothing that FFmpeg's avformat does: our filter cannot take it for its own.
  printf 'int orva_other_library(void) { return 0; }\n' |
    "$2-gcc" -x c - -shared -o "$dir/$OTHER_AVFORMAT"
  "$2-g++-posix" -std=c++17 -O2 -Wall -Wextra -Werror -municode -static -I"$root" \
    "$root/tools/ffmpeg-name-host/main.cpp" -lole32 -loleaut32 -luuid -lstrmiids -o "$dir/ffmpeg-name-host.exe"
  timeout "$WINE_TIMEOUT_S" "$WINE" "$dir/ffmpeg-name-host.exe" "$(winpath "$dir/$OTHER_AVFORMAT")" "$clsid" \
    "$(winpath "$fixtures/$INSTALLED_PLAY_FILE")" >"$out/$1.out" 2>"$out/$1.err" || rc=$?
  # The samples per pin as the Linux build delivers them.
  linux_samples=$(tr -d '\r' <"$out/play-$INSTALLED_PLAY_FILE.linux" |
    sed -n 's/.*"event":"sample","pin":"\([^"]*\)".*/\1/p' | sort | uniq -c | awk '{ print "pin " $2 ": " $1 " samples" }')
  got=$(tr -d '\r' <"$out/$1.out" | grep '^pin ' | sort)
  if [ "$rc" != 0 ]; then
    fail "$1: exit $rc"; tr -d '\r' <"$out/$1.err" | sed 's/^/       /' | tail -n 5
  elif [ "$got" != "$linux_samples" ]; then
    fail "$1: the samples per pin are not the Linux build's (< Linux, > Wine)"
    diff <(echo "$linux_samples") <(echo "$got") | sed 's/^/       /' || true
  elif ! tr -d '\r' <"$out/$1.out" | grep -qi "loaded .*\\\\avformat-orva-[0-9]*\\.dll beside .*\\\\$OTHER_AVFORMAT\$"; then
    fail "$1: $(tr -d '\r' <"$out/$1.out" | tail -n 1)"
  else
    ok "$1: with another $OTHER_AVFORMAT loaded first, our filter plays $INSTALLED_PLAY_FILE on its own avformat ($(paste -sd ',' <<<"$got"))"
  fi
}

# The zip's install.cmd and uninstall.cmd run by CMD (a path in the prefix):
# each build's class server in its view, as VIEWS lists them ("ARCH|VIEW",
# VIEW as for check_registration), and all of them gone afterwards.
zip_scripts_check() {  # LABEL CMD VIEWS...
  local label=$1 shell=$2 v arch view rc=0 bad=''
  shift 2
  timeout "$TOOL_TIMEOUT_S" "$WINE" "$shell" /c "$(winpath "$pkg/install.cmd")" >/dev/null \
    2>>"$out/wine-tools.err" || rc=$?
  for v in "$@"; do
    IFS='|' read -r arch view <<<"$v"
    grep -qxF "$(printf '(Default)\tREG_SZ\t%s' "$(winpath "$pkg/$arch/ORVASplitter.ax")")" \
      <<<"$(reg_values "HKLM\\Software\\Classes\\${view}CLSID\\$clsid\\InprocServer32" || true)" || bad+=" $arch"
  done
  timeout "$TOOL_TIMEOUT_S" "$WINE" "$shell" /c "$(winpath "$pkg/uninstall.cmd")" >/dev/null \
    2>>"$out/wine-tools.err" || rc=$((rc ? rc : $?))
  for v in "$@"; do
    IFS='|' read -r arch view <<<"$v"
    if timeout "$TOOL_TIMEOUT_S" "$WINE" reg query "HKLM\\Software\\Classes\\${view}CLSID\\$clsid" >/dev/null 2>&1; then
      bad+=" $arch-left"
    fi
  done
  check "$label: install.cmd registers and uninstall.cmd unregisters ${*%%|*}${bad:+ (wrong:$bad)}" \
    [ "$rc" = 0 ] && [ -z "$bad" ]
}

# The installer when regsvr32 fails: made here from package.sh's stage
# ($win/package, whose files.nsh names each file) with the x64 build as it is
# and every x86 file replaced by a line of text, so that the x64 module
# registers and the x86 one cannot load. It must exit with regsvr32's code
# and leave nothing: the x64 registration undone, no file, no uninstall entry.
failing_installer_check() {  # LABEL KEYS_BEFORE
  local stage=$work/failing-setup rc=0 after ours left
  rm -rf "$stage"
  cp -r "$win/package" "$stage"
  find "$stage/$package_name/x86" -type f -exec sh -c 'echo "not a module" >"$1"' _ {} \;
  sed "s#$win/package/#$stage/#" "$win/package/files.nsh" >"$stage/files.nsh"
  if ! makensis -V1 -INPUTCHARSET UTF8 -DVERSION="$version" -DFILES="$stage/files.nsh" \
       -DOUTFILE="$stage/setup.exe" "$root/package/orva-splitter.nsi" >"$out/failing-setup.log" 2>&1; then
    fail "$1: makensis"; return
  fi
  timeout "$TOOL_TIMEOUT_S" "$WINE" "$stage/setup.exe" /S >/dev/null 2>>"$out/wine-tools.err" || rc=$?
  after=$(registry_keys)
  ours=$(grep -iF -e "$clsid" -e "$splitter_clsid" -e 'Uninstall\\orva-splitter' <<<"$after" || true)
  left=$(find "$WINEPREFIX/drive_c" -iname '*orva*' -print)
  if [ "$rc" != "$REGSVR32_FAIL_LOAD" ]; then
    fail "$1: exit $rc, not regsvr32's $REGSVR32_FAIL_LOAD"
  elif [ -n "$ours" ] || [ -n "$left" ]; then
    fail "$1: keys or files left"; printf '%s\n' "$ours" "$left" | sed 's/^/       /'
  elif [ -n "$(comm -23 <(echo "$2") <(echo "$after") | grep -iE "$WRITTEN_KEYS" || true)" ]; then
    fail "$1: keys that were there before are gone"
  else
    ok "$1: regsvr32's exit code ($rc), the x64 registration undone, no file and no key left"
  fi
}

installer_stage_win64() {
  local start=$SECONDS before
  # A 32-bit cmd.exe sees the 32-bit System32 and reaches the 64-bit regsvr32 through Sysnative.
  zip_scripts_check "32-bit cmd.exe on 64-bit Windows" 'C:\windows\syswow64\cmd.exe' 'x64|' 'x86|Wow6432Node\'
  before=$(registry_keys)
  failing_installer_check "setup (64-bit Windows) with an x86 module that does not load" "$before"
  run_installer "setup (64-bit Windows)" with_x64 || return 0
  check_registration "setup (64-bit Windows)" "" x64
  check_registration "setup (64-bit Windows)" 'Wow6432Node\' x86
  check_uninstall_entry "setup (64-bit Windows)"
  play_installed "setup (64-bit Windows)" x64 installed-x64-$INSTALLED_PLAY_FILE
  play_installed "setup (64-bit Windows)" x86 installed-x86-$INSTALLED_PLAY_FILE
  dll_name_test "dll-name x64" x86_64-w64-mingw32
  dll_name_test "dll-name x86" i686-w64-mingw32
  run_uninstaller "setup (64-bit Windows)" "$before"
  echo "the installer's 64-bit stage took $((SECONDS - start)) s"
}

# The 32-bit prefix replaces the 64-bit one's environment; the 64-bit server is
# stopped first.
installer_stage_win32() {
  local start=$SECONDS before name file running=0 rc summary
  "$WINESERVER" -k 2>/dev/null || true
  eval "$("$root/scripts/wine-prefix.sh" --arch=win32 "$work/prefix32")"
  zip_scripts_check "32-bit Windows" cmd 'x86|'
  before=$(registry_keys)
  run_installer "setup (32-bit Windows)" "" || return 0
  check_registration "setup (32-bit Windows)" "" x86
  expect_values "setup (32-bit Windows): check bytes and source filter" \
    "HKCR\\Media Type\\$MEDIATYPE_STREAM\\$subtype" "$(sort <<<"$expected")"
  check_uninstall_entry "setup (32-bit Windows)"

  # The corpus, as the 64-bit stage played it, through the x86 build.
  local player32 out64=$out
  player32=$(installed_dir)/x86/orva-play.exe
  out=$work/out32
  mkdir -p "$out"
  for f in "$fixtures"/*; do
    [ -f "$f" ] || continue
    file=$(basename "$f") name=x86-play-$(basename "$f")
    cp "$out64/play-$file.linux" "$out/$name.linux"
    cp "$out64/play-$file.lrc" "$out/$name.lrc"
    ( rc=0
      timeout "$WINE_TIMEOUT_S" "$WINE" "$player32" --json "$(winpath "$f")" >"$out/$name.wine" \
        2>"$out/$name.wine-err" || rc=$?
      echo "$rc" >"$out/$name.wrc" ) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done
  wait
  for f in "$fixtures"/*; do
    [ -f "$f" ] && compare "x86-play-$(basename "$f")" all
  done

  rc=0
  timeout "$WINE_TIMEOUT_S" "$WINE" "$win32/orva-conformance.exe" \
    "C:\\Program Files\\$INSTALL_FOLDER\\x86\\ORVASplitter.ax" "$(winpath "$fixtures")" \
    2>"$out/conformance.err" | tr -d '\r' >"$out/conformance.txt" || rc=$?
  summary=$(grep '^conformance: ' "$out/conformance.txt" || true)
  if [ "$rc" -eq 0 ] && [ -n "$summary" ]; then
    ok "x86 conformance (${summary#conformance: })"
  else
    fail "x86 conformance: exit $rc, ${summary:-no summary}"
    grep '^FAIL ' "$out/conformance.txt" | head -n 10 | sed 's/^/       /' || true
  fi
  run_uninstaller "setup (32-bit Windows)" "$before"
  out=$out64
  echo "the 32-bit stage took $((SECONDS - start)) s"
}
