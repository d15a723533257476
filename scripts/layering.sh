#!/usr/bin/env bash
# The engine's headers belong to its adapter alone, widgets to ui/ alone, and includes point down
# the layers only: app <- sip <- contacts (and devices) <- ui, with the liblinphone adapter
# (sip/linphone_engine*) beside ui on sip. app/main.cpp is the executable, above every layer.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
engine=$(git grep -n -I -E '#include *[<"](linphone|belle-sip|mediastreamer2|ortp|bctoolbox)/' \
    -- '*.h' '*.cpp' ':!sip/linphone_engine*' ':!tests/' || true)
if [ -n "$engine" ]; then
    echo "Engine headers outside sip/linphone_engine.*:"
    echo "$engine"
    status=1
fi
widgets=$(git grep -n -I -E '#include *[<"](QtWidgets|QWidget|QDialog|QMainWindow|QPushButton|QLabel|QMenu|QMessageBox|QApplication)\b' \
    -- 'app/*' 'sip/*' 'contacts/*' 'devices/*' ':!app/main.cpp' || true)
if [ -n "$widgets" ]; then
    echo "Widget headers outside ui/:"
    echo "$widgets"
    status=1
fi

# Reads "file:line:#include ..." lines and prints those whose quoted include names a folder
# outside the allowed ones ($1, an extended regex of folders) or a forbidden path ($2).
against_layers() {
    awk -v allowed="^($1)/" -v forbidden="$2" '{
        if (!match($0, /#[ \t]*include[ \t]*"[^"]*"/))
            next
        target = substr($0, RSTART, RLENGTH)
        sub(/^[^"]*"/, "", target)
        sub(/"$/, "", target)
        # A file beside its includer (a .moc file) names no folder.
        if (index(target, "/") == 0)
            next
        if (target !~ allowed || (forbidden != "" && target ~ forbidden))
            print
    }'
}

# The checker must see a wrong include, or every check below passes by accident.
if [ -z "$(echo 'app/x.cpp:1:#include "sip/y.h"' | against_layers 'app' '')" ] ||
    [ -z "$(echo 'ui/x.cpp:1:#include "sip/linphone_engine.h"' | against_layers 'app|sip|ui' '^sip/linphone_engine')" ] ||
    [ -n "$(echo 'sip/x.cpp:1:#include "app/y.h"' | against_layers 'app|sip' '')" ]; then
    echo "scripts/layering.sh: the include checker itself is broken"
    exit 1
fi

# layer pathspecs | folders it may include | paths it may not include
rules=(
    "app/*:!app/main.cpp|app|"
    "sip/*:!sip/linphone_engine*|app|sip|"
    "sip/linphone_engine*|app|sip|"
    "contacts/*|app|sip|contacts|"
    "devices/*|app|sip|contacts|devices|"
    "ui/*|app|sip|contacts|devices|ui|^sip/linphone_engine"
)
for rule in "${rules[@]}"; do
    specs=${rule%%|*}
    rest=${rule#*|}
    allowed=${rest%|*}
    forbidden=${rest##*|}
    IFS=: read -r -a pathspecs <<<"$specs"
    pathspecs=("${pathspecs[@]/#!/:!}")
    wrong=$(git grep --untracked -n -I -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' -- "${pathspecs[@]}" |
        against_layers "$allowed" "$forbidden")
    if [ -n "$wrong" ]; then
        echo "Includes against the layers (${specs%%:*} may include only ${allowed//|/, }${forbidden:+, not ${forbidden#^}*}):"
        echo "$wrong"
        status=1
    fi
done
exit $status
