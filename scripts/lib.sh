# Shared helpers of scripts/test, scripts/run and the measurement scripts. Source it from the repository root.

# Installs the packages of scripts/packages.txt that are missing (apt-get, non-interactive).
ensure_packages() {
    local missing=() pkg
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
    done < scripts/packages.txt
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Our own code: the folders that check_format and check_tidy cover (never third_party/, never the build's
# generated files).
heron_source_dirs=(engine plugin kit editor app vst3 platform)

# check_format: clang-format 14 (the version .clang-format is written for) would change none of our
# sources. Names each file it would change, with its first complaints.
check_format() {
    local count bad file
    count=$(find "${heron_source_dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | wc -l)
    # The files it would change, found in parallel, then shown one by one.
    bad=$(find "${heron_source_dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
          xargs -0 -r -n 16 -P "${check_jobs:-$(nproc)}" sh -c \
              'clang-format-14 --dry-run --Werror "$@" 2>&1 |
               sed -nE "s/^([^ :]+):[0-9]+:[0-9]+: error: .*/\1/p" | sort -u' _ |
          sort -u)
    if [[ -n $bad ]]; then
        echo "clang-format would change these files (format them with clang-format -i):" >&2
        while read -r file; do
            echo "$file:" >&2
            # Each complaint is three lines: the place, the line, the marker.
            clang-format-14 --dry-run --Werror "$file" 2>&1 | head -n 9 | sed 's/^/    /' >&2
        done <<<"$bad"
        return 1
    fi
    echo "-- format: $count files as clang-format lays them out"
}

# check_tidy BUILD: clang-tidy 14 with the checks of .clang-tidy over the translation units of our folders
# in BUILD's compile_commands.json (configured and built, for its generated headers), and over our headers
# they include (also by the build's include views); any finding fails. Shows only the findings.
check_tidy() {
    local build=$1 dirs output status=0 count
    dirs=$(IFS='|'; echo "${heron_source_dirs[*]}")
    # The compile commands are GCC's; clang does not know its -W options for GCC alone (-Wlogical-op).
    output=$(run-clang-tidy-14 -quiet -p "$build" -j "${check_jobs:-$(nproc)}" \
        -extra-arg=-Wno-unknown-warning-option \
        -header-filter="^$PWD/(.*/include-views/[^/]+/)?($dirs)/" "^$PWD/($dirs)/" 2>&1) || status=$?
    count=$(grep -c "^clang-tidy-14 " <<<"$output" || true)
    if [[ $status -ne 0 || $count -eq 0 ]]; then
        # The findings without each run's command line and clang-tidy's counts of what it left out.
        # clang-tidy colours its findings even into a pipe.
        sed -e 's/\x1b\[[0-9;]*m//g' -e "s|$PWD/||g" <<<"$output" |
            grep -vE "^(clang-tidy-14 |[0-9]+ warnings? (and [0-9]+ errors? )?generated\.|Suppressed [0-9]+ warnings|Use -header-filter)" >&2
        echo "clang-tidy failed (status $status, $count files checked): its findings are above" >&2
        return 1
    fi
    echo "-- clang-tidy: $count files clean"
}

# check_format_and_tidy BUILD: both checks; fails if either does, after running both.
check_format_and_tidy() {
    local status=0
    check_format || status=1
    check_tidy "$1" || status=1
    return $status
}

# configure_build DIR [cmake options...]: configures DIR with Ninja once and builds it.
configure_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "$(nproc)"
}

# wine_start PREFIX X_DISPLAY [SIZE]: a fresh Wine prefix for the Windows tests, with Wine's services already
# running and its windows on X_DISPLAY, in a Wine virtual desktop of SIZE (default 1920x1080: the screen of
# the stage's Xvfb).
# The first Wine process starts those services (wineserver, winedevice, ...), and they keep the standard
# output they were started with; were that ctest's pipe, ctest would wait for them until its timeout. So
# they are started here with their output discarded.
# Every Wine process draws through the display driver that the prefix's desktop process (explorer) loaded
# when it started, with the DISPLAY it found then: started without one, it leaves every process of its
# desktop without windows (CreateWindow fails, error 1400) until it ends, a while after the last of them.
# So every Wine process here, wineboot's and the services' too, has X_DISPLAY, whichever of them starts a
# desktop process. And the desktop is a virtual one: Wine then draws the windows' frames, captions and menu
# bars and keeps the focus and the foreground window itself, as Windows does, where on the plain X server
# it leaves the frames and the focus to a window manager, which the stage's Xvfb does not have (the windows
# showed no caption there).
wine_start() {
    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
    wine_started=1
    local size=${3:-1920x1080}
    # No Mono or Gecko installer dialogs in the prefix.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    # wine_stop gives the caller's X server back to the stages that follow.
    wine_saved_display=${DISPLAY-}
    unset WAYLAND_DISPLAY
    export DISPLAY=$2
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The persistent server first: started after wineboot, it would find wineboot's own server still
    # running and fail (status 2), which ends a script that runs under set -e without a word.
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    # Wine draws the windows' caption buttons with the Marlett font, which it finds only in the prefix's
    # Fonts folder, not in its own (package fonts-wine): without it the buttons show the letters that
    # stand for their symbols. The processes that start after the server's restart below load it.
    local marlett=/usr/share/wine/fonts/marlett.ttf
    if [[ -f $marlett ]]; then
        cp "$marlett" "$WINEPREFIX/drive_c/windows/Fonts/"
    else
        echo "wine_start: no $marlett (package fonts-wine); the windows' caption buttons show letters" >&2
    fi
    # The desktop "Default" (every process's) is a virtual desktop of that size. Its process reads this
    # when it starts, so the one that wineboot started ends with the server; the next starts virtual.
    if ! wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1 ||
       ! wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$size" /f </dev/null >/dev/null 2>&1; then
        echo "wine_start: the virtual desktop could not be set in $WINEPREFIX" >&2
        return 1
    fi
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1
}

# wine_hold_desktop EXE: runs EXE (the build's heron_wine_desktop.exe) under Wine in the background, to hold
# the desktop of wine_start's prefix until wine_stop: the desktop's process ends about a second after its
# last program and starts again with the next, and a program that started meanwhile found no display at
# all. Returns once EXE holds the desktop; fails when it cannot (no display for Wine).
wine_hold_desktop() {
    local said
    said=$(mktemp)
    wine "$1" </dev/null >"$said" 2>/dev/null &
    local pid=$!
    for _ in $(seq 600); do
        grep -q "ready" "$said" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q "ready" "$said"; then
        echo "wine_hold_desktop: Wine has no display to hold: $(cat "$said")" >&2
        rm -f "$said"
        return 1
    fi
    rm -f "$said"
}

# wine_stop: ends every process of the prefix of wine_start, and its server, and gives DISPLAY back as it
# was before wine_start.
wine_stop() {
    # Nothing before wine_start: WINEPREFIX, if set, names a prefix of the user's own then.
    [[ -n ${wine_started-} ]] || return 0
    wine_started=
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    if [[ -n ${wine_saved_display-} ]]; then
        export DISPLAY=$wine_saved_display
    else
        unset DISPLAY
    fi
}

# check_windows_imports FILE: every DLL that FILE imports is one of Windows' own (present in the
# system folder of the fresh Wine prefix, and no MinGW runtime such as libstdc++-6.dll), so nothing
# has to travel beside it.
check_windows_imports() {
    local file=$1 dll bad=0 system=$WINEPREFIX/drive_c/windows/system32
    while read -r dll; do
        if [[ ${dll,,} == lib*.dll ]] || [[ -z $(find "$system" -maxdepth 1 -iname "$dll" -print -quit) ]]; then
            echo "$file imports $dll, which is not a system DLL" >&2
            bad=1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
    return $bad
}

# check_windows_exports FILE NAME...: FILE's export table holds exactly the names given.
check_windows_exports() {
    local file=$1
    shift
    local want have
    want=$(printf '%s\n' "$@" | sort)
    # The name table: "[   0] +base[   0] 0000 GetPluginFactory" lines after "[Ordinal/Name Pointer] Table".
    have=$(x86_64-w64-mingw32-objdump -p "$file" |
           sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -nE 's/^\s*\[\s*[0-9]+\].* ([^ ]+)$/\1/p' | sort)
    if [[ "$want" != "$have" ]]; then
        echo "$file exports:" $have "; expected:" $want >&2
        return 1
    fi
}

# check_windows_resources FILE: FILE's resource section holds the program's icon group (its id from
# plugin/program_icon.h) and a version block.
check_windows_resources() {
    local file=$1 pairs icon
    icon=$(sed -n 's/^#define HERON_RES_ICON \([0-9][0-9]*\)$/\1/p' plugin/program_icon.h)
    # "<offset>   Entry: ID: <type>" lines name a resource type, "<offset>     Entry: ID: <name>" the
    # resources of the type above them.
    pairs=$(x86_64-w64-mingw32-objdump -p "$file" | sed -n '/The .rsrc Resource Directory section/,/^$/p' |
            awk '{id = $4; sub(/,$/, "", id)} /^[0-9a-f]+   Entry: ID:/ {type = id} /^[0-9a-f]+     Entry: ID:/ {print type, id}')
    # Group icon (type 14); version (type 16).
    if [[ -z "$icon" ]] || ! grep -qx "0x00000e $(printf '0x%06x' "$icon")" <<<"$pairs" ||
        ! grep -q '^0x000010 ' <<<"$pairs"; then
        echo "$file lacks the icon group ${icon:-(no id in plugin/program_icon.h)} or the version block;" \
             "resources (type name): " $pairs >&2
        return 1
    fi
}

# check_windows_stripped FILE: FILE carries no debug information (no .debug* sections).
check_windows_stripped() {
    if x86_64-w64-mingw32-objdump -h "$1" | grep -q ' \.debug'; then
        echo "$1 carries debug information" >&2
        return 1
    fi
}

# check_windows_subsystem FILE SUBSYSTEM: FILE's PE header names SUBSYSTEM ("Windows GUI", "Windows CUI").
check_windows_subsystem() {
    local have
    have=$(x86_64-w64-mingw32-objdump -p "$1" | sed -nE 's/^Subsystem\s+[0-9a-f]+\s+\((.*)\)$/\1/p')
    if [[ "$have" != "$2" ]]; then
        echo "$1 has the subsystem \"$have\"; expected \"$2\"" >&2
        return 1
    fi
}

# check_windows_standalone EXE DIR: the standalone program under Wine, with its window on the stage's X
# server. With no sound device it must say so, refuse a second start, and quit cleanly when its window is
# closed (taskkill without /f asks the process's windows to close, as the close button does); with ALSA's
# null device as the default it must play through DirectSound and through WASAPI. Settings and logs go to
# DIR.
check_windows_standalone() {
    local exe=$1 dir
    dir=$(realpath -m "$2")  # Wine wants an absolute HOME
    rm -rf "$dir"
    mkdir -p "$dir/silent" "$dir/null"
    # Wine's sound driver reads ALSA's configuration of the HOME it runs with.
    printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$dir/null/.asoundrc"
    _windows_standalone_run "$exe" "$dir/silent" auto "runs without sound" || return 1
    _windows_standalone_run "$exe" "$dir/null" ds "playing through DirectSound" || return 1
    _windows_standalone_run "$exe" "$dir/null" wasapi "playing through WASAPI" || return 1
}

# _windows_standalone_run EXE HOME DRIVER EXPECTED: one start with the given driver; EXPECTED must
# appear in its output before it says it is ready. The program writes its messages to the standard error
# that Wine gives it (and to the debug channel).
_windows_standalone_run() {
    local exe home=$2 driver=$3 expected=$4 config log pid status=0
    exe=$(realpath "$1")
    # The settings live in the prefix's roaming application-data folder (Wine sets APPDATA itself).
    config=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming
    log=$home/$driver.log
    mkdir -p "$config/CobaltHeron"
    printf '[audio]\ndriver=%s\n' "$driver" >"$config/CobaltHeron/settings.ini"
    # From inside HOME: Wine's sound libraries on the Linux side make their folders under it.
    cd "$home"
    HOME=$home wine "$exe" </dev/null >"$log" 2>&1 &
    pid=$!
    cd - >/dev/null
    for _ in $(seq 600); do
        grep -q "close the window" "$log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! grep -q "close the window" "$log" || ! grep -q "$expected" "$log"; then
        echo "the standalone program ($driver) did not start as expected:" >&2
        cat "$log" >&2
        kill "$pid" 2>/dev/null || true
        return 1
    fi
    # A second start is refused while the first runs, asks the first to come to the front and exits 0.
    local second
    if ! second=$(cd "$home" && HOME=$home wine "$exe" </dev/null 2>&1) ||
       ! grep -q "already running" <<<"$second"; then
        echo "a second start of the standalone program was not refused with status 0: $second" >&2
        kill "$pid" 2>/dev/null || true
        return 1
    fi
    wine taskkill /im cobalt-heron.exe </dev/null >/dev/null 2>&1 || true
    wait "$pid" || status=$?
    if [[ $status -ne 0 ]] || grep -q "shutdown timed out" "$log"; then
        echo "the standalone program ($driver) did not quit cleanly (status $status):" >&2
        cat "$log" >&2
        return 1
    fi
    echo "-- standalone ($driver): $(grep -m1 -E "playing through|runs without sound" "$log")"
}

# run_fuzzer FUZZER: runs one libFuzzer target for up to a minute from a copy of its corpus
# (tests/fuzz/corpus/<name>) and prints its last lines in one piece; fails as the fuzzer does.
run_fuzzer() {
    local fuzzer=$1 name work status=0 output
    name=$(basename "$fuzzer")
    work=$(mktemp -d)
    [[ -d tests/fuzz/corpus/${name%_fuzz} ]] && cp -r "tests/fuzz/corpus/${name%_fuzz}"/. "$work"/
    output=$("$fuzzer" -runs=200000 -max_total_time=60 -print_final_stats=0 "$work" 2>&1) || status=$?
    rm -rf "$work"
    printf -- '-- %s\n%s\n' "$name" "$(tail -n 3 <<<"$output")"
    return "$status"
}

# Background jobs of scripts/test: a later stage's build (or the MinGW libraries' mostly single-threaded
# configure scripts) runs while the stages before it test, filling the cores that their tests leave idle.
# Each job's output goes to a log of its own, shown when its stage comes, so the output stays in stage
# order; background_wait fails as the job did. Set background_dir (an empty folder) first.
# background_start NAME AFTER COMMAND...: runs COMMAND (a program, a function of this file or an exported
# one) once the job AFTER (empty: none) has succeeded; a job whose AFTER failed does not run. The job runs
# at the niceness background_nice (default 10: below the tests of the stage in the foreground, which keep
# the cores first).
background_start() {
    local name=$1 after=$2
    shift 2
    # Job control on while it starts: the job becomes a process group of its own, which
    # background_stop_all ends by its id. (setsid would make it a session of its own, and with the
    # kernel's automatic session groups a session gets its share of the cores whatever its niceness.)
    set -m
    bash -c 'source scripts/lib.sh && _background_job "$@"' _ "$background_dir" "$name" "$after" \
        "${background_nice:-10}" "$@" </dev/null >"$background_dir/$name.log" 2>&1 &
    set +m
    background_pids+=($!)
    echo $! >"$background_dir/$name.pid"
}

# _background_job DIR NAME AFTER NICENESS COMMAND...: the job of background_start, in a shell of its own.
_background_job() {
    _job_dir=$1 _job_name=$2
    local after=$3 niceness=$4
    shift 4
    if [[ -n $after ]]; then
        local after_pid after_status
        after_pid=$(<"$_job_dir/$after.pid")
        # A job killed from outside writes no status: stop waiting once it is gone. It writes its status
        # before it ends, so a job found gone has its status in place unless it was killed.
        while [[ ! -f $_job_dir/$after.status ]] && kill -0 "$after_pid" 2>/dev/null; do sleep 1; done
        after_status=$(cat "$_job_dir/$after.status" 2>/dev/null || echo killed)
        if [[ $after_status != 0 ]]; then
            echo "not started: $after failed ($after_status)"
            echo 1 >"$_job_dir/$_job_name.status"
            return 1
        fi
    fi
    renice -n "$niceness" -p $$ >/dev/null
    _job_start=$SECONDS
    # The status file appears whole once the job has ended, for whatever reason; the job stops at its
    # first failing command, as the script would.
    trap _background_job_end EXIT
    set -euo pipefail
    "$@"
}

# The job's last line: its time and its processor time (user and system, all of its processes), to keep
# the stages within their budget; then its status.
_background_job_end() {
    local status=$? cpu
    times >"$_job_dir/$_job_name.times"
    cpu=$(awk '{ for (i = 1; i <= NF; i++) { split($i, t, "m"); sub("s", "", t[2]); s += t[1] * 60 + t[2] } }
               END { printf "%.0f", s }' "$_job_dir/$_job_name.times")
    echo "-- $_job_name: $((SECONDS - _job_start)) s, $cpu s of processor time"
    echo "$status" >"$_job_dir/$_job_name.status.new"
    mv "$_job_dir/$_job_name.status.new" "$_job_dir/$_job_name.status"
}

# background_wait NAME: waits for the job NAME, shows its output, and fails as it did.
background_wait() {
    local name=$1 status pid
    pid=$(<"$background_dir/$name.pid")
    while [[ ! -f $background_dir/$name.status ]]; do
        # A job killed from outside writes no status.
        if ! kill -0 "$pid" 2>/dev/null && [[ ! -f $background_dir/$name.status ]]; then
            echo 'killed' >"$background_dir/$name.status"
        fi
        sleep 1
    done
    cat "$background_dir/$name.log"
    status=$(<"$background_dir/$name.status")
    if [[ $status != 0 ]]; then
        echo "$name failed (status $status); its output is above" >&2
        return 1
    fi
}

# background_stop_all: ends the jobs of background_start that still run (each one's process group).
background_stop_all() {
    local pid
    for pid in "${background_pids[@]}"; do
        kill -- "-$pid" 2>/dev/null || true
    done
    background_pids=()
}

# run_vst3_validator BUNDLE COMMAND...: Steinberg's validator (COMMAND: its program, or wine and its
# program), then its extended tests (-e), on BUNDLE. Prints each run's summary line; a run that fails (or
# ends without its summary) shows its whole output and fails.
run_vst3_validator() {
    local bundle=$1 args output status summary
    local -
    set -o pipefail
    shift
    for args in "" "-e"; do
        status=0
        # Wine's programs end their lines with CR.
        output=$("$@" $args "$bundle" 2>&1 | tr -d '\r') || status=$?
        summary=$(grep -m1 '^Result: ' <<<"$output" || true)
        if [[ $status -ne 0 || -z $summary ]]; then
            printf '%s\n' "$output" >&2
            echo "the VST3 validator${args:+ $args} failed (status $status) on $bundle" >&2
            return 1
        fi
        echo "-- validator${args:+ $args}: ${summary#Result: }"
    done
}

# What a process and its main thread have used, from /proc, for the measurement scripts (PID: the process,
# whose main thread has the same id).
# main_thread_ns PID: the main thread's time on a CPU in ns, from the scheduler's own account (schedstat).
# Its stat line's ticks would not do: the kernel charges a whole tick to whatever runs when the tick comes,
# and a thread woken by a timer often runs right then, so a thread that runs briefly 60 times a second is
# overcharged.
main_thread_ns() { awk '{ print $1 }' "/proc/$1/task/$1/schedstat"; }
# main_thread_switches PID: the main thread's switches off a CPU; one per wake-up of a thread that sleeps in
# its loop's poll between them.
main_thread_switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$1/task/$1/status"; }
# process_ticks PID: the process's CPU ticks (user + system), from its stat line after the command name;
# this keeps the time of threads that have ended.
process_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
