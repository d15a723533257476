#!/usr/bin/env bash
# The engine's headers belong to its adapter alone, widgets to ui/ alone.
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
exit $status
