#!/bin/bash
# Builds the Windows launchers with mingw-w64 (build-win32, build-win64; Release), checks both
# images, and runs every Wine case for each of them on a virtual X display: first the shipping
# i686 launcher (32-bit Wine, through QEMU's user mode where the kernel has no 32-bit support of
# its own), then the x86-64 one; then PackSetup.exe, the packer for Windows that the x86-64 build
# makes, against the build machine's PackSetup.
#
#   tests/windows/BuildAndTest.sh HOST_TOOLS_DIR
#
# HOST_TOOLS_DIR holds the build machine's PackSetup and MakeDemoPackage, at its top or in tools/
# and demo/ (a native build directory). Needs: g++-mingw-w64, binutils-mingw-w64,
# libz-mingw-w64-dev, Debian's zlib and libdeflate sources, osslsigncode, openssl, python3-pefile, wine64,
# wine32:i386, xvfb, xdotool, imagemagick (.ci/install-deps).
#
# Both builds are signed with a throwaway certificate authority made here, the i686 one from a
# PKCS#12 file, the x86-64 one from a certificate and key with vendor's version settings and an
# execution level; a second pair of builds from a copy of the sources in another folder must give
# the same bytes.
# Ends with "N passed, M failed"; the exit status is non-zero when anything failed.
set -u

Started=$EPOCHSECONDS
Source=$(cd "$(dirname "$0")/../.." && pwd)
Passed=0
Failed=0

# Cases of the Wine suites are named after the architecture they run (Label).
Label=""
Pass() { Passed=$((Passed + 1)); echo "PASS  ${Label:+$Label: }$1"; }
Fail() { Failed=$((Failed + 1)); echo "FAIL  ${Label:+$Label: }$1: $2"; }

Finish()
{
    echo "Run time: $((EPOCHSECONDS - Started)) s"
    echo "$Passed passed, $Failed failed"
    [ "$Failed" -eq 0 ]
    exit $?
}

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 HOST_TOOLS_DIR" >&2
    exit 2
fi
HostToolsGiven=$(cd "$1" && pwd)
# The build machine's PackSetup, which the builds make the launchers with; the checks of what
# make refuses run it too.
# The builds are given the folder as it is: they look for the tools in it, and in its tools/ and
# demo/ as a native build keeps them.
for PackSetupTool in "$HostToolsGiven/PackSetup" "$HostToolsGiven/tools/PackSetup" ""; do
    [ -x "$PackSetupTool" ] && break
done
if [ -z "$PackSetupTool" ]; then
    echo "no PackSetup in $HostToolsGiven or its tools/" >&2
    exit 2
fi

# ---------------------------------------------------------------------------------------------
# Wine's prefix, made while the builds run

Win32=$Source/build-win32
Win64=$Source/build-win64
Work=$Source/build-wine
Wine=/usr/lib/wine/wine64
WineServer=/usr/lib/wine/wineserver

# Windows' name for a Unix path: Wine's drive Z: is the Unix root.
WinPath() { local Path=${1//\//\\}; echo "Z:$Path"; }

XvfbPid=""
PrefixPid=""
HolderPid=""
CleanUp()
{
    [ -n "$HolderPid" ] && kill "$HolderPid" 2>/dev/null
    [ -n "$PrefixPid" ] && kill "$PrefixPid" 2>/dev/null
    [ -n "${WINEPREFIX:-}" ] && "$WineServer" -k 2>/dev/null
    [ -n "$XvfbPid" ] && kill "$XvfbPid" 2>/dev/null
}
trap CleanUp EXIT

rm -rf "$Work"
mkdir -p "$Work/Temp Dir" "$Work/Launch Folder"
TempUnix="$Work/Temp Dir"
TempWin=$(WinPath "$TempUnix")

exec 5>"$Work/Display"
Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp >"$Work/Xvfb.log" 2>&1 &
XvfbPid=$!
exec 5>&-
for _ in $(seq 50); do [ -s "$Work/Display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$Work/Display")
export WINEPREFIX=$Work/Prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset TEMP TMP TALVORIN_PROBE_RECORD TALVORIN_PROBE_EXIT TALVORIN_COMMAND_LINE

# RegAdd KEY VALUE DATA: right after the prefix is made, Wine's start-up may still be running and
# a first "reg" can fail to start ("ShellExecuteEx failed"); it is tried again once it has settled.
RegAdd()
{
    for _ in 1 2 3 4 5; do
        "$Wine" reg add "$1" /v "$2" /d "$3" /f && return 0
        "$WineServer" -w
        sleep 1
    done
    return 1
}

(
    cd "$Work" || exit 1
    "$Wine" wineboot -i || exit 1
    "$WineServer" -w
    for Name in TEMP TMP; do
        RegAdd 'HKCU\Environment' "$Name" "$TempWin" || exit 1
    done
    # No window manager runs on the virtual display: Wine draws the frames itself, so that the
    # screenshot shows the box's caption.
    RegAdd 'HKCU\Software\Wine\X11 Driver' Decorated N || exit 1
    "$WineServer" -w
) >"$Work/Prefix.log" 2>&1 &
PrefixPid=$!

# ---------------------------------------------------------------------------------------------
# Building

# A certificate authority and a code-signing certificate of its own, for this run alone.
Signing=$Work/Signing
MakeSigningKeys()
(
    mkdir -p "$Signing" && cd "$Signing" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout Ca.key -out Ca.pem -days 30 -subj "/CN=Talvorin Test CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign &&
        openssl req -newkey rsa:2048 -nodes -keyout Signer.key -out Signer.csr -subj "/CN=Talvorin Test Signer" &&
        printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >Signer.ext &&
        openssl x509 -req -in Signer.csr -CA Ca.pem -CAkey Ca.key -CAcreateserial -days 30 -extfile Signer.ext \
            -out Signer.pem &&
        echo "a pass phrase with spaces" >Password &&
        openssl pkcs12 -export -inkey Signer.key -in Signer.pem -certfile Ca.pem -passout file:Password -out Signer.p12
)
MakeSigningKeys >"$Work/Signing.log" 2>&1 || Fail "signing keys" "see $Work/Signing.log"

# The signing time that every signature states: builds of one commit sign into the same bytes.
SOURCE_DATE_EPOCH=$(git -C "$Source" log -1 --format=%ct 2>/dev/null || echo 1700000000)
export SOURCE_DATE_EPOCH

# The settings of each architecture's builds: the i686 one as a vendor leaves it, signed from a
# PKCS#12 file with a password; the x86-64 one with every version setting (quotes and letters
# beyond ASCII included), an execution level, and a certificate and key without a password.
Win32Settings=(-DTALVORIN_SIGN_PKCS12="$Signing/Signer.p12" -DTALVORIN_SIGN_PASSWORD_FILE="$Signing/Password")
Win64Settings=(-DTALVORIN_SIGN_CERTIFICATE="$Signing/Signer.pem" -DTALVORIN_SIGN_KEY="$Signing/Signer.key"
    -DTALVORIN_PRODUCT_NAME='Käsekuchen "Deluxe" Studio' -DTALVORIN_PRODUCT_VERSION=2.5.17
    -DTALVORIN_COMPANY_NAME='Wintergarten Software \ Ltd.' -DTALVORIN_COPYRIGHT='© 2026 Wintergarten'
    -DTALVORIN_FILE_DESCRIPTION='Käsekuchen Studio Setup' -DTALVORIN_EXECUTION_LEVEL=asInvoker)

# BuildWindows BUILD_DIR ARCH ON|OFF SOURCE_DIR SETTINGS…: configures (with the test programs or
# without) and builds; prints the stub size lines.
BuildWindows()
{
    local Build=$1 Arch=$2 WithTests=$3 From=$4
    shift 4
    mkdir -p "$Build"
    if ! cmake -S "$From" -B "$Build" -DCMAKE_BUILD_TYPE=Release -DTALVORIN_TESTS="$WithTests" \
        -DCMAKE_TOOLCHAIN_FILE="$From/cmake/Toolchain-$Arch-w64-mingw32.cmake" \
        -DTALVORIN_HOST_TOOLS="$HostToolsGiven" "$@" >"$Build/Configure.log" 2>&1; then
        tail -20 "$Build/Configure.log"
        return 1
    fi
    if ! cmake --build "$Build" -j2 >"$Build/Build.log" 2>&1; then
        grep -E "error|Error" "$Build/Build.log" | head -20
        return 1
    fi
    grep -E "^(Stub size|Signed) " "$Build/Build.log"
    return 0
}

echo "== Building $Win32"
BuildWindows "$Win32" i686 ON "$Source" "${Win32Settings[@]}" && Pass "i686 build" ||
    Fail "i686 build" "see $Win32/Build.log"
echo "== Building $Win64"
BuildWindows "$Win64" x86_64 ON "$Source" "${Win64Settings[@]}" && Pass "x86-64 build" ||
    Fail "x86-64 build" "see $Win64/Build.log"

# ---------------------------------------------------------------------------------------------
# Reproducible: the same sources copied to another folder and built again, later, without the
# test programs, give the same stub, made launchers (signed and unsigned), demo files, zlib image
# and PackSetup.exe.

Again=$Source/build-again
echo "== Building again from $Again/Source"
AgainStarted=$EPOCHSECONDS
rm -rf "$Again"
mkdir -p "$Again/Source"
if git -C "$Source" rev-parse --git-dir >/dev/null 2>&1; then
    # Tracked files removed from the working tree are left out, as a build of it would leave them.
    (set -o pipefail; cd "$Source" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' File; do [ -e "$File" ] && printf '%s\0' "$File"; done |
        xargs -0 cp --parents -t "$Again/Source") || Fail "copy of the sources" "into $Again/Source"
else
    tar -C "$Source" --exclude='./build*' -cf - . | tar -C "$Again/Source" -xf -
fi

# SameBytes NAME FIRST_BUILD SECOND_BUILD ARCH
SameBytes()
{
    local Name=$1 First=$2 Second=$3 File Different=""
    local Files=("Stub-$4.exe" Install.exe unsigned/Install.exe demo/DemoSetup.exe demo/DemoPackage.pak zlib/zlib.dll)
    # The x86-64 build makes PackSetup.exe too.
    [ -f "$First/tools/PackSetup.exe" ] && Files+=(tools/PackSetup.exe)
    for File in "${Files[@]}"; do
        cmp -s "$First/$File" "$Second/$File" || Different="$Different $File"
    done
    [ -z "$Different" ] && Pass "$Name: two builds in two folders give the same bytes" ||
        Fail "$Name: two builds in two folders give the same bytes" "different or missing:$Different"
}
if BuildWindows "$Again/i686" i686 OFF "$Again/Source" "${Win32Settings[@]}" >/dev/null; then
    SameBytes i686 "$Win32" "$Again/i686" i686
else
    Fail "i686 build again" "see $Again/i686/Build.log"
fi
if BuildWindows "$Again/x86_64" x86_64 OFF "$Again/Source" "${Win64Settings[@]}" >/dev/null; then
    SameBytes x86-64 "$Win64" "$Again/x86_64" x86_64
else
    Fail "x86-64 build again" "see $Again/x86_64/Build.log"
fi
echo "Built again and compared in $((EPOCHSECONDS - AgainStarted)) s"

# ---------------------------------------------------------------------------------------------
# The release folder that the native build collects for vendors: the two stubs and PackSetup for
# both systems, from Windows builds of its own, which is all a vendor needs to make a launcher.

ReleaseFolderChecks()
{
    local Release=$HostToolsGiven/release Names Problem="" Made=$Work/ReleaseMade.exe Linux
    echo "== Release folder"
    if [ ! -f "$HostToolsGiven/CMakeCache.txt" ]; then
        echo "      not checked: $HostToolsGiven is no native build folder"
        return
    fi
    if ! cmake --build "$HostToolsGiven" -j2 --target ReleaseFolder >"$Work/ReleaseFolder.log" 2>&1; then
        Fail "release folder" "the ReleaseFolder target failed; see $Work/ReleaseFolder.log"
        return
    fi
    Names=$(cd "$Release" && ls | tr '\n' ' ')
    [ "$Names" = "PackSetup PackSetup.exe README.md Stub-i686.exe Stub-x86_64.exe " ] ||
        Problem="it holds: $Names"
    # The i686 test build has the default settings, as the release's stub has.
    [ -z "$Problem" ] && ! cmp -s "$Release/Stub-i686.exe" "$Win32/Stub-i686.exe" &&
        Problem="its i686 stub is not the bytes of the i686 build's stub"
    # What vendors on Windows run is the Windows build's own PackSetup.exe, tested under Wine below.
    [ -z "$Problem" ] && ! cmp -s "$Release/PackSetup.exe" "$Win64/tools/PackSetup.exe" &&
        Problem="its PackSetup.exe is not the bytes of the x86-64 build's"
    [ -z "$Problem" ] && ldd "$Release/PackSetup" | grep -q libdeflate &&
        Problem="its PackSetup needs a libdeflate on the vendor's machine"
    [ -z "$Problem" ] && Pass "release folder: the stubs, PackSetup for both systems and the vendors' README" ||
        Fail "release folder" "$Problem"

    # A launcher made with the folder's own PackSetup from its own stub is the launcher the build
    # made of the same files.
    Problem=""
    Linux=$Win32/tests/windows/unsigned/ProbeInstall.exe
    if ! "$Release/PackSetup" make --stub "$Release/Stub-i686.exe" "$Win32/tests/windows/ProbeSetup.exe" \
        "$Win32/tests/windows/ProbePackage.pak" -o "$Made" >"$Work/ReleaseMake.log" 2>&1; then
        Problem="make failed: $(tail -1 "$Work/ReleaseMake.log")"
    elif ! cmp -s "$Made" "$Linux"; then
        Problem="the made launcher differs from the build's ($Linux)"
    fi
    [ -z "$Problem" ] && Pass "release folder: its PackSetup makes the build's launcher from its stub" ||
        Fail "release folder: make" "$Problem"
    rm -f "$Made"
}
ReleaseFolderChecks

# ---------------------------------------------------------------------------------------------
# The images

# Imports limited to system DLLs: the C runtime of the system (msvcrt or the UCRT's api sets),
# KERNEL32 and USER32; no DLL of mingw's own.
CheckImports()
{
    local Name=$1 Image=$2 Dumper=$3 Dll Foreign=""
    local Dlls
    Dlls=$("$Dumper" -p "$Image" | sed -n 's/^[[:space:]]*DLL Name: //p')
    for Dll in $Dlls; do
        case "${Dll,,}" in
            kernel32.dll | user32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
            *) Foreign="$Foreign $Dll" ;;
        esac
    done
    if [ -z "$Dlls" ]; then
        Fail "$Name imports only system DLLs" "no import table read from $Image"
    elif [ -n "$Foreign" ]; then
        Fail "$Name imports only system DLLs" "also imports$Foreign"
    else
        Pass "$Name imports only system DLLs ($(echo $Dlls))"
    fi
}

# The stub size as the build printed it (the stub file less the zlib image), the same figure
# worked out here, and the made launcher before it is signed, less its stored packet, against
# LIMIT. Sets Stored, the stored packet's size, from tests/windows/MadeImage.py's check of the
# launcher against its stub.
CheckStubSize()
{
    local Name=$1 Build=$2 Ceiling=$3 Limit=$4 Stub=$2/Stub-$5.exe Printed Image Launcher Expected Report
    Printed=$(sed -n "s/^Stub size of $(basename "$Stub"): \([0-9]*\) bytes.*/\1/p" "$Build/Build.log" | tail -1)
    Image=$(stat -c %s "$Build/zlib/zlib.dll")
    Launcher=$(stat -c %s "$Build/unsigned/Install.exe")
    Expected=$(($(stat -c %s "$Stub") - Image))
    if [ -z "$Printed" ]; then
        Fail "$Name stub size printed" "no stub size line in $Build/Build.log"
    elif [ "$Printed" -ne "$Expected" ]; then
        Fail "$Name stub size printed" "printed $Printed, the files give $Expected"
    else
        Pass "$Name stub size printed: $Printed bytes ($((Printed / 1024)) KiB), zlib image $Image bytes"
    fi
    # Not a goal but a tripwire: either runtime piece that platform/WindowsEntry.cpp leaves out
    # (the verbose terminate handler with its demangler, the library's exception classes with
    # their second string type) would take the stub well past it.
    if [ -n "$Printed" ] && [ "$Printed" -gt "$Ceiling" ]; then
        Fail "$Name stub under $((Ceiling / 1024)) KiB" "$Printed bytes"
    fi
    # The made launcher: a valid image, the stub's bytes and the packet section after them.
    Report=$(/usr/bin/python3 "$Source/tests/windows/MadeImage.py" check "$Stub" "$Build/unsigned/Install.exe" 2>&1)
    Stored=$(sed -n 's/^stored=//p' <<<"$Report")
    if [ -z "$Stored" ]; then
        Fail "$Name made launcher is its stub and the packet section" "$(tr '\n' '|' <<<"$Report")"
        return
    fi
    Pass "$Name made launcher is its stub and the packet section, with the right checksum"
    # What every installer carries besides its payload: the stub and the zlib image.
    if [ $((Launcher - Stored)) -le "$Limit" ]; then
        Pass "$Name launcher less its packet: $((Launcher - Stored)) bytes, at most $((Limit / 1024)) KiB"
    else
        Fail "$Name launcher less its packet at most $((Limit / 1024)) KiB" "$((Launcher - Stored)) bytes"
    fi
}

# What PackSetup make refuses, on the real stub: signed (signing comes after the packet), and a
# made launcher given as the stub. Neither leaves a file.
CheckMakeRefusals()
{
    local Name=$1 Stub=$2/Stub-$3.exe Signed=$Work/Signed-Stub-$3.exe Out=$Work/Refused-$3.exe Given Mentions Result
    osslsigncode sign -h sha256 -pkcs12 "$Signing/Signer.p12" -readpass "$Signing/Password" -in "$Stub" \
        -out "$Signed" >/dev/null 2>&1 || Fail "$Name stub signed for the refusal" "osslsigncode failed"
    for Given in "$Signed:is signed" "$2/unsigned/Install.exe:already carries a packet"; do
        Mentions=${Given#*:}
        rm -f "$Out"
        Result=$("$PackSetupTool" make --stub "${Given%%:*}" "$2/demo/DemoSetup.exe" "$2/demo/DemoPackage.pak" -o "$Out" 2>&1)
        if [ $? -eq 1 ] && grep -q "$Mentions.*nothing was written" <<<"$Result" && [ ! -e "$Out" ]; then
            Pass "$Name make refuses a stub that $Mentions"
        else
            Fail "$Name make refuses a stub that $Mentions" "$Result"
        fi
    done
}

# The carried zlib: a DLL that names itself zlib.dll, exports the three functions that the
# launcher looks up, and imports only system DLLs.
CheckZLibImage()
{
    local Name=$1 Build=$2 Dumper=$3 Image=$2/zlib/zlib.dll Headers Missing="" Function
    Headers=$("$Dumper" -p "$Image" 2>/dev/null)
    if ! grep -q $'^\tDLL$' <<<"$Headers"; then
        Fail "$Name zlib image is a DLL" "$Image: $(grep '^Characteristics' <<<"$Headers")"
        return
    fi
    grep -q "^Name[[:space:]].* zlib.dll$" <<<"$Headers" || Missing=" its name"
    for Function in inflateInit_ inflate inflateEnd; do
        grep -Eq "^[[:space:]]+\[ *[0-9]+\] $Function$" <<<"$Headers" || Missing="$Missing $Function"
    done
    [ -z "$Missing" ] && Pass "$Name zlib image exports inflateInit_, inflate, inflateEnd as zlib.dll" ||
        Fail "$Name zlib image exports inflateInit_, inflate, inflateEnd as zlib.dll" "missing:$Missing"
    CheckImports "$Name zlib image" "$Image" "$Dumper"
}

# CheckResources NAME PROGRAM EXPECTED: the manifest and version information read back from the
# file (tests/windows/ReadResources.py) are EXPECTED, line for line.
CheckResources()
{
    local Name=$1 Program=$2 Expected=$3 Seen
    Seen=$(/usr/bin/python3 "$Source/tests/windows/ReadResources.py" "$Program" 2>&1)
    [ "$Seen" = "$Expected" ] && Pass "$Name launcher's manifest and version information" ||
        Fail "$Name launcher's manifest and version information" \
            "$(diff <(echo "$Expected") <(echo "$Seen") | sed -n 's/^[<>] //p' | tr '\n' '|')"
}

# The signature, which the build puts on each made launcher: accepted against the test's
# certificate authority, for the launcher and for the probe launcher that the Wine cases run;
# refused once one byte of the stored packet is changed.
CheckSignature()
{
    local Name=$1 Build=$2 Program Damaged=$Work/Damaged-$1.exe Report
    for Program in "$Build/Install.exe" "$Build/tests/windows/ProbeInstall.exe"; do
        Report=$(osslsigncode verify -CAfile "$Signing/Ca.pem" -in "$Program" 2>&1)
        if [ $? -eq 0 ] && grep -q "^Signature verification: ok" <<<"$Report"; then
            Pass "$Name $(basename "$Program") signature verifies against the test authority"
        else
            Fail "$Name $(basename "$Program") signature verifies against the test authority" \
                "$(grep -iE 'error|fail|mismatch' <<<"$Report" | head -3 | tr '\n' '|')"
        fi
    done
    /usr/bin/python3 "$Source/tests/windows/MadeImage.py" damage "$Build/Install.exe" "$Damaged" packet ||
        Fail "$Name launcher with a changed packet byte" "MadeImage.py could not make it"
    Report=$(osslsigncode verify -CAfile "$Signing/Ca.pem" -in "$Damaged" 2>&1)
    if [ $? -ne 0 ] && grep -q "MISMATCH" <<<"$Report"; then
        Pass "$Name signature refused once a byte of the packet is changed"
    else
        Fail "$Name signature refused once a byte of the packet is changed" \
            "$(grep -i 'verification' <<<"$Report" | tr '\n' '|')"
    fi
}

# CheckImage NAME BUILD ARCH MAGIC STUB_CEILING LIMIT: the made launcher, and its stub.
CheckImage()
{
    local Name=$1 Build=$2 Arch=$3 Magic=$4 Ceiling=$5 Limit=$6
    local Dumper=$Arch-w64-mingw32-objdump Image=$Build/Install.exe Headers
    if [ ! -f "$Image" ]; then
        Fail "$Name launcher image" "$Image is missing"
        return
    fi
    Headers=$("$Dumper" -p "$Image")
    if grep -q "^Magic.*($Magic)" <<<"$Headers"; then Pass "$Name launcher is $Magic"; else
        Fail "$Name launcher is $Magic" "$(grep '^Magic' <<<"$Headers")"
    fi
    if grep -q "^Subsystem.*(Windows GUI)" <<<"$Headers"; then Pass "$Name launcher uses the GUI subsystem"; else
        Fail "$Name launcher uses the GUI subsystem" "$(grep '^Subsystem' <<<"$Headers")"
    fi
    CheckImports "$Name launcher" "$Image" "$Dumper"
    # The group icon (resource type 14) is named MAINICON.
    if grep -A2 "Entry: ID: 0x00000e," <<<"$Headers" | grep -q "]: MAINICON,"; then
        Pass "$Name launcher has the MAINICON icon"
    else
        Fail "$Name launcher has the MAINICON icon" "no group icon named MAINICON in the resources"
    fi
    CheckStubSize "$Name" "$Build" "$Ceiling" "$Limit" "$Arch"
    CheckMakeRefusals "$Name" "$Build" "$Arch"
    CheckZLibImage "$Name" "$Build" "$Dumper"
    if [ -f "$Build/demo/DemoSetup.exe" ]; then
        CheckImports "$Name demo setup program" "$Build/demo/DemoSetup.exe" "$Dumper"
    fi
    CheckSignature "$Name" "$Build"
}

echo "== Images"
CheckImage i686 "$Win32" i686 PE32 $((80 * 1024)) $((100 * 1024))
CheckImage x86-64 "$Win64" x86_64 PE32+ $((64 * 1024)) $((100 * 1024))

# Vista, 7, 8, 8.1, and 10 and 11.
SupportedSystems="{e2011457-1546-43c5-a5fe-008deee3d3f0},{35138b9a-5d96-4fbd-8e2d-a2440225f93a},\
{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38},{1f676c76-80e1-4239-95bb-83d0f6d0da78},{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
CheckResources i686 "$Win32/Install.exe" "supportedOS=$SupportedSystems
dpiAware=true/pm
dpiAwareness=PerMonitorV2, PerMonitor
commonControls=6.0.0.0
executionLevel=none
fixedVersion=1.0.0.0
FileDescription=Talvorin Setup
FileVersion=1.0.0.0
ProductName=Talvorin Setup
ProductVersion=1.0.0"
CheckResources x86-64 "$Win64/Install.exe" "supportedOS=$SupportedSystems
dpiAware=true/pm
dpiAwareness=PerMonitorV2, PerMonitor
commonControls=6.0.0.0
executionLevel=asInvoker
fixedVersion=2.5.17.0
CompanyName=Wintergarten Software \\ Ltd.
FileDescription=Käsekuchen Studio Setup
FileVersion=2.5.17.0
LegalCopyright=© 2026 Wintergarten
ProductName=Käsekuchen \"Deluxe\" Studio
ProductVersion=2.5.17"

# ---------------------------------------------------------------------------------------------
# Wine

echo "== Wine"
if ! wait "$PrefixPid"; then
    PrefixPid=""
    Fail "Wine prefix" "see $Work/Prefix.log"
    Finish
fi
PrefixPid=""
cd "$Work" || exit 2
# A server kept for the whole run, rather than one started and stopped for each case.
"$WineServer" -p
echo "Wine prefix ready after $((EPOCHSECONDS - Started)) s; temporary directory $TempWin"

# What the probe setup program records, and the text of a box read back, for the Wine suites and
# the packer's cases alike.
RecordUnix=$Work/Record.txt
BoxTextUnix=$Work/BoxText.txt

# The temporary directory's files as "name:size" words in name order; nothing when empty.
StandingFiles()
{
    local File Words=""
    for File in "$TempUnix"/*; do
        [ -e "$File" ] && Words="$Words $(basename "$File"):$(stat -c %s "$File")"
    done
    echo "${Words# }"
}

RecordValue() { sed -n "s/^$1=//p" "$RecordUnix" | tr -d '\r'; }

# WineSuite BUILD LABEL ARCH: every Wine case, run with the stub, the made launchers and the test
# programs of BUILD.
WineSuite()
{
    local Build=$1 Program Stub=$1/Stub-$3.exe
    Label=$2
    Tests=$Build/tests/windows
    echo "== Wine: $Label"
    for Program in "$Tests/ProbeInstall.exe" "$Tests/NotALibraryInstall.exe" "$Tests/ProbeSetup.exe" \
        "$Tests/WineHelper.exe" "$Tests/ProbePackage.pak" "$Tests/HoldChecks.exe" "$Tests/uxtheme.dll" \
        "$Stub" "$Build/Install.exe" "$Build/demo/DemoPackage.pak"; do
        if [ ! -f "$Program" ]; then
            Fail "Wine tests" "$Program is missing"
            Label=""
            return
        fi
    done

    # The launcher's own path has a space in it, as many an installer's download folder does.
    mkdir -p "$Work/Launch Folder/$Label"
    LauncherUnix="$Work/Launch Folder/$Label/ProbeInstall.exe"
    cp "$Tests/ProbeInstall.exe" "$LauncherUnix"
    LauncherWin=$(WinPath "$LauncherUnix")
    ZLibImage=$(sed -n 's/^TALVORIN_ZLIB_IMAGE:[A-Z]*=//p' "$Build/CMakeCache.txt")
    ZLibSize=$(stat -c %s "$ZLibImage")
    ProbeSize=$(stat -c %s "$Tests/ProbeSetup.exe")
    PackageSize=$(stat -c %s "$Tests/ProbePackage.pak")
    NotALibrarySize=$(stat -c %s "$Tests/NotALibrary.dll")
    rm -f "$TempUnix"/*


    # Starts the exact command line through WineHelper run; answers its exit status.
    RunExactly()
    {
        TALVORIN_COMMAND_LINE=$1 "$Wine" "$Tests/WineHelper.exe" run
    }

    # StartHolder FILE SHARING MILLISECONDS [await]: a helper holds FILE of the temporary
    # directory; with "await", the one the launcher is about to make, as soon as it is made.
    StartHolder()
    {
        local Path="$TempUnix/$1" Ready="$Work/Holder.ready"
        if [ "${4:-}" = await ]; then
            rm -f "$Ready"
            "$Wine" "$Tests/WineHelper.exe" await "$TempWin\\$1" "$3" "$2" "$(WinPath "$Ready")" &
            Path=$Ready
        else
            "$Wine" "$Tests/WineHelper.exe" hold "$TempWin\\$1" "$3" "$2" &
        fi
        HolderPid=$!
        for _ in $(seq 300); do [ -e "$Path" ] && return 0; sleep 0.1; done
        return 1
    }

    # WaitFor PID SECONDS [stop]: waits for a process started here; its exit status, or 124 on
    # timeout. With "stop", a process still running then is ended, so that it (and a box it shows)
    # cannot stand in the way of the cases after it.
    WaitFor()
    {
        local Pid=$1 Limit=$(($2 * 10)) Status
        for _ in $(seq $Limit); do
            if ! kill -0 "$Pid" 2>/dev/null; then
                wait "$Pid"
                return $?
            fi
            sleep 0.1
        done
        if [ "${3:-}" = stop ]; then
            kill -KILL "$Pid" 2>/dev/null
            wait "$Pid" 2>/dev/null
        fi
        return 124
    }

    # --- The happy path: one run checked end to end, then the command lines as a table.

    export TALVORIN_PROBE_RECORD
    TALVORIN_PROBE_RECORD=$(WinPath "$RecordUnix")

    Case="happy path: launcher exits 0 when the setup program exits 7"
    rm -f "$RecordUnix" "$Work/Kept.pak"
    TALVORIN_PROBE_EXIT=7 TALVORIN_PROBE_KEEP=$(WinPath "$Work/Kept.pak") "$Wine" "$LauncherUnix"
    Status=$?
    Problem=""
    [ -f "$RecordUnix" ] || Problem="the probe left no record"
    [ -z "$Problem" ] && ! cmp -s "$Work/Kept.pak" "$Tests/ProbePackage.pak" &&
        Problem="the package the setup program found is not the one the launcher was made around"
    [ -z "$Problem" ] && [ "$Status" -ne 0 ] && Problem="exit status $Status"
    [ -z "$Problem" ] && [ "$(RecordValue arg0)" != "$TempWin\\Talvorin_Setup.exe" ] && Problem="program path $(RecordValue arg0)"
    [ -z "$Problem" ] && [ "$(RecordValue cwd)" != "$(WinPath "$Work")" ] && Problem="working directory $(RecordValue cwd)"
    [ -z "$Problem" ] && [ -n "$(StandingFiles)" ] && Problem="left behind: $(StandingFiles)"
    [ -z "$Problem" ] && Pass "$Case" || Fail "$Case" "$Problem"

    Case="happy path: the three files stand while the setup program runs"
    Expected="zlib.dll=$ZLibSize Talvorin_Setup.exe=$ProbeSize Talvorin_Setup.pak=$PackageSize"
    Seen=$(sed -n 's/^size //p' "$RecordUnix" 2>/dev/null | tr -d '\r' | tr '\n' ' ')
    [ "${Seen% }" = "$Expected" ] && Pass "$Case" || Fail "$Case" "saw '${Seen% }', expected '$Expected'"

    # The build's own launcher, made around the demo: its setup program prints what it was given
    # and whether the package beside it is whole. Started from cmd, whose console the setup
    # program's output reaches under 64-bit Wine too.
    Case="demo: the made Install.exe runs the demo setup program, which finds its package intact"
    Problem=""
    Printed=$("$Wine" cmd /c "$(WinPath "$Build/Install.exe")" /silent "two words" 2>/dev/null)
    Status=$?
    Printed=$(tr -d '\r' <<<"$Printed")
    DemoPackage="$TempWin\\Talvorin_Setup.pak, $(stat -c %s "$Build/demo/DemoPackage.pak") bytes, intact"
    for Line in "argument 1: [/silent]" "argument 3: [words]" "installer: $(WinPath "$Build/Install.exe")" \
        "package:   $DemoPackage"; do
        grep -qF -- "$Line" <<<"$Printed" || Problem="no line '$Line' in: $(tr '\n' '|' <<<"$Printed")"
    done
    [ -z "$Problem" ] && [ "$Status" -ne 0 ] && Problem="exit status $Status"
    [ -z "$Problem" ] && [ -n "$(StandingFiles)" ] && Problem="left behind: $(StandingFiles)"
    [ -z "$Problem" ] && Pass "$Case" || Fail "$Case" "$Problem"

    # ArgumentCase NAME TAIL EXPECTED…: the launcher started with TAIL after its quoted path hands the
    # setup program the EXPECTED arguments, then /install= with its own path.
    ArgumentCase()
    {
        local Name="arguments: $1" Tail=$2 Status Index Want Got Problem=""
        shift 2
        local Wanted=("$@" "/install=$LauncherWin")
        rm -f "$RecordUnix"
        RunExactly "\"$LauncherWin\"$Tail"
        Status=$?
        if [ ! -f "$RecordUnix" ]; then
            Problem="the probe left no record (status $Status)"
        elif [ "$Status" -ne 0 ]; then
            Problem="exit status $Status"
        elif [ "$(RecordValue argc)" != "$((${#Wanted[@]} + 1))" ]; then
            Problem="argc $(RecordValue argc), expected $((${#Wanted[@]} + 1)):$(sed -n 's/^arg[1-9][0-9]*=/ [/p' "$RecordUnix" | tr -d '\r' | sed 's/$/]/' | tr -d '\n')"
        else
            for Index in "${!Wanted[@]}"; do
                Want=${Wanted[$Index]}
                Got=$(RecordValue "arg$((Index + 1))")
                if [ "$Got" != "$Want" ]; then
                    Problem="argument $((Index + 1)) is [$Got], expected [$Want]"
                    break
                fi
            done
        fi
        [ -z "$Problem" ] && [ -n "$(StandingFiles)" ] && Problem="left behind: $(StandingFiles)"
        [ -z "$Problem" ] && Pass "$Name" || Fail "$Name" "$Problem"
    }

    ArgumentCase "none" ''
    ArgumentCase "runs of spaces and a tab" $'    alpha  \t   beta   ' alpha beta
    ArgumentCase "quoted words with a space split" ' "two words" third' two words third
    ArgumentCase "quoted folder in a switch" ' /dir="C:\Program Files\X"' '/dir=C:\Program' 'Files\X'
    ArgumentCase "lone quote pairs dropped" ' "" first "" second x""y ""' first second xy

    unset TALVORIN_PROBE_RECORD

    # --- The error box: a real window that holds the launcher until it is dismissed.

    # ErrorBoxCase NAME LAUNCHER TEXT STANDING [SCREENSHOT]: the launcher shows a box captioned
    # "Talvorin Setup" with an icon, an OK button alone and TEXT; while it is open the temporary
    # directory holds STANDING; dismissed, the launcher removes everything (waiting for a holder
    # started before, if any) and exits 0.
    ErrorBoxCase()
    {
        local Name="error box: $1" Launcher=$2 Text=$3 Standing=$4 Screenshot=${5:-}
        local LauncherPid Box Status Problem="" Content HoldEnds=""
        [ -n "$HolderPid" ] && HoldEnds=$HoldUntil
        rm -f "$BoxTextUnix"
        "$Wine" "$Launcher" &
        LauncherPid=$!
        Box=$(timeout 30 xdotool search --sync --name '^Talvorin Setup$' 2>/dev/null | head -1)
        if [ -z "$Box" ]; then
            Problem="no window captioned Talvorin Setup"
        else
            "$Wine" "$Tests/WineHelper.exe" boxtext "$(WinPath "$BoxTextUnix")"
            # Read to the last byte: the text may end in a line break.
            Content=$(cat "$BoxTextUnix" 2>/dev/null; echo .)
            Content=${Content%.}
            if [ "$Content" != $'caption=Talvorin Setup\nicon=shown\nbutton=OK\ntext='"$Text" ]; then
                Problem="the box reads: $(sed -e 's/\r/\\r/g' <<<"$Content" | tr '\n' '|')"
            elif [ "$(StandingFiles)" != "$Standing" ]; then
                Problem="while the box is open: '$(StandingFiles)', expected '$Standing'"
            fi
            [ -n "$Screenshot" ] && import -window "$Box" "$Screenshot"
            xdotool key --window "$Box" Return 2>/dev/null
        fi
        WaitFor "$LauncherPid" 40 stop
        Status=$?
        [ -z "$Problem" ] && [ "$Status" -ne 0 ] && Problem="exit status $Status"
        [ -z "$Problem" ] && [ -n "$HoldEnds" ] &&
            awk -v Now="$EPOCHREALTIME" -v Until="$HoldEnds" 'BEGIN { exit !(Now < Until) }' &&
            Problem="ended before the held file was let go"
        # A file removed while held goes only once its holder lets go.
        if [ -n "$HolderPid" ]; then
            WaitFor "$HolderPid" 30 stop
            HolderPid=""
        fi
        [ -z "$Problem" ] && [ -n "$(StandingFiles)" ] && Problem="left behind: $(StandingFiles)"
        [ -z "$Problem" ] && Pass "$Name" || Fail "$Name" "$Problem"
        rm -f "$TempUnix"/*
    }

    # Wine's text for a file that is no program (ERROR_BAD_EXE_FORMAT) has an insert; the launcher
    # asks for inserts to be left as they stand, since it has no values for them.
    ErrorBoxCase "zlib image that is not a library" "$Tests/NotALibraryInstall.exe" \
        "Failed to load library: $TempWin\\zlib.dll"$'\r\n'"Bad EXE format for %1" "zlib.dll:$NotALibrarySize" \
        "$Work/ErrorBox-$Label.png"
    [ -f "$Work/ErrorBox-$Label.png" ] && echo "      screenshot: $Work/ErrorBox-$Label.png"

    # The launcher finds its packet before it writes anything: the stub itself has none, and a
    # made launcher whose record says more than its section holds has none that it can use.
    ErrorBoxCase "the stub, which carries no packet" "$Stub" "Failed to find packet: The program has no packet section" ""
    /usr/bin/python3 "$Source/tests/windows/MadeImage.py" damage "$Tests/ProbeInstall.exe" "$Work/Cut-$Label.exe" cut ||
        Fail "launcher with a cut packet section" "MadeImage.py could not make it"
    ErrorBoxCase "a made launcher whose packet runs past its section" "$Work/Cut-$Label.exe" \
        "Failed to find packet: The packet section is cut short" ""

    # HeldFileCase FILE SHARING TEXT STANDING [PENDING]: FILE, a leftover, is held open by another
    # process when the launcher comes to write it: it cannot be removed, so it is never written.
    # The holder lets go a few seconds after the box is dismissed, while the launcher is still
    # retrying the delete, and the launcher then removes that file too. PENDING: the holder lets
    # anyone remove the file, which then goes when the holder lets go, and the launcher need not
    # wait for that.
    HeldFileCase()
    {
        local File=$1 Sharing=$2 HoldMilliseconds=6000
        HoldUntil=$(awk -v Now="$EPOCHREALTIME" -v Hold=$HoldMilliseconds 'BEGIN { printf "%.6f", Now + Hold / 1000 }')
        [ -n "${5:-}" ] && HoldUntil=0  # no time the launcher must wait past
        if ! StartHolder "$File" "$Sharing" $HoldMilliseconds; then
            Fail "error box: $File held ($Sharing sharing)" "the holder did not start"
            return
        fi
        ErrorBoxCase "$File held ($Sharing sharing), removed once let go" "$LauncherUnix" "$3" "$4"
    }

    SharingViolation=$'\r\nSharing violation'
    HeldFileCase zlib.dll none "Failed to create file: $TempWin\\zlib.dll$SharingViolation" "zlib.dll:0"
    # Removed but still there while the holder keeps it: the exclusive create refuses the name.
    HeldFileCase zlib.dll all "Failed to create file: $TempWin\\zlib.dll"$'\r\n'"File exists" "zlib.dll:0" pending
    HeldFileCase Talvorin_Setup.pak read "Failed to create file: $TempWin\\Talvorin_Setup.pak$SharingViolation" \
        "Talvorin_Setup.exe:$ProbeSize Talvorin_Setup.pak:0 zlib.dll:$ZLibSize"

    # --- A file held past all the delete attempts: about ten seconds of retries, then the launcher
    # gives up without a word and leaves that one file behind.

    # The holder takes the package as soon as the launcher has made it: a leftover held like this
    # could not be removed, and the launcher would not write the package at all.
    Case="delete retries: package held past the attempts is left, no message"
    HoldMilliseconds=25000
    Problem=""
    if ! StartHolder Talvorin_Setup.pak readwrite $HoldMilliseconds await; then
        Problem="the holder did not start"
    else
        export TALVORIN_PROBE_RECORD
        TALVORIN_PROBE_RECORD=$(WinPath "$RecordUnix")
        rm -f "$RecordUnix"
        Begin=$EPOCHREALTIME
        "$Wine" "$LauncherUnix" &
        LauncherPid=$!
        WaitFor "$LauncherPid" 22
        Status=$?
        Took=$(awk -v Begin="$Begin" -v End="$EPOCHREALTIME" 'BEGIN { printf "%.1f", End - Begin }')
        unset TALVORIN_PROBE_RECORD
        if [ "$Status" -eq 124 ]; then
            Problem="still running after 22 s"
            Box=$(xdotool search --name '^Talvorin Setup$' 2>/dev/null | head -1)
            [ -n "$Box" ] && Problem="$Problem, showing a box" && xdotool key --window "$Box" Return 2>/dev/null
            WaitFor "$LauncherPid" 15 stop
        elif [ "$Status" -ne 0 ]; then
            Problem="exit status $Status"
        elif [ "$(sed -n 's/^size Talvorin_Setup.pak=//p' "$RecordUnix" 2>/dev/null)" != "$PackageSize" ]; then
            Problem="the setup program did not see the whole package"
        elif ! kill -0 "$HolderPid" 2>/dev/null; then
            Problem="the holder had already let go"
        elif [ "$(StandingFiles)" != "Talvorin_Setup.pak:$PackageSize" ]; then
            Problem="left: '$(StandingFiles)', expected the package alone"
        elif awk -v Took="$Took" 'BEGIN { exit !(Took < 10.0) }'; then
            Problem="gave up after $Took s, before a hundred pauses of 100 ms"
        fi
        kill "$HolderPid" 2>/dev/null
        WaitFor "$HolderPid" 10 stop
        HolderPid=""
        rm -f "$TempUnix"/*
    fi
    [ -z "$Problem" ] && Pass "$Case (ran $Took s)" || Fail "$Case" "$Problem"

    # --- A shared or hostile temporary directory: files others put there first, a process that
    # keeps trying to write the files while they are in use, a library planted beside the launcher.

    # RunLauncher LAUNCHER: runs it from the current directory; a box it shows is read into
    # BoxSeen (line breaks as "|") and dismissed. Sets Status.
    RunLauncher()
    {
        local LauncherPid Box
        BoxSeen=""
        "$Wine" "$1" &
        LauncherPid=$!
        for _ in $(seq 900); do
            kill -0 "$LauncherPid" 2>/dev/null || break
            Box=$(xdotool search --name '^Talvorin Setup$' 2>/dev/null | head -1)
            if [ -n "$Box" ]; then
                rm -f "$BoxTextUnix"
                "$Wine" "$Tests/WineHelper.exe" boxtext "$(WinPath "$BoxTextUnix")"
                BoxSeen=$(sed -n '/^text=/,$p' "$BoxTextUnix" 2>/dev/null | sed 's/^text=//' | tr -d '\r' | paste -sd '|')
                xdotool key --window "$Box" Return 2>/dev/null
                break
            fi
            sleep 0.2
        done
        WaitFor "$LauncherPid" 60 stop
        Status=$?
    }

    export TALVORIN_PROBE_RECORD
    TALVORIN_PROBE_RECORD=$(WinPath "$RecordUnix")

    # Planted: the library with the very bytes the launcher carries, read-only as a leftover of an
    # earlier run could be; the other two as text. A second name of the test's own keeps each.
    Case="planted files: none is written into or found by the setup program; a read-only one is made writable and removed"
    Problem=""
    Kept=$Work/Kept
    rm -rf "$Kept" "$RecordUnix"
    mkdir -p "$Kept"
    rm -f "$TempUnix"/*
    cp "$ZLibImage" "$TempUnix/zlib.dll"
    chmod 444 "$TempUnix/zlib.dll"
    echo "planted as Talvorin_Setup.exe" >"$TempUnix/Talvorin_Setup.exe"
    echo "planted as Talvorin_Setup.pak" >"$TempUnix/Talvorin_Setup.pak"
    Names="zlib.dll Talvorin_Setup.exe Talvorin_Setup.pak"
    KeptWin=()
    for Name in $Names; do
        cp -p "$TempUnix/$Name" "$Kept/$Name.copy"
        ln "$TempUnix/$Name" "$Kept/$Name"
        KeptWin+=("$(WinPath "$Kept/$Name")")
    done
    Planted=($("$Wine" "$Tests/WineHelper.exe" identity "${KeptWin[@]}" | tr -d '\r'))
    RunLauncher "$LauncherUnix"
    if [ -n "$BoxSeen" ] || [ "$Status" -ne 0 ]; then
        Problem="status $Status, box: '$BoxSeen'"
    elif [ ! -f "$RecordUnix" ]; then
        Problem="the probe left no record"
    elif [ "${#Planted[@]}" -ne 3 ]; then
        Problem="no identities of the planted files: '${Planted[*]}'"
    else
        Index=0
        for Name in $Names; do
            Found=$(RecordValue "identity $Name")
            if [ "$Found" = "${Planted[$Index]}" ]; then
                Problem="the setup program found the planted $Name ($Found)"
            elif ! cmp -s "$Kept/$Name" "$Kept/$Name.copy"; then
                Problem="the planted $Name was written into"
            fi
            [ -n "$Problem" ] && break
            Index=$((Index + 1))
        done
    fi
    [ -z "$Problem" ] && [ -n "$(StandingFiles)" ] && Problem="left behind: $(StandingFiles)"
    [ -z "$Problem" ] && Pass "$Case" || Fail "$Case" "$Problem"
    rm -rf "$Kept"

    # Whenever the contender gets a file for writing it writes over its start. It can only be in
    # the moment between the launcher's write and its hold, and the launcher must then refuse the
    # file; while a file is held, or mapped by the system after that, it never gets it.
    Case="contention: a process that keeps opening zlib.dll and Talvorin_Setup.exe for writing"
    Problem=""
    Log=$Work/Contend.log
    rm -f "$TempUnix"/* "$RecordUnix" "$Log" "$Work/Stop"
    "$Wine" "$Tests/WineHelper.exe" contend "$TALVORIN_PROBE_RECORD" "$(WinPath "$Work/Stop")" "$(WinPath "$Log")" \
        "$TempWin\\zlib.dll" "$TempWin\\Talvorin_Setup.exe" &
    HolderPid=$!
    for _ in $(seq 300); do [ -e "$Log" ] && break; sleep 0.1; done
    RunLauncher "$LauncherUnix"
    touch "$Work/Stop"
    WaitFor "$HolderPid" 30 stop
    HolderPid=""
    Won=$(grep -c ' before$' "$Log" 2>/dev/null)
    Attempts=$(sed -n 's/^attempts=//p' "$Log" 2>/dev/null)
    if [ -z "$Attempts" ]; then
        Problem="the contender did not run"
    elif [ "$Won" -eq 0 ]; then
        if [ -n "$BoxSeen" ] || [ "$Status" -ne 0 ] || [ ! -f "$RecordUnix" ]; then
            Problem="status $Status, box: '$BoxSeen'"
        fi
    elif [ -f "$RecordUnix" ] || { [[ $BoxSeen != "Failed to verify file: $TempWin\\zlib.dll|"* ]] &&
        [[ $BoxSeen != "Failed to verify file: $TempWin\\Talvorin_Setup.exe|"* ]]; }; then
        Problem="got a file for writing before the setup program ended ($(grep ' before$' "$Log" | head -1)); box: '$BoxSeen'"
    fi
    [ -z "$Problem" ] && [ -n "$(StandingFiles)" ] && Problem="left behind: $(StandingFiles)"
    if [ -n "$Problem" ]; then
        Fail "$Case" "$Problem"
    elif [ "$Won" -eq 0 ]; then
        Pass "$Case: never got either before the setup program ended ($Attempts attempts)"
    else
        Pass "$Case: got one between its write and its hold, and the launcher refused it ($Attempts attempts)"
    fi

    unset TALVORIN_PROBE_RECORD

    # Wine loads a library of Windows' own from beside a program only when told to prefer one
    # that is not its own build (uxtheme=n,b), and finds its own in the system directory before
    # it would look in the current directory: what it can show is the program's own folder.
    Case="library search: a uxtheme.dll planted beside the launcher is not loaded when it draws its box"
    Problem=""
    PlantFolder="$Work/Launch Folder/$Label/Planted"
    rm -rf "$PlantFolder"
    mkdir -p "$PlantFolder"
    cp "$Tests/NotALibraryInstall.exe" "$Tests/WineHelper.exe" "$Tests/uxtheme.dll" "$PlantFolder/"
    Loaded="$PlantFolder/uxtheme.dll.loaded"
    SavedOverrides=$WINEDLLOVERRIDES
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;uxtheme=n,b"
    cd "$PlantFolder" || exit 2
    # The control: a program that leaves the search as Windows sets it loads the planted one.
    "$Wine" "$PlantFolder/WineHelper.exe" box &
    Pid=$!
    Box=$(timeout 30 xdotool search --sync --name '^WineHelper$' 2>/dev/null | head -1)
    [ -n "$Box" ] && xdotool key --window "$Box" Return 2>/dev/null
    WaitFor "$Pid" 30 stop
    if [ ! -e "$Loaded" ]; then
        Problem="the control program did not load it either: this Wine cannot show it"
    else
        rm -f "$Loaded"
        RunLauncher "$PlantFolder/NotALibraryInstall.exe"
        if [ "${BoxSeen%%|*}" != "Failed to load library: $TempWin\\zlib.dll" ]; then
            Problem="box: '$BoxSeen'"
        elif [ -e "$Loaded" ]; then
            Problem="the launcher loaded the planted library"
        fi
    fi
    cd "$Work" || exit 2
    export WINEDLLOVERRIDES=$SavedOverrides
    rm -f "$TempUnix"/*
    [ -z "$Problem" ] && Pass "$Case" || Fail "$Case" "$Problem"

    # --- The hold itself, on the real calls: what others may and may not do meanwhile.
    HoldFolder="$Work/Hold Checks"
    rm -rf "$HoldFolder"
    mkdir -p "$HoldFolder"
    Checks=0
    Ended=no
    while read -r Verdict Rest; do
        case $Verdict in
            PASS) Pass "hold: $Rest" ;;
            FAIL) Fail "hold: ${Rest%%: *}" "${Rest#*: }" ;;
            END) Ended=yes; continue ;;
            *) continue ;;
        esac
        Checks=$((Checks + 1))
    done < <("$Wine" "$Tests/HoldChecks.exe" "$(WinPath "$HoldFolder")" "$(WinPath "$ZLibImage")" \
        "$(WinPath "$Tests/ProbeSetup.exe")" | tr -d '\r')
    if [ "$Checks" -eq 0 ] || [ "$Ended" = no ]; then
        Fail "hold checks" "HoldChecks.exe ended after $Checks checks, before its last"
    fi
    rm -rf "$HoldFolder"

    Label=""
}

# The shipping launcher first.
WineSuite "$Win32" i686 i686
WineSuite "$Win64" x86-64 x86_64

# ---------------------------------------------------------------------------------------------
# PackSetup.exe, the packer for Windows (x86-64), under Wine: it packs into the very bytes that
# the build machine's PackSetup packed into the builds' payloads, reads packets back as that one
# does, refuses bad input without writing or changing anything, and an interrupt takes back the
# files it had begun.

PackerSuite()
{
    # A folder whose name has a space and a letter beyond ASCII: the paths are ANSI ones.
    local PackerExe=$Win64/tools/PackSetup.exe Folder="$Work/Packer Folder ä" NativePacker Headers WinFolder
    local Setup=$Win64/tests/windows/ProbeSetup.exe Packet Header Before Expected Case Problem PackerPid
    echo "== PackSetup.exe"
    if [ ! -f "$PackerExe" ]; then
        Fail "PackSetup.exe" "$PackerExe is missing"
        return
    fi
    NativePacker=$PackSetupTool
    Headers=$(x86_64-w64-mingw32-objdump -p "$PackerExe")
    if grep -q "^Magic.*(PE32+)" <<<"$Headers" && grep -q "^Subsystem.*(Windows CUI)" <<<"$Headers"; then
        Pass "PackSetup.exe is a PE32+ console program"
    else
        Fail "PackSetup.exe is a PE32+ console program" "$(grep -E '^(Magic|Subsystem)' <<<"$Headers" | tr '\n' '|')"
    fi
    CheckImports "PackSetup.exe" "$PackerExe" x86_64-w64-mingw32-objdump

    rm -rf "$Folder"
    mkdir -p "$Folder/A Folder"
    WinFolder=$(WinPath "$Folder")

    # Every name in the folder, hidden ones included, with its kind and size, and every file's
    # checksum: what a failure must leave as it found it.
    FolderState() { (cd "$Folder" && find . -printf '%y %s %p\n' | sort && find . -type f -exec cksum {} + | sort); }

    # RunPacker COMMAND ARGUMENTS…: PackSetup.exe under Wine, in the folder; its exit status in
    # Status, what it printed in PackerOut and PackerErr, without the console's carriage returns.
    RunPacker()
    {
        (cd "$Folder" && "$Wine" "$PackerExe" "$@") >"$Work/Packer.out" 2>"$Work/Packer.err"
        Status=$?
        PackerOut=$(tr -d '\r' <"$Work/Packer.out")
        PackerErr=$(tr -d '\r' <"$Work/Packer.err")
    }

    # PackCase NAME SETUP PACKAGE: PackSetup.exe packs the two files over an older packet and
    # header into the bytes that the build machine's PackSetup packs them into; unpack gives back
    # the two files; info reads the packet as the native one does.
    PackCase()
    {
        local Name=$1 Setup=$2 Package=$3 Problem="" Native="$Work/Native"
        mkdir -p "$Native"
        "$NativePacker" pack "$Setup" "$Package" -o "$Native/$Name.packet" --header "$Native/$Name.h" >/dev/null ||
            Fail "pack: $Name by the native PackSetup" "it failed, so the cases below compare with nothing"
        Packet="$Folder/$Name.packet"
        Header="$Folder/$Name.h"
        echo "an older packet" >"$Packet"
        echo "an older header" >"$Header"
        RunPacker pack "$(WinPath "$Setup")" "$(WinPath "$Package")" -o "$Name.packet" --header "$WinFolder\\$Name.h"
        if [ "$Status" -ne 0 ]; then
            Problem="pack: status $Status: $PackerErr"
        elif ! cmp -s "$Packet" "$Native/$Name.packet"; then
            Problem="the packet differs from the native PackSetup's ($Native/$Name.packet)"
        elif ! cmp -s "$Header" "$Native/$Name.h"; then
            Problem="the sizes header differs from the native PackSetup's: $(tr '\n' '|' <"$Header")"
        fi
        [ -z "$Problem" ] && Pass "pack: $Name, the native PackSetup's bytes" || Fail "pack: $Name" "$Problem"

        Problem=""
        RunPacker unpack "$Name.packet" -o "$Name.out"
        if [ "$Status" -ne 0 ]; then
            Problem="status $Status: $PackerErr"
        elif ! cat "$Setup" "$Package" | cmp -s - "$Folder/$Name.out"; then
            Problem="other bytes than the setup program and package"
        fi
        [ -z "$Problem" ] && Pass "unpack: $Name gives back the two files" || Fail "unpack: $Name" "$Problem"
        rm -f "$Folder/$Name.out"

        Problem=""
        RunPacker info "$Name.packet"
        Expected=$("$NativePacker" info "$Packet" 2>&1)
        if [ "$Status" -ne 0 ]; then
            Problem="status $Status: $PackerErr"
        elif [ "$PackerOut" != "$Expected" ]; then
            Problem="$(diff <(echo "$Expected") <(echo "$PackerOut") | tr '\n' '|')"
        fi
        [ -z "$Problem" ] && Pass "info: $Name as the native PackSetup reads it" || Fail "info: $Name" "$Problem"
    }

    PackCase Probe "$Setup" "$Win64/tests/windows/ProbePackage.pak"
    PackCase Demo "$Win64/demo/DemoSetup.exe" "$Win64/demo/DemoPackage.pak"

    # MakeCase BUILD ARCH: PackSetup.exe makes a launcher from the build's stub around its probe
    # setup program and package, into the bytes of the launcher that the build machine's PackSetup
    # made of them for the build; started under Wine, it runs the probe with its arguments and the
    # very package, and leaves the temporary directory empty.
    MakeCase()
    {
        local Build=$1 Arch=$2 Problem="" Made="Made-$2.exe" Linux
        local Tests=$Build/tests/windows
        Linux=$Tests/unsigned/ProbeInstall.exe
        cp "$Tests/ProbePackage.pak" "$Folder/Package.pak"
        RunPacker make --stub "$(WinPath "$Build/Stub-$Arch.exe")" "$(WinPath "$Tests/ProbeSetup.exe")" Package.pak -o "$Made"
        if [ "$Status" -ne 0 ]; then
            Problem="make: status $Status: $PackerErr"
        elif ! cmp -s "$Folder/$Made" "$Linux"; then
            Problem="its bytes differ from the launcher made on Linux ($Linux)"
        else
            rm -f "$RecordUnix" "$Work/Kept.pak"
            TALVORIN_PROBE_RECORD=$(WinPath "$RecordUnix") TALVORIN_PROBE_KEEP=$(WinPath "$Work/Kept.pak") \
                "$Wine" "$Folder/$Made" /made "two words"
            Status=$?
            if [ "$Status" -ne 0 ] || [ ! -f "$RecordUnix" ]; then
                Problem="the made launcher ran with status $Status and the probe left no record"
            # The probe writes what it was given in the ANSI code page, and the folder's name has
            # a letter beyond ASCII.
            elif [ "$(RecordValue 'arg[1-4]' | iconv -f CP1252 -t UTF-8 | tr '\n' ' ')" != \
                "/made two words /install=$WinFolder\\$Made " ]; then
                Problem="the probe was given: $(sed -n 's/^arg[1-9]=//p' "$RecordUnix" | tr -d '\r' | tr '\n' '|')"
            elif ! cmp -s "$Work/Kept.pak" "$Tests/ProbePackage.pak"; then
                Problem="the probe found another package than the launcher was made around"
            elif [ -n "$(StandingFiles)" ]; then
                Problem="left behind: $(StandingFiles)"
            fi
        fi
        [ -z "$Problem" ] && Pass "make: $Arch launcher, the bytes made on Linux, runs the probe" ||
            Fail "make: $Arch launcher" "$Problem"
        rm -f "$Folder/$Made" "$Folder/Package.pak" "$TempUnix"/*
    }

    MakeCase "$Win32" i686
    MakeCase "$Win64" x86_64

    # RefusalCase NAME STATUS MESSAGE ARGUMENTS…: PackSetup.exe exits with STATUS, its message
    # starts with MESSAGE (the system's reason, in Wine's words, may follow), and the folder is
    # as it was.
    RefusalCase()
    {
        local Name=$1 Wanted=$2 Message=$3 Problem=""
        shift 3
        Before=$(FolderState)
        RunPacker "$@"
        if [ "$Status" -ne "$Wanted" ]; then
            Problem="status $Status, expected $Wanted"
        elif [[ $PackerErr != "PackSetup: $Message"* ]]; then
            Problem="said '$PackerErr'"
        elif [ "$(FolderState)" != "$Before" ]; then
            Problem="the folder changed: $(diff <(echo "$Before") <(FolderState) | tr '\n' '|')"
        fi
        [ -z "$Problem" ] && Pass "refused: $Name" || Fail "refused: $Name" "$Problem"
    }

    cp "$Win64/tests/windows/ProbePackage.pak" "$Folder/Package.pak"
    RefusalCase "missing setup program" 1 "cannot read 'None.exe': " pack None.exe Package.pak -o Probe.packet
    RefusalCase "setup program is a folder" 1 "cannot read 'A Folder': not a regular file" \
        pack "A Folder" Package.pak -o Probe.packet
    RefusalCase "output is a folder" 1 "cannot write 'A Folder\\': it names a folder, not a file" \
        pack "$(WinPath "$Setup")" Package.pak -o "A Folder\\"
    RefusalCase "output folder missing" 1 "cannot write 'No Folder\\Probe.packet': " \
        pack "$(WinPath "$Setup")" Package.pak -o "No Folder\\Probe.packet"
    RefusalCase "output is the package, spelt in capitals" 1 "the output PACKAGE.PAK is one of the input files" \
        pack "$(WinPath "$Setup")" Package.pak -o PACKAGE.PAK
    RefusalCase "output is a device" 1 "cannot write 'NUL': not a regular file" \
        pack "$(WinPath "$Setup")" Package.pak -o NUL
    RefusalCase "header folder missing" 1 "cannot write 'No Folder\\Sizes.h': " \
        pack "$(WinPath "$Setup")" Package.pak -o Probe.packet --header "No Folder\\Sizes.h"
    RefusalCase "unpack a file that is no packet" 1 "Package.pak: it does not inflate: " \
        unpack Package.pak -o Probe.packet
    RefusalCase "no output named" 2 "pack needs SETUP_PROGRAM PACKAGE_FILE -o PACKET" \
        pack "$(WinPath "$Setup")" Package.pak

    # Ctrl+C (Wine raises it on SIGINT) while the packer works: the hidden temporaries of the packet
    # and the header, made before the inputs are read, go, and the older packet stays. (Wine's
    # own handler then ends the process with status 0, where Windows gives STATUS_CONTROL_C_EXIT.)
    Case="interrupted: Ctrl+C takes back the files under way"
    Problem=""
    head -c 32000000 /dev/urandom >"$Folder/Random.pak"
    Before=$(FolderState)
    (cd "$Folder" && exec "$Wine" "$PackerExe" pack "$(WinPath "$Setup")" Random.pak -o Probe.packet --header Probe.h) \
        >"$Work/Packer.out" 2>"$Work/Packer.err" &
    PackerPid=$!
    for _ in $(seq 300); do
        [ -n "$(find "$Folder" -name '.Probe.packet.*')" ] && break
        sleep 0.05
    done
    [ -z "$(find "$Folder" -name '.Probe.packet.*')" ] && Problem="no hidden temporary of the packet appeared"
    kill -INT "$PackerPid"
    wait "$PackerPid"
    [ -z "$Problem" ] && [ -s "$Work/Packer.out" ] && Problem="it packed to the end before the interrupt"
    [ -z "$Problem" ] && [ "$(FolderState)" != "$Before" ] &&
        Problem="the folder changed: $(diff <(echo "$Before") <(FolderState) | tr '\n' '|')"
    [ -z "$Problem" ] && Pass "$Case" || Fail "$Case" "$Problem"
    rm -rf "$Folder"
}

PackerSuite

Finish
