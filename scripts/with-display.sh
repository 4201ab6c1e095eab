#!/usr/bin/env bash
# Runs a command with an X display: the one in DISPLAY, or else a virtual one (Xvfb) for the
# command's lifetime. Without either the command runs as it is, and what needs a display fails.
set -euo pipefail
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  # A bare X server has no window manager, so the window-manager atoms that JUCE looks up without
  # creating them do not exist and its window calls fail; intern them first, as a window manager would
  # (-noreset keeps them: the server would otherwise reset when the last client leaves).
  atoms="WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE _MOTIF_WM_HINTS
         _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO _NET_WM_STATE _NET_WM_STATE_HIDDEN"
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" bash -c \
    'for a in '"$(echo $atoms)"'; do xprop -root -f "$a" 8s -set "$a" x >/dev/null 2>&1 && xprop -root -remove "$a" >/dev/null 2>&1 || true; done; exec "$@"' \
    with-display "$@"
fi
exec "$@"
