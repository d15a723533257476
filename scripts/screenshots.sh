#!/usr/bin/env bash
# Starts Halcyra under Xvfb with a fixed INI file and writes PNGs of the main window's pages,
# the main menu and an incoming-call popup into docs/screenshots/. Nothing leaves 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh run
missing=()
for package in xvfb xauth xdotool imagemagick sip-tester; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

build_dir="${HALCYRA_BUILD_DIR:-build}"
configure=()
[[ -f "$build_dir/CMakeCache.txt" ]] || configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALCYRA_BUILD_TESTS=OFF)
cmake -S . -B "$build_dir" "${configure[@]}" >/dev/null
cmake --build "$build_dir" --target halcyra

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy outside the build keeps its own INI file beside it (a build is not installed).
cp "$build_dir/halcyra" "$work/halcyra"
port=15099
printf '%s\r\n' '[Settings]' 'accountId=0' 'enableLocalAccount=1' "sourcePort=$port" \
    'updatesInterval=never' 'mainX=40' 'mainY=40' 'ringinX=400' 'ringinY=60' \
    'volumeOutput=70' 'volumeInput=60' 'callsLastKey=4' 'enableShortcuts=1' '[Account0]' 'username=desk' 'displayName=Front Desk' \
    > "$work/halcyra.ini"
# A call history (five calls, the last in slot 4) and an address book to show: made-up parties, reserved numbers and domains.
now=$(date +%s)
{
    printf '%s\r\n' '[Calls]'
    i=0
    for row in '201;Ann Lee;0;7200;754;Normal call clearing' '5550142;5550142;2;5400;0;Request Terminated' \
               'bob@example.org;Bob Stone;1;3600;1322;Normal call clearing' '202;Front Desk;0;900;61;Busy Here' \
               '+15550100;Carol Diaz;1;120;245;Normal call clearing'; do
        IFS=';' read -r number name type ago duration info <<<"$row"
        printf '%s\r\n' "$i=$number;$name;$type;$((now - ago));$duration;$info"
        i=$((i + 1))
    done
} >> "$work/halcyra.ini"
{
    printf '%s\r\n' '[Shortcuts]' '0=Reception;200;call' '1=Voicemail;*97;call' '2=Park;*70;dtmf' \
        '3=To Ann;201;transfer' '4=Conference Bob;bob@example.org;conference' '5=CRM;https://crm.example/find?n={number};popURL'
} >> "$work/halcyra.ini"
contact() {
    printf '<contact name="%s" number="%s" firstname="" lastname="" phone="" mobile="" email="" address="" city="" state="" zip="" comment="" id="" info="%s" presence="0" directory="0"/>\r\n' "$@"
}
{
    printf '<?xml version="1.0"?>\r\n<contacts>\r\n'
    contact "Reception" "200" "Front desk"
    contact "Ann Lee" "201" ""
    contact "Bob Stone" "sip:bob@example.org" "Sales"
    contact "Carol Diaz" "+1 555 0100" "Mobile"
    contact "Dave Kim" "203" ""
    printf '</contacts>\r\n'
} > "$work/Contacts.xml"
mkdir -p docs/screenshots
out=$root/docs/screenshots

export HOME=$work QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
    set -euo pipefail
    work=$1; out=$2; port=$3; root=$4
    shot() { import -window "$1" "$out/$2.png"; }
    "$work/halcyra" >"$work/log.txt" 2>&1 &
    app=$!
    for _ in $(seq 50); do
        window=$(xdotool search --onlyvisible --name "^Halcyra" 2>/dev/null | head -1 || true)
        [[ -n $window ]] && break
        sleep 0.2
    done
    [[ -n $window ]] || { cat "$work/log.txt"; exit 1; }
    sleep 1
    shot "$window" main-phone
    # Xvfb has no window manager: the window gets the keyboard focus directly.
    xdotool windowfocus --sync "$window" || true
    xdotool key ctrl+Tab; sleep 0.5
    shot "$window" main-logs
    xdotool key ctrl+Tab; sleep 0.5
    shot "$window" main-contacts
    xdotool key ctrl+Tab; sleep 0.3
    # The settings dialog (Ctrl+P), then closed again.
    xdotool key ctrl+p; sleep 0.3
    settings=
    for _ in $(seq 25); do
        settings=$(xdotool search --onlyvisible --name "^(Settings|Configura.*)$" 2>/dev/null | head -1 || true)
        [[ -n $settings ]] && break
        sleep 0.2
    done
    if [[ -n $settings ]]; then sleep 0.5; shot "$settings" settings; xdotool windowfocus --sync "$settings" || true; xdotool key Escape || true; sleep 0.3; else echo "no settings dialog" >&2; fi
    xdotool windowfocus --sync "$window" || true
    # The main menu from its button: F10 gives it the focus, space opens it.
    xdotool key F10 space; sleep 0.7
    import -window root -crop 640x560+0+0 "$out/main-menu.png"
    xdotool key Escape Escape; sleep 0.3
    # A caller rings the local account; the popup is photographed while it rings.
    sipp -sf "$root/scripts/screenshots/ringing_uac.xml" -i 127.0.0.1 -p 15200 -m 1 -nostdin \
        -timeout 20s "127.0.0.1:$port" >/dev/null 2>&1 &
    caller=$!
    popup=
    for _ in $(seq 40); do
        popup=$(xdotool search --onlyvisible --name "Incoming Call|Chamada" 2>/dev/null | head -1 || true)
        [[ -n $popup ]] && break
        sleep 0.2
    done
    if [[ -n $popup ]]; then sleep 0.5; shot "$popup" incoming-call; else echo "no incoming-call popup" >&2; fi
    wait "$caller" || true
    # A colleague writes: the call window opens with the conversation.
    sipp -sf "$root/scripts/screenshots/message_uac.xml" -i 127.0.0.1 -p 15201 -m 1 -nostdin \
        -timeout 10s "127.0.0.1:$port" >/dev/null 2>&1 || true
    chat=
    for _ in $(seq 25); do
        chat=$(xdotool search --onlyvisible --name "^(2001|Ada Lovelace)$" 2>/dev/null | head -1 || true)
        [[ -n $chat ]] && break
        sleep 0.2
    done
    if [[ -n $chat ]]; then sleep 1.5; shot "$chat" call-chat; else echo "no call window" >&2; fi
    "$work/halcyra" /exit || kill "$app"
    wait "$app" || true
' bash "$work" "$out" "$port" "$root"
# The contacts list with presence pictures: the real page, drawn offscreen by its test.
if [[ -x "$build_dir/tests/ui/test_contacts_page" ]]; then
    HALCYRA_SCREENSHOT_DIR=$out QT_QPA_PLATFORM=offscreen "$build_dir/tests/ui/test_contacts_page" \
        --gtest_filter='*PresencePictures*' >/dev/null
fi
# A video call with the peer's (static) picture: the real call window under Xvfb, drawn by the
# phone's own test against a second engine.
if [[ -x "$build_dir/tests/integration/test_phone_calls" ]]; then
    mkdir -p "$work/video-home"
    HALCYRA_SCREENSHOT_DIR=$out QT_QPA_PLATFORM=xcb HOME=$work/video-home PULSE_SERVER=unix:$work/no-sound \
        xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
        "$build_dir/tests/integration/test_phone_calls" --gtest_filter='*VideoCallShowsBothPictures*' >/dev/null 2>&1
fi
ls -l "$out"
